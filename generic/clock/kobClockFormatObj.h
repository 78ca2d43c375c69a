// Formats of the clock. A format is localised and split into its groups once, and the value remembers both.
#pragma once

#include <vector>

#include "clock/kobClockState.h"

// A piece of a format: a group such as %d or %EY, or text.
struct FormatPiece {
    std::string_view text;   // as it is written
    std::string_view group;  // what follows the "%"; empty for text
};

// Takes the next piece off a format: the group that it begins with, if `isGroup` knows it, or else text.
FormatPiece TakeFormatPiece(std::string_view& format, bool (*isGroup)(std::string_view group));

// The row of a table whose `names` (separated by blanks) include the group's; or null.
template <class Row, size_t N>
const Row* FindGroup(const Row (&table)[N], std::string_view group) {
    for (const Row& row : table) {
        for (std::string_view names = row.names; !names.empty();) {
            std::string_view name = names.substr(0, names.find(' '));
            if (name == group) return &row;
            names.remove_prefix(std::min(name.size() + 1, names.size()));
        }
    }
    return nullptr;
}

struct FormatGroup;
struct ScanGroup;

struct FormatToken {
    const FormatGroup* group;  // null for text
    std::string_view text;
};

struct ScanToken {
    const ScanGroup* group;
    std::string_view text;
    size_t endDistance = 0;  // the least that the later tokens need
    size_t spaceAfter = 0;   // white space that the later tokens write

    // The numbers that follow a number directly, and share its digits.
    size_t lookAheadCount = 0;
};

// A localised format. Each list is made when it is first needed, and points into the text.
struct ClockFmtScnStorage {
    int32_t refCount = 0;
    std::string text;
    std::optional<std::vector<FormatToken>> formatTokens;
    std::optional<std::vector<ScanToken>> scanTokens;
    ObjRef catalogKey;  // under which a catalog keeps its version of this format
};

using ClockFormatRef = Ref<ClockFmtScnStorage, DeleteWithLastRef<ClockFmtScnStorage>>;

// The locale's version of a format; null after an error.
ClockFormatRef ClockLocalizeFormat(Interp* interp, Catalog& catalog, Kob_Obj* format);

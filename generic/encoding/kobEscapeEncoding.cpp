// Escape encodings. The conversion state is the index of the sub-table in force.
//
// Each line of a file is a list: "name", "init" or "final" or else the name of a sub-table, then its sequence.
#include "encoding/kobEscapeEncoding.h"

#include "base/kobAlloc.h"
#include "encoding/kobEncoding.h"
#include "encoding/kobTableEncoding.h"

namespace {

// Converts text in which escape sequences switch between several table encodings. Loading parses
// the declarations, tries to load the sub-tables and marks the first byte of every sequence. When
// reading, a marked byte leads to ReadSequence, which may change the sub-table in force, and
// another byte is a code in that sub-table. When writing, FindCode picks a sub-table for each
// character, and its sequence is written only when it differs from the one in force. Sub-table 0
// is in force at the start and again after the last part, so callers must keep the state between
// parts.
constexpr size_t kMaxSequenceLength = 15;
constexpr size_t kMaxNameLength = 31;

struct EscapeSubTable {
    std::string name;
    std::string sequence;
    EncodingRef encoding;  // none until it has been found to be a table encoding
};

struct EscapeEncodingData {
    std::string init;
    std::string final;
    std::vector<EscapeSubTable> subTables;
    std::array<bool, 256> prefixBytes{};  // the first bytes of all the sequences
};

// Null while the sub-table cannot be loaded as a table encoding.
const TableEncodingData* GetTableEncoding(EscapeEncodingData& data, int index) {
    EscapeSubTable& subTable = data.subTables[index];
    if (!subTable.encoding) {
        // May read a file, and so come back into this loader for an escape encoding. A failure is
        // not remembered: the next use tries again.
        EncodingRef encoding = GetEncoding(nullptr, subTable.name.c_str());
        if (TableOf(encoding)) subTable.encoding = std::move(encoding);
    }
    return TableOf(subTable.encoding);
}

// A channel that is given this encoding in mid-stream may bring another encoding's state along.
EscapeEncodingData& BeginConversion(Conversion& c) {
    auto& data = *static_cast<EscapeEncodingData*>(c.clientData);
    // Index 0 always exists, because LoadSubTables refuses an encoding without sub-tables.
    if (c.isFirst() || *c.state < 0 || *c.state >= SizeOf(data.subTables)) *c.state = 0;
    return data;
}

int ReadSequence(Conversion& c, const EscapeEncodingData& data) {
    std::string_view source(c.src, c.srcEnd);
    size_t longest = 0;
    auto skip = [&](const std::string& sequence) {
        longest = std::max(longest, sequence.size());
        bool matches = !sequence.empty() && source.starts_with(sequence);
        if (matches) c.src += sequence.size();
        return matches;
    };

    // These two are consumed without touching the sub-table in force.
    if (skip(data.init) || skip(data.final)) return KOB_OK;
    for (int index = 0; index < SizeOf(data.subTables); index++) {
        if (!skip(data.subTables[index].sequence)) continue;
        *c.state = index;
        return KOB_OK;
    }
    // More bytes could still complete a sequence: with a longest one of 4 and only 2 bytes left,
    // the caller is asked for more unless this is the end.
    if (longest > source.size() && !c.isLast()) return KOB_CONVERT_MULTIBYTE;
    if (c.isStrict()) return KOB_CONVERT_SYNTAX;
    c.writeChar(kReplacementChar);
    // One replacement character stands for as many bytes as the longest sequence has, or for what
    // is left. That is at least one byte, since a marked byte implies a sequence that is not
    // empty, so the reader always advances.
    c.consumed(static_cast<ptrdiff_t>(std::min(longest, source.size())));
    return KOB_OK;
}

int ReadCode(Conversion& c, const TableEncodingData* table) {
    return table ? ReadTableCode(c, *table) : KOB_CONVERT_SYNTAX;
}

int EscapeToUtf(Conversion& c) {
    EscapeEncodingData& data = BeginConversion(c);
    while (c.wantsMore()) {
        // Checked before sequences too, as a bad one writes a replacement character.
        if (!c.hasRoomForChar()) return KOB_CONVERT_NOSPACE;
        int result =
            data.prefixBytes[c.byteAt(0)] ? ReadSequence(c, data) : ReadCode(c, GetTableEncoding(data, *c.state));
        if (result != KOB_OK) return result;
    }
    return KOB_OK;
}

struct SubTableCode {
    int index;
    uint16_t code;
};

// Tries the sub-table in force, then all in order. Nothing means that the conversion cannot go on.
std::optional<SubTableCode> FindCode(const Conversion& c, EscapeEncodingData& data, Kob_UniChar ch) {
    const TableEncodingData* inForce = GetTableEncoding(data, *c.state);
    if (!inForce) return std::nullopt;
    // Staying with the sub-table in force saves a sequence.
    if (auto code = inForce->codeOf(ch)) return SubTableCode{*c.state, *code};

    for (int index = 0; index < SizeOf(data.subTables); index++) {
        const TableEncodingData* table = GetTableEncoding(data, index);
        // A sub-table that cannot be loaded ends the search, even if a later one has the
        // character.
        if (!table) return std::nullopt;
        if (auto code = table->codeOf(ch)) return SubTableCode{index, *code};
    }
    if (c.isStrict()) return std::nullopt;
    // The fallback comes from the sub-table in force, so no switch is needed.
    return SubTableCode{*c.state, inForce->fallback};
}

std::string_view SequenceToSelect(const Conversion& c, const EscapeEncodingData& data, int index) {
    return index == *c.state ? std::string_view() : data.subTables[index].sequence;
}

int WriteNextChar(Conversion& c, EscapeEncodingData& data) {
    if (c.mustWait()) return KOB_CONVERT_MULTIBYTE;
    auto [ch, length] = c.peek();
    // Sub-tables are asked only for characters up to U+FFFF. U+1F600 fails under the strict
    // profile and is otherwise looked up as the replacement character.
    if (ch > 0xFFFF && c.isStrict()) return KOB_CONVERT_SYNTAX;
    auto found = FindCode(c, data, ch > 0xFFFF ? kReplacementChar : ch);
    if (!found) return KOB_CONVERT_UNKNOWN;

    const TableEncodingData& table = *GetTableEncoding(data, found->index);
    std::string_view sequence = SequenceToSelect(c, data, found->index);
    // Sequence and code are measured together before anything is written or the state changes, so
    // a call that lacks room can be repeated from this character. A sequence of 3 bytes and a code
    // of 2 need 5.
    if (c.room() < SizeOf(sequence) + table.lengthOf(found->code)) return KOB_CONVERT_NOSPACE;
    c.writeBytes(sequence);
    *c.state = found->index;
    table.write(c, found->code);
    c.consumed(length);
    return KOB_OK;
}

int EscapeFromUtf(Conversion& c) {
    EscapeEncodingData& data = BeginConversion(c);
    if (c.isFirst()) {
        if (c.room() < SizeOf(data.init)) return KOB_CONVERT_NOSPACE;
        c.writeBytes(data.init);
    }
    while (c.hasSource()) {
        if (int result = WriteNextChar(c, data)) return result;
    }
    if (!c.isLast()) return KOB_OK;

    // Returns to sub-table 0 before the closing sequence. If sub-table 2 is in force, the sequence
    // of sub-table 0 comes first; if 0 is, only the closing one is written.
    std::string_view sequence = SequenceToSelect(c, data, 0);
    if (c.room() < SizeOf(sequence) + SizeOf(data.final)) return KOB_CONVERT_NOSPACE;
    c.writeBytes(sequence);
    c.writeBytes(data.final);
    *c.state = 0;
    return KOB_OK;
}

void ReadDeclaration(const std::string& line, EscapeEncodingData& data) {
    Kob_Size count;
    const char** words;
    // A line that is not a proper list, or has fewer than two words, is skipped without an error.
    if (Kob_SplitList(nullptr, line.c_str(), &count, &words) != KOB_OK) return;
    HeapBlock<const char*> owner(words);
    if (count < 2) return;

    std::string_view key = words[0];
    std::string sequence(std::string_view(words[1]).substr(0, kMaxSequenceLength));
    if (key == "init") {
        data.init = sequence;
    } else if (key == "final") {
        data.final = sequence;
    } else if (key != "name") {
        // The order of the lines decides the indices, and with them the values of the conversion
        // state and the order of the search.
        data.subTables.push_back({std::string(key.substr(0, kMaxNameLength)), sequence});
    }
}

// The escape encodings whose sub-tables are being loaded, innermost first.
struct Loading {
    std::string_view name;
    Loading* outer;
    bool isCyclic = false;
};
// Points at records on the stack; ScopedValue puts the outer one back before a record goes away.
Loading* innermostLoading;

// When the name is being loaded already, marks everything from there inwards as part of a cycle.
bool ClosesCycle(std::string_view name, Loading* loading) {
    // Recursion goes outwards to the match and marks records on its way back. If A loads B, B
    // loads C and C asks for B, then B and C are marked and both fail, while A goes on.
    if (!loading || (loading->name != name && !ClosesCycle(name, loading->outer))) return false;
    return loading->isCyclic = true;
}

bool LoadSubTables(const char* name, EscapeEncodingData& data) {
    if (ClosesCycle(name, innermostLoading)) return false;
    Loading loading = {name, innermostLoading};
    ScopedValue nested(innermostLoading, &loading);
    for (int index = 0; index < SizeOf(data.subTables) && !loading.isCyclic; index++) {
        if (data.subTables[index].sequence.empty()) return false;
        // The result is ignored, so a missing sub-table does not fail the load. The call brings
        // nested loads about while the chain of records stands, which is how a cycle is noticed.
        GetTableEncoding(data, index);
    }
    return !data.subTables.empty() && !loading.isCyclic;
}

}  // namespace

Kob_Encoding LoadEscapeEncoding(const char* name, std::string_view text) {
    auto data = std::make_unique<EscapeEncodingData>();
    while (!text.empty()) ReadDeclaration(std::string(TakeLine(text)), *data);
    if (!LoadSubTables(name, *data)) return nullptr;

    auto markPrefix = [&](const std::string& sequence) {
        // The cast keeps the index from being negative for bytes of 0x80 and above.
        if (!sequence.empty()) data->prefixBytes[static_cast<uint8_t>(sequence[0])] = true;
    };
    markPrefix(data->init);
    markPrefix(data->final);
    for (const EscapeSubTable& subTable : data->subTables) markPrefix(subTable.sequence);

    auto freeData = [](void* clientData) { delete static_cast<EscapeEncodingData*>(clientData); };
    // From here the data belongs to the encoding, and freeData deletes it when the last reference
    // goes.
    Kob_EncodingType type = {name, ConvertProc<EscapeToUtf>, ConvertProc<EscapeFromUtf>, freeData, data.release(), 1};
    return Kob_CreateEncoding(&type);
}

// Colours: the classes of characters that a pattern cannot tell apart. Automata have a transition for each colour
// instead of each character.
#pragma once

#include <cstdint>
#include <vector>

#include "regex/kobRegexParser.h"

using Colour = uint16_t;

// What a constraint can see on one side of a position. The two edges are the ends of the text: the second is one that
// REG_NOTBOL or REG_NOTEOL says is no end of a line.
enum Context : uint8_t { kLineEdge, kTextEdge, kNewline, kWordChar, kOtherChar, kContextCount };

using ContextMask = uint8_t;

template <class... Contexts>
constexpr ContextMask MaskOf(Contexts... contexts) {
    return static_cast<ContextMask>(((1 << contexts) | ...));
}

inline constexpr ContextMask kEdges = MaskOf(kLineEdge, kTextEdge);
inline constexpr ContextMask kAnyChar = MaskOf(kNewline, kWordChar, kOtherChar);
inline constexpr ContextMask kAnyContext = kEdges | kAnyChar;

class ColourMap {
public:
    // The first two colours hold no character: they stand for the edges, and are numbered like them.
    static constexpr Colour kFirstRealColour = 2;

    // Fails through the state when there are too many colours.
    void build(const RegexSyntax& syntax, CompileState& state);

    size_t size() const { return colours_.size(); }
    Context contextOf(Colour colour) const { return colours_[colour].context; }
    // One character of a real colour. A set that has it has them all.
    Kob_UniChar sampleOf(Colour colour) const { return colours_[colour].sample; }
    // The contexts that the characters of a set provide.
    ContextMask contextsIn(const CharVector& set) const;

    Colour colourOf(unsigned char ch) const { return firstPage_[ch]; }

    // Most texts are single bytes, so the pages for the rest are only made on demand.
    void coverAllChars();
    Colour colourOf(Kob_UniChar ch) const {
        auto code = static_cast<uint32_t>(ch);
        if (code < kPageSize) [[likely]]
            return firstPage_[code];
        return code / kPageSize < kPageCount ? pages_[pageStarts_[code / kPageSize] + code % kPageSize]
                                             : runs_.back().colour;
    }

private:
    static constexpr uint32_t kPageSize = 256;
    static constexpr uint32_t kPageCount = 0x1100;

    struct Descriptor {
        Kob_UniChar sample;
        Context context;
    };

    // The characters from `first` up to the next run. No set begins or ends inside one.
    struct Run {
        Kob_UniChar first;
        Colour colour;
    };

    void CutIntoRuns(std::span<const CharVector> sets);
    size_t RunOf(Kob_UniChar ch) const;
    std::vector<uint32_t> GroupRuns(std::span<const CharVector> sets, CompileState& state) const;
    void FillPage(Kob_UniChar first, Colour* page) const;

    std::vector<Descriptor> colours_;
    std::vector<Run> runs_;
    size_t runsInContext_[kContextCount] = {};
    Colour firstPage_[kPageSize];
    std::vector<uint32_t> pageStarts_;
    std::vector<Colour> pages_;
};

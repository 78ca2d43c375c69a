// Working out the colours. The ends of all ranges cut the characters into runs; each set in turn then splits every
// group of runs into those that it has and those that it has not, and the groups that remain are the colours.

#include "regex/kobRegexColours.h"

#include <algorithm>

#include "base/kobUtf.h"

namespace {

// Divides all characters into colours, such that characters of one colour belong to exactly the
// same sets of the pattern. The method build cuts the characters into runs, groups the runs,
// numbers the groups as colours and fills the first page; coverAllChars adds the page table for
// the rest. The list runs_ is sorted and starts at character 0, which RunOf relies on. The ranges
// of each set must be disjoint, for a run met twice in one set would be split or counted twice.
constexpr size_t MAX_COLOUR = 32767;
constexpr size_t kMaxSplittingSteps = 8000000;

Context ContextOf(Kob_UniChar ch, const RegexSyntax& syntax) {
    if (syntax.testsLines && ch == '\n') return kNewline;
    return syntax.testsWords && Kob_UniCharIsWordChar(ch) ? kWordChar : kOtherChar;
}

}  // namespace

void ColourMap::build(const RegexSyntax& syntax, CompileState& state) {
    CutIntoRuns(syntax.sets);
    std::vector<uint32_t> groups = GroupRuns(syntax.sets, state);

    colours_ = {{-1, kLineEdge}, {-1, kTextEdge}};
    std::vector<Colour> colourOfGroup(*std::max_element(groups.begin(), groups.end()) + 1);
    for (size_t i = 0; i < runs_.size(); i++) {
        Colour& colour = colourOfGroup[groups[i]];
        // A value below kFirstRealColour means that the group has no colour yet. Numbering afresh
        // also skips groups that GroupRuns has emptied.
        if (colour < kFirstRealColour) {
            if (size() > MAX_COLOUR) return state.fail(REG_ECOLORS);
            colour = static_cast<Colour>(size());
            colours_.push_back({runs_[i].first, ContextOf(runs_[i].first, syntax)});
        }
        runs_[i].colour = colour;
        runsInContext_[contextOf(colour)]++;
    }
    FillPage(0, firstPage_);
}

void ColourMap::CutIntoRuns(std::span<const CharVector> sets) {
    // The cut at 0 gives every character a run. A set of a to z adds cuts at 97 and 123, which
    // makes three runs.
    std::vector<Kob_UniChar> cuts = {0};
    for (const CharVector& set : sets) {
        for (CharRange range : set.ranges()) {
            cuts.push_back(range.first);
            if (range.last < kMaxCodePoint) cuts.push_back(range.last + 1);
        }
    }
    std::stable_sort(cuts.begin(), cuts.end());
    for (Kob_UniChar cut : cuts) {
        if (runs_.empty() || runs_.back().first != cut) runs_.push_back({cut});
    }
}

size_t ColourMap::RunOf(Kob_UniChar ch) const {
    auto after = std::partition_point(runs_.begin(), runs_.end(), [&](Run run) { return run.first <= ch; });
    return static_cast<size_t>(after - runs_.begin()) - 1;
}

std::vector<uint32_t> ColourMap::GroupRuns(std::span<const CharVector> sets, CompileState& state) const {
    std::vector<uint32_t> groups(runs_.size());
    std::vector<uint32_t> splitOff = {0};  // of each group, the one most recently split from it
    size_t steps = 0;
    for (const CharVector& set : sets) {
        size_t firstNew = splitOff.size();
        for (CharRange range : set.ranges()) {
            for (size_t i = RunOf(range.first); i < runs_.size() && runs_[i].first <= range.last; i++, steps++) {
                // An entry below firstNew dates from an earlier set, so the group has not been
                // split by this one yet. For the first set, firstNew is 1 and the entry of group 0
                // is 0: group 1 is made, and later runs of group 0 within this set join it.
                if (splitOff[groups[i]] < firstNew) {
                    splitOff[groups[i]] = static_cast<uint32_t>(splitOff.size());
                    splitOff.push_back(0);
                }
                groups[i] = splitOff[groups[i]];
            }
        }
        if (steps > kMaxSplittingSteps) state.fail(REG_ETOOBIG);
        if (state.error) break;
    }
    return groups;
}

ContextMask ColourMap::contextsIn(const CharVector& set) const {
    size_t covered[kContextCount] = {};
    for (CharRange range : set.ranges()) {
        for (size_t i = RunOf(range.first); i < runs_.size() && runs_[i].first <= range.last; i++) {
            covered[contextOf(runs_[i].colour)]++;
        }
    }
    ContextMask contexts = 0;
    for (Context context : {kNewline, kWordChar, kOtherChar}) {
        // A negated set reaches a context if it leaves at least one of its runs uncovered: 3
        // covered out of 5 does, 5 out of 5 does not.
        if (set.negated() ? covered[context] < runsInContext_[context] : covered[context] > 0)
            contexts |= MaskOf(context);
    }
    return contexts;
}

void ColourMap::FillPage(Kob_UniChar first, Colour* page) const {
    size_t run = RunOf(first);
    for (Kob_UniChar offset = 0; offset < Kob_UniChar{kPageSize}; offset++) {
        if (run + 1 < runs_.size() && runs_[run + 1].first == first + offset) run++;
        page[offset] = runs_[run].colour;
    }
}

// The pages that lie wholly inside one run share their table.
void ColourMap::coverAllChars() {
    if (!pageStarts_.empty()) return;
    pageStarts_.reserve(kPageCount);
    while (pageStarts_.size() < kPageCount) {
        auto first = static_cast<Kob_UniChar>(pageStarts_.size() * kPageSize);
        size_t nextRun = RunOf(first) + 1;
        // This is the page where the next run starts. If that is page 9 and page 5 is being
        // filled, pages 5 to 8 share one table; if it is page 5 itself, the table serves that page
        // alone.
        size_t endOfRun = nextRun < runs_.size() ? static_cast<size_t>(runs_[nextRun].first) / kPageSize : kPageCount;

        size_t start = pages_.size();
        pages_.resize(start + kPageSize);
        FillPage(first, &pages_[start]);
        pageStarts_.resize(std::max(endOfRun, pageStarts_.size() + 1), static_cast<uint32_t>(start));
    }
}

// Running the DFAs of a pattern over one text. `Char` is a code point, or a byte that stands for one.
//
// The loops pass over a run of characters that leave the DFA where it is without waiting for each transition to load.
#pragma once

#include "base/kobCommon.h"
#include "base/kobMachineStack.h"
#include "regex/kobRegexProgram.h"

inline constexpr Kob_Size kNoMatch = -1;

template <class Char>
class RegexScanner {
public:
    const Char* const text;
    const Kob_Size length;
    RegexCode error = REG_OKAY;
    Kob_Size cold = 0;    // after a search: no match began before here
    bool hitEnd = false;  // a DFA was still alive at the end of the text

    RegexScanner(RegexProgram& program, std::span<const Char> chars, int execFlags)
        : text(chars.data()),
          length(SizeOf(chars)),
          program_(program),
          colours_(program.nfa.colours),
          startEdge_(execFlags & REG_NOTBOL ? kTextEdge : kLineEdge),
          endEdge_(execFlags & REG_NOTEOL ? kTextEdge : kLineEdge) {
        if constexpr (sizeof(Char) > 1) program.nfa.colours.coverAllChars();
        program.workspace.fewSets = execFlags & REG_FEW_SETS;
        program.workspace.checkLookahead = CheckLookahead;
        program.workspace.matcher = this;
    }

    Dfa& dfaOf(SubexprNode* node) {
        if (!node->dfa) [[unlikely]]
            node->dfa = std::make_unique<Dfa>(program_.nfa, program_.workspace, node->fragment);
        return *node->dfa;
    }

    // Calls `visit(first, last)` for each run of positions, up to `stop`, at which a match from `start` ends.
    template <class Visitor>
    KOB_INLINE void forEachEnd(Dfa& dfa, Kob_Size start, Kob_Size stop, Visitor visit) {
        StateSet* set = dfa.start(ContextBefore(start));
        for (Kob_Size position = start; position < stop;) {
            set = dfa.step(set, ColourAt(position), position);
            Kob_Size first = position++;
            if (!(set->flags & SET_DEAD)) position = SkipLoop(set, position, stop);
            if (set->flags & SET_HOLDS_POST) visit(first, position - 1);
            if (set->flags & SET_DEAD) return;
        }
        if (EndsAt(dfa, set, stop)) visit(stop, stop);
    }

    Kob_Size longestMatch(Dfa& dfa, Kob_Size start, Kob_Size stop) {
        Kob_Size end = kNoMatch;
        forEachEnd(dfa, start, stop, [&](Kob_Size, Kob_Size last) { end = last; });
        return end;
    }

    // The first end from `min` to `max`.
    Kob_Size shortestMatch(Dfa& dfa, Kob_Size start, Kob_Size min, Kob_Size max) {
        StateSet* set = dfa.start(ContextBefore(start));
        for (Kob_Size position = start; position < max;) {
            set = dfa.step(set, ColourAt(position), position);
            bool matched = set->flags & SET_HOLDS_POST;
            if (matched && position >= min) return position;
            if (set->flags & SET_DEAD) return kNoMatch;
            position = SkipLoop(set, position + 1, matched ? std::min(min, max) : max);
        }
        return min <= max && EndsAt(dfa, set, max) ? max : kNoMatch;
    }

    // Where the first match to be complete ends, of all that begin at `start` or later.
    Kob_Size search(Kob_Size start) {
        Dfa& dfa = *program_.search;
        StateSet* set = dfa.start(ContextBefore(start));
        cold = start;
        for (Kob_Size position = start; position < length;) {
            set = dfa.step(set, ColourAt(position), position);
            if (set->flags & SET_HOLDS_POST) return position;
            position = SkipLoop(set, position + 1, length);
            if (set->flags & SET_NO_PROGRESS) cold = position;
        }
        return EndsAt(dfa, set, length) ? length : kNoMatch;
    }

private:
    KOB_INLINE Colour ColourAt(Kob_Size position) const { return colours_.colourOf(text[position]); }

    Context ContextBefore(Kob_Size position) const {
        return position == 0 ? startEdge_ : colours_.contextOf(ColourAt(position - 1));
    }

    KOB_INLINE Kob_Size SkipLoop(StateSet* set, Kob_Size position, Kob_Size stop) const {
        while (position < stop && set->outs()[ColourAt(position)] == set) position++;
        return position;
    }

    bool EndsAt(Dfa& dfa, StateSet* set, Kob_Size position) {
        hitEnd |= position == length;
        return dfa.step(set, position == length ? Colour{endEdge_} : ColourAt(position), position)->flags &
               SET_HOLDS_POST;
    }

    static bool CheckLookahead(void* self, int number, Kob_Size position) {
        auto& scanner = *static_cast<RegexScanner*>(self);
        if (KobMachineStackIsLow()) scanner.error = REG_ETOOBIG;
        if (scanner.error) return false;
        auto [body, positive] = scanner.program_.lookaheads[number];
        ScopedValue unaffected(scanner.hitEnd, false);
        return (scanner.shortestMatch(scanner.dfaOf(body), position, position, scanner.length) != kNoMatch) == positive;
    }

    RegexProgram& program_;
    const ColourMap& colours_;
    Context startEdge_;
    Context endEdge_;
};

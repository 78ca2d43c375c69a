// Running the DFAs of a pattern over one text. `Char` is a code point, or a byte that stands for one.
//
// The loops take a character a few machine instructions when its transition is known and leads to a set that needs no
// look, or back to the set it came from.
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

    // The run of a concatenation. Its rests are the right part of the node, and of the concatenations that make up
    // that right part.
    ConcatenationRun& runOf(SubexprNode* node) {
        if (!node->run) [[unlikely]] {
            auto run = std::make_unique<ConcatenationRun>();
            std::vector<StateNumber> rests;
            for (run->last = node;
                 run->last->op == SubexprNode::Op::Concatenation && run->lefts.size() < ConcatenationRun::kMostParts;
                 run->last = run->last->right) {
                run->lefts.push_back(run->last->left);
                run->fixedLengths.push_back(FixedLengthOf(program_.nfa, run->last->left->fragment));
                rests.push_back(run->last->right->fragment.begin);
            }
            rests.push_back(node->fragment.begin);
            run->backward = std::make_unique<Dfa>(program_.nfa, program_.workspace, node->fragment, rests);
            node->run = std::move(run);
        }
        return *node->run;
    }

    // Notes the marks of the backward DFA at the positions from `begin` to `end`. A known step that leads back to its
    // set gives the next character of the same colour the same step, so such a run is passed over by its colours alone.
    void marksBack(Dfa& dfa, Kob_Size begin, Kob_Size end, MarkChanges& changes) {
        if (end - begin <= MarkChanges::kMostDense) return MarksBackDensely(dfa, begin, end, changes);
        MarkChanges::Cursor cursor = changes.restart(begin);
        StateSet* set = dfa.start(end == length ? endEdge_ : colours_.contextOf(ColourAt(end)));
        const Char* const chars = text;
        const ColourMap& colours = colours_;
        const size_t colourCount = dfa.colourCount();
        uint64_t noted = ConcatenationRun::kNoMarks;
        uint64_t marks = 0;
        for (Kob_Size position = end; position > begin;) {
            Colour colour = colours.colourOf(chars[position - 1]);
            StateSet* known = set->outs()[colour];
            StateSet* next = dfa.stepBack(set, colour, marks, colourCount);
            if (marks != noted) changes.note(cursor, position, noted = marks);
            position--;
            if (known == set) {
                // Four at a time, which lets the loads of their colours overlap.
                while (position - begin >= 4) {
                    const Char* four = chars + position - 4;
                    if (colours.colourOf(four[3]) != colour || colours.colourOf(four[2]) != colour ||
                        colours.colourOf(four[1]) != colour || colours.colourOf(four[0]) != colour)
                        break;
                    position -= 4;
                }
                while (position > begin && colours.colourOf(chars[position - 1]) == colour) position--;
            } else if (next->flags & SET_DEAD) {
                if (noted != 0) changes.note(cursor, position, 0);
                return changes.finish(cursor);
            }
            set = next;
        }
        dfa.stepBack(set, begin == 0 ? Colour{startEdge_} : ColourAt(begin - 1), marks, colourCount);
        if (marks != noted) changes.note(cursor, begin, marks);
        changes.finish(cursor);
    }

    // Whether every match from `start` is ruled out before `stop`: the DFA dies on the way, having reported none.
    bool diesBefore(Dfa& dfa, Kob_Size start, Kob_Size stop) {
        StateSet* set = dfa.start(ContextBefore(start));
        if (!(set->flags & (SET_DEAD | SET_HOLDS_POST))) {
            const Char* at = text + start;
            set = Walk<SET_HOLDS_POST | SET_DEAD>(dfa, set, at, text + stop);
        }
        return (set->flags & (SET_DEAD | SET_HOLDS_POST)) == SET_DEAD;
    }

    // Calls `visit(first, last)` for each run of positions, up to `stop`, at which a match from `start` ends.
    template <class Visitor>
    KOB_INLINE void forEachEnd(Dfa& dfa, Kob_Size start, Kob_Size stop, Visitor visit) {
        StateSet* set = dfa.start(ContextBefore(start));
        Kob_Size first = kNoMatch;
        Kob_Size last = kNoMatch;
        auto note = [&](Kob_Size from, Kob_Size to) {
            if (from != last + 1 || first == kNoMatch) {
                if (first != kNoMatch) visit(first, last);
                first = from;
            }
            last = to;
        };
        const Char* const chars = text;
        const Char* const end = chars + stop;
        // A dead set ends the walk, whether or not it reports a match.
        for (const Char* at = chars + start; at < end && !(set->flags & SET_DEAD);) {
            set = Walk<SET_HOLDS_POST | SET_DEAD>(dfa, set, at, end);
            if (!(set->flags & SET_HOLDS_POST)) continue;
            Kob_Size matchEnd = PositionOf(at) - 1;
            if (!(set->flags & SET_DEAD)) at = SkipLoop(set, at, end);
            note(matchEnd, PositionOf(at) - 1);
        }
        if (!(set->flags & SET_DEAD) && EndsAt(dfa, set, stop)) note(stop, stop);
        if (first != kNoMatch) visit(first, last);
    }

    Kob_Size longestMatch(Dfa& dfa, Kob_Size start, Kob_Size stop) {
        Kob_Size end = kNoMatch;
        forEachEnd(dfa, start, stop, [&](Kob_Size, Kob_Size last) { end = last; });
        return end;
    }

    // The first end from `min` to `max`.
    Kob_Size shortestMatch(Dfa& dfa, Kob_Size start, Kob_Size min, Kob_Size max) {
        StateSet* set = dfa.start(ContextBefore(start));
        const Char* const chars = text;
        const Char* const end = chars + max;
        for (const Char* at = chars + start; at < end;) {
            set = Walk<SET_HOLDS_POST | SET_DEAD>(dfa, set, at, end);
            bool matched = set->flags & SET_HOLDS_POST;
            if (matched && PositionOf(at) - 1 >= min) return PositionOf(at) - 1;
            if (set->flags & SET_DEAD) return kNoMatch;
            if (!matched) continue;
            // Each character of the set's loop ends a match one further on; the walk would pass over the one at `min`.
            const Char* floor = chars + std::min(min, max);
            at = SkipLoop(set, at, floor);
            if (at == floor && min < max && set->outs()[colours_.colourOf(*at)] == set) return min;
        }
        return min <= max && EndsAt(dfa, set, max) ? max : kNoMatch;
    }

    // Where the first match to be complete ends, of all that begin at `start` or later.
    Kob_Size search(Kob_Size start) {
        Dfa& dfa = *program_.search;
        StateSet* set = dfa.start(ContextBefore(start));
        const Char* const chars = text;
        const ColourMap& colours = colours_;
        Kob_Size noProgress = start;
        for (const Char *at = chars + start, *end = chars + length; at < end;) {
            Colour colour = colours.colourOf(*at++);
            StateSet* next = set->outs()[colour];
            if (next == set) continue;  // as most characters before a match do
            Kob_Size position = PositionOf(at);
            // Leaving a set where no match is under way is the one place that moves the earliest beginning on.
            if (set->flags & SET_NO_PROGRESS) noProgress = position - 1;
            set = next ? next : dfa.step(set, colour, position - 1);
            if (set->flags & SET_HOLDS_POST) {
                cold = noProgress;
                return position - 1;
            }
        }
        cold = set->flags & SET_NO_PROGRESS ? length : noProgress;
        return EndsAt(dfa, set, length) ? length : kNoMatch;
    }

private:
    KOB_INLINE Colour ColourAt(Kob_Size position) const { return colours_.colourOf(text[position]); }

    void MarksBackDensely(Dfa& dfa, Kob_Size begin, Kob_Size end, MarkChanges& changes) {
        uint64_t* marks = changes.restartDense(begin, end);
        StateSet* set = dfa.start(end == length ? endEdge_ : colours_.contextOf(ColourAt(end)));
        const size_t colourCount = dfa.colourCount();
        for (Kob_Size position = end; position > begin; position--) {
            set = dfa.stepBack(set, ColourAt(position - 1), marks[position - begin], colourCount);
            if (set->flags & SET_DEAD) return std::fill(marks, marks + (position - begin), 0);
        }
        dfa.stepBack(set, begin == 0 ? Colour{startEdge_} : ColourAt(begin - 1), marks[0], colourCount);
    }

    Context ContextBefore(Kob_Size position) const {
        return position == 0 ? startEdge_ : colours_.contextOf(ColourAt(position - 1));
    }

    // Passes over the characters that lead from the set back to it.
    KOB_INLINE const Char* SkipLoop(StateSet* set, const Char* at, const Char* end) const {
        const ColourMap& colours = colours_;
        StateSet* const* outs = set->outs();
        while (at < end && outs[colours.colourOf(*at)] == set) at++;
        return at;
    }

    KOB_INLINE Kob_Size PositionOf(const Char* at) const { return static_cast<Kob_Size>(at - text); }

    // Steps on up to `end`, or until a set has one of the flags. Most sets have none, and take only this loop, which
    // keeps the text and the colours in registers across the rare call that works out a transition.
    //
    // A character whose transition is known to lead back to the set is passed over by comparing pointers, the set held
    // in a register: were the walk to go on from the set that it loads, each character would wait for the load of the
    // one before. This holds for the set that the walk begins from too, whatever its flags.
    template <int kFlags>
    KOB_INLINE StateSet* Walk(Dfa& dfa, StateSet* set, const Char*& position, const Char* end) {
        const ColourMap& colours = colours_;
        const Char* at = position;
        while (at < end) {
            Colour colour = colours.colourOf(*at++);
            StateSet* next = set->outs()[colour];
            if (next == set) continue;
            if (!next) [[unlikely]]
                next = dfa.step(set, colour, PositionOf(at) - 1);
            set = next;
            if (set->flags & kFlags) break;
        }
        position = at;
        return set;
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

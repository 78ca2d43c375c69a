// The automaton of a pattern. Every part of the pattern that the matcher asks about is a fragment of this one NFA.
#pragma once

#include <vector>

#include "regex/kobRegexColours.h"

using StateNumber = int32_t;

struct NfaState {
    enum class Kind : uint8_t {
        Final,
        Char,        // takes a character of the set that `operand` numbers
        Split,       // goes on at `operand` as well
        Constraint,  // passes between the contexts `behind` and `ahead`
        Lookahead,   // passes where the lookahead that `operand` numbers holds
    };

    Kind kind;
    StateNumber next = 0;
    int32_t operand = 0;
    ContextMask behind = kAnyContext;
    ContextMask ahead = kAnyContext;
};

// The paths from `begin` that stop when they reach `end`.
struct Fragment {
    StateNumber begin;
    StateNumber end;
};

struct Nfa {
    static constexpr StateNumber kFinal = 0;

    std::vector<NfaState> states = {{NfaState::Kind::Final}};
    std::vector<CharVector> sets;
    ColourMap colours;
    bool hasConstraints = false;
};

// Adds states from the end of the pattern backwards: each function is told where to go on, and answers where to enter.
class NfaBuilder {
public:
    NfaBuilder(Nfa& nfa, CompileState& state) : nfa_(nfa), state_(state) {}

    // A back-reference is taken as another copy of its group, which accepts more than it should.
    StateNumber add(const RegexExpr* expr, StateNumber next);
    StateNumber addSequence(std::span<const RegexExpr* const> parts, StateNumber next);
    StateNumber repeat(const RegexExpr* atom, int min, int max, StateNumber next);
    StateNumber addChoice(StateNumber first, StateNumber second);

private:
    StateNumber NewState(NfaState state);
    StateNumber AddAlternation(std::span<const RegexExpr* const> branches, StateNumber next);
    StateNumber AddConstraint(Constraint constraint, StateNumber next);
    StateNumber AddTest(int behind, int ahead, StateNumber next);

    Nfa& nfa_;
    CompileState& state_;
    size_t steps_ = 0;
};

struct NfaAnalysis {
    bool possible;      // some text may match
    bool matchesEmpty;  // without the help of a lookahead
    bool anchored;      // a match can only begin at the start of the text
    bool endsAtEnd;     // and only end at its end
};

NfaAnalysis AnalyzeNfa(const Nfa& nfa, Fragment fragment);

// The number of characters that every match of the fragment takes, or -1 when they differ or it has a lookahead.
Kob_Size FixedLengthOf(const Nfa& nfa, Fragment fragment);

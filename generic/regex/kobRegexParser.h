// The syntax tree of a pattern.
#pragma once

#include <memory>
#include <vector>

#include "regex/kobRegexLexer.h"

// What a part of a pattern holds, beside its Preference.
enum SyntaxFlag : int {
    MIXED = 0x4,  // parts of both preferences
    CAP = 0x8,
    BACKREF = 0x10,
    kPreferenceFlags = int{LONGER} | SHORTER,
};

// The flags of two parts in a row: the first preference wins.
constexpr int CombineFlags(int first, int second) {
    int both = first | second;
    int preference = (first & kPreferenceFlags ? first : second) & kPreferenceFlags;
    return (both & ~kPreferenceFlags) | ((both & kPreferenceFlags) == kPreferenceFlags ? MIXED : 0) | preference;
}

struct RegexExpr {
    enum class Kind {
        Set,          // `value` numbers it
        Constraint,   // `value` is one
        Lookahead,    // `value` numbers it
        Sequence,     // of the parts, perhaps none
        Alternation,  // of the parts
        Capture,      // of the one part, as group `value`
        Backref,      // to group `value`, whose body is the one part
        Repeat,       // of the one part
    };

    Kind kind;
    int flags = 0;
    int value = 0;
    std::vector<const RegexExpr*> parts;
    Quantifier quantifier;
};

struct LookaheadExpr {
    const RegexExpr* body;
    bool positive;
};

struct RegexSyntax {
    const RegexExpr* root = nullptr;
    std::vector<CharVector> sets;  // normalised, and all different
    std::vector<LookaheadExpr> lookaheads;
    bool testsWords = false;  // then the word characters are among the sets
    bool testsLines = false;  // then the newline is

    std::vector<std::unique_ptr<RegexExpr>> owned;  // side by side, so that freeing a deep tree does not recurse
};

// The most states of an automaton, and with that the most parts of a pattern.
inline constexpr size_t kMaxNfaStates = 200000;

// The tree is of no use when the state has an error.
RegexSyntax ParseRegex(std::span<const Kob_UniChar> pattern, CompileState& state);

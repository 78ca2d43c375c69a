// A compiled pattern: its NFA, the tree by which a match is taken apart, and the DFAs built so far.
#pragma once

#include <memory>

#include "regex/kobRegexDfa.h"

struct SubexprNode;

// A concatenation whose right part is a concatenation in turn, and so on: its left parts and the last right part.
struct ConcatenationRun {
    static constexpr size_t kMostParts = 63;  // a bit of a mark for each, and one for the whole run

    std::vector<SubexprNode*> lefts;
    std::vector<Kob_Size> fixedLengths;  // of each left part, -1 where its matches differ in length
    SubexprNode* last;
    // Its marks tell, of each position, from where the rest of the run after each left part matches up to the end,
    // and then whether the whole run does.
    std::unique_ptr<Dfa> backward;

    uint64_t wholeRun() const { return uint64_t{1} << lefts.size(); }
};

// A part of the pattern whose extent decides where some group lies.
struct SubexprNode {
    enum class Op : char {
        Plain = '=',  // nothing inside it matters
        Capture = '(',
        Concatenation = '.',
        Alternation = '|',  // `left` is one branch; `right` has the others, if any
        Iteration = '*',
        Backref = 'b',
    };

    Op op;
    int flags;  // a Preference and SyntaxFlags
    Fragment fragment;
    SubexprNode* left = nullptr;
    SubexprNode* right = nullptr;
    int subno = 0;  // the group of a capture or back-reference
    int min = 1;
    int max = 1;
    int firstGroup = INT32_MAX;  // the groups inside
    int lastGroup = 0;
    std::unique_ptr<Dfa> dfa;
    std::unique_ptr<ConcatenationRun> run;  // of a concatenation, once it has been cut

    bool prefersShortest() const { return flags & SHORTER; }
};

struct Lookahead {
    SubexprNode* body;
    bool positive;
};

struct RegexProgram {
    int flags;
    Nfa nfa;
    bool anchored = false;
    bool endsAtEnd = false;
    SubexprNode* root = nullptr;
    std::vector<Lookahead> lookaheads;
    std::vector<std::unique_ptr<SubexprNode>> nodes;

    // Kept from match to match, so that a warm one allocates nothing.
    DfaWorkspace workspace;
    std::unique_ptr<Dfa> search;
    std::vector<Kob_RegExpIndices> groups;
    std::vector<Kob_Size> positions;  // a stack of the choices that dissection has open
    std::vector<uint64_t> marks;      // of each position of a span, what a backward DFA told of it
};

// Shows the tree and the NFA on standard output.
void DumpRegexProgram(const RegexProgram& program);

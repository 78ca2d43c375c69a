// What REG_DUMP shows of a compiled pattern.

#include <cstdio>

#include "base/kobFormat.h"
#include "base/kobHashTable.h"
#include "regex/kobRegexProgram.h"

namespace {

using NodeIds = HashTable<const SubexprNode*, int>;

// Prints a compiled program to stdout: the main tree, the tree of each lookahead, then the NFA
// states. PrintTree puts the nodes in preorder and numbers them all before it prints any, because
// a node's line names its children, which come later. Describe makes one line for a node or a
// state.
std::vector<const SubexprNode*> InPreorder(const SubexprNode* root) {
    std::vector<const SubexprNode*> nodes;
    for (std::vector<const SubexprNode*> pending = {root}; !pending.empty();) {
        const SubexprNode* node = nodes.emplace_back(pending.back());
        pending.pop_back();
        // The right child goes on the stack first, so that the left one and all below it come out
        // before it.
        if (node->right) pending.push_back(node->right);
        if (node->left) pending.push_back(node->left);
    }
    return nodes;
}

std::string Describe(const SubexprNode* node, const NodeIds& ids) {
    // The order must follow the bits of the flags, the lowest first: flags of 5 print as " longest
    // hasmixed".
    constexpr const char* kFlagNames[] = {" longest", " shortest", " hasmixed", " hascapture", " hasbackref"};
    std::string line = StrFormat("%d. `%c'", ids.get(node), node->op);
    for (size_t bit = 0; bit < std::size(kFlagNames); bit++) {
        if (node->flags >> bit & 1) line += kFlagNames[bit];
    }
    if (node->subno) line += StrFormat(" (#%d)", node->subno);
    // Counts of exactly one are left out; two or more without a limit shows as {2,}.
    if (node->min != 1 || node->max != 1) {
        line += node->max == kNoLimit ? StrFormat(" {%d,}", node->min) : StrFormat(" {%d,%d}", node->min, node->max);
    }
    line += StrFormat(" %d-%d", node->fragment.begin, node->fragment.end);
    if (node->left) line += StrFormat(" L:%d", ids.get(node->left));
    if (node->right) line += StrFormat(" R:%d", ids.get(node->right));
    return line;
}

std::string Describe(const NfaState& state) {
    switch (state.kind) {
        case NfaState::Kind::Char: return StrFormat("set %d -> %d", state.operand, state.next);
        case NfaState::Kind::Split: return StrFormat("-> %d, %d", state.next, state.operand);
        case NfaState::Kind::Constraint:
            return StrFormat("between %x and %x -> %d", state.behind, state.ahead, state.next);
        // Operands count from 0, but the headings of the lookahead trees from 1.
        case NfaState::Kind::Lookahead: return StrFormat("LA%d -> %d", state.operand + 1, state.next);
        default: return "final";
    }
}

void PrintHeading(const std::string& title) { printf("\n\n\n========= %s ==========\n", title.c_str()); }

void PrintTree(const SubexprNode* root) {
    std::vector<const SubexprNode*> nodes = InPreorder(root);
    NodeIds ids;
    for (int id = 0; const SubexprNode* node : nodes) ids[node] = ++id;
    for (const SubexprNode* node : nodes) puts(Describe(node, ids).c_str());
}

}  // namespace

void DumpRegexProgram(const RegexProgram& program) {
    PrintHeading("TREE FIXED");
    PrintTree(program.root);
    for (int number = 0; const Lookahead& lookahead : program.lookaheads) {
        PrintHeading(StrFormat("LA%d", ++number));
        PrintTree(lookahead.body);
    }
    PrintHeading("SEARCH");
    // States are numbered from 0, so that the targets in the lines match these numbers.
    for (int number = 0; const NfaState& state : program.nfa.states)
        printf("%d. %s\n", number++, Describe(state).c_str());
    // Stdout may be buffered, and the dump should not wait for later output.
    fflush(stdout);
}

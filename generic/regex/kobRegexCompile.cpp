// From a pattern to its program. The NFA and the tree of sub-expressions are built together, from the syntax tree.

#include <algorithm>

#include "base/kobCommon.h"
#include "base/kobMachineStack.h"
#include "regex/kobRegexProgram.h"

namespace {

using Op = SubexprNode::Op;
using Parts = std::span<const RegexExpr* const>;

// Turns a pattern into a program: the syntax tree is walked into NFA fragments and a tree of
// nodes, and the result is then analysed and handed over in a regex_t. Building runs from the end
// of the pattern to its start, because each part must be told the state that follows it.
// BuildProgram has to come before PrepareForMatching, whose search DFA is made from the finished
// states and colours. Errors collect in the CompileState, and KobReComp looks at them between the
// phases.
constexpr int kNeedsDissection = CAP | BACKREF;
// MIXED makes a part stand alone in a sequence, but does not by itself call for nodes below it.
constexpr int kMessy = kNeedsDissection | MIXED;

// A stretch of a sequence that is split from its neighbours as a whole.
struct Stretch {
    Parts parts;
    int flags;
};

// Plain atoms stay together as long as they do not disagree in their preference. Any other stands alone.
std::vector<Stretch> CutIntoStretches(Parts parts) {
    std::vector<Stretch> stretches;
    Stretch plain = {parts.first(0), 0};
    for (size_t i = 0; i < parts.size(); i++) {
        // For a, b, (c), d the stretches are [a b], [(c)] and [d]. A part that only disagrees with
        // the stretch so far, like b*? after a*, also stands alone.
        int flags = CombineFlags(plain.flags, parts[i]->flags);
        if (!(flags & kMessy)) {
            plain = {{plain.parts.data(), plain.parts.size() + 1}, flags};
            continue;
        }
        if (!plain.parts.empty()) stretches.push_back(plain);
        stretches.push_back({parts.subspan(i, 1), parts[i]->flags});
        // The empty stretch still points at the part after this one, so that it can grow from
        // there by adding to its size.
        plain = {parts.subspan(i + 1, 0), 0};
    }
    if (!plain.parts.empty()) stretches.push_back(plain);
    return stretches;
}

// Like NfaBuilder, it works backwards: `next` is where the NFA goes on after the node.
class TreeBuilder {
public:
    TreeBuilder(RegexProgram& program, CompileState& state)
        : program_(program), state_(state), nfa_(program.nfa, state) {}

    SubexprNode* build(const RegexExpr* expr, StateNumber next) {
        // The error also ends the recursion: the whole expression becomes a single plain node
        // below.
        if (KobMachineStackIsLow()) state_.fail(REG_ETOOBIG);
        if (state_.error || !(expr->flags & kNeedsDissection)) {
            return NewNode({Op::Plain, expr->flags, {nfa_.add(expr, next), next}});
        }
        switch (expr->kind) {
            case RegexExpr::Kind::Capture: return BuildCapture(expr, next);
            case RegexExpr::Kind::Backref: return BuildBackref(expr, {}, expr->flags, next);
            case RegexExpr::Kind::Repeat: return BuildRepeat(expr, next);
            case RegexExpr::Kind::Alternation: return BuildAlternation(expr, next);
            default: return BuildSequence(expr->parts, next);
        }
    }

private:
    SubexprNode* NewNode(SubexprNode node) {
        // Children are made before their parent, so their ranges are final here. In ((a)(b)) the
        // inner nodes give 2 to 3, and the outer capture widens that to 1 to 3.
        if (node.op == Op::Capture) node.firstGroup = node.lastGroup = node.subno;
        for (const SubexprNode* child : {node.left, node.right}) {
            if (!child) continue;
            node.firstGroup = std::min(node.firstGroup, child->firstGroup);
            node.lastGroup = std::max(node.lastGroup, child->lastGroup);
        }
        // The program owns every node, even one that no parent refers to, and the pointers stay
        // good while the vector grows.
        return program_.nodes.emplace_back(new SubexprNode(std::move(node))).get();
    }

    SubexprNode* Concatenate(SubexprNode* left, SubexprNode* right, int flags) {
        // The right side must have been built first, with the left side leading to its beginning.
        Fragment both = {left->fragment.begin, right->fragment.end};
        // Without a capture or back-reference inside, the two sides merge. In (a)b*c*? the
        // stretches b* and c*? become one plain node.
        if (!(flags & kNeedsDissection)) return NewNode({Op::Plain, flags, both});
        return NewNode({Op::Concatenation, flags, both, left, right});
    }

    SubexprNode* BuildCapture(const RegexExpr* capture, StateNumber next) {
        SubexprNode* body = build(capture->parts[0], next);
        return NewNode({Op::Capture, capture->flags, body->fragment, body, nullptr, capture->value});
    }

    SubexprNode* BuildBackref(const RegexExpr* backref, Quantifier times, int flags, StateNumber next) {
        Fragment copies = {nfa_.repeat(backref, times.min, times.max, next), next};
        return NewNode({Op::Backref, flags, copies, nullptr, nullptr, backref->value, times.min, times.max});
    }

    SubexprNode* BuildRepeat(const RegexExpr* repeat, StateNumber next) {
        const RegexExpr* atom = repeat->parts[0];
        auto [min, max, preference] = repeat->quantifier;
        // This comes before the test for {1,1} so that the node keeps the flags of the repeat. A
        // \1{2,3} is one node with its counts, not an iteration.
        if (atom->kind == RegexExpr::Kind::Backref) return BuildBackref(atom, repeat->quantifier, repeat->flags, next);
        if (min == 1 && max == 1) return build(atom, next);
        // With a minimum of 0 there may be no last repetition to split off. The body gets states
        // of its own that end in the final state, apart from those of the whole repeat.
        if (min == 0 || (atom->flags & BACKREF)) {
            SubexprNode* body = build(atom, Nfa::kFinal);
            return NewNode({Op::Iteration, repeat->flags, {nfa_.add(repeat, next), next}, body, nullptr, 0, min, max});
        }

        // Only the last repetition captures, so the earlier ones need not be told apart.
        SubexprNode* last = build(atom, next);
        StateNumber middle = last->fragment.begin;
        // For (a){2,4} this is one to three times a, leading into the last (a). The absence of a
        // limit must stay as it is, not be counted down.
        Fragment earlier = {nfa_.repeat(atom, min - 1, max == kNoLimit ? max : max - 1, middle), middle};
        return Concatenate(NewNode({Op::Plain, repeat->flags & kPreferenceFlags, earlier}), last, repeat->flags);
    }

    SubexprNode* BuildAlternation(const RegexExpr* alternation, StateNumber next) {
        // The branches form a chain: for (a)|b|c the first node has (a) on its left and the node
        // for b|c on its right. The last node needs no choice, so it begins where its branch does.
        SubexprNode* later = nullptr;
        for (auto part = alternation->parts.rbegin(); part != alternation->parts.rend(); ++part) {
            SubexprNode* branch = build(*part, next);
            StateNumber begin = branch->fragment.begin;
            if (later) begin = nfa_.addChoice(begin, later->fragment.begin);
            later = NewNode({Op::Alternation, alternation->flags, {begin, next}, branch, later});
        }
        return later;
    }

    SubexprNode* BuildStretch(const Stretch& stretch, StateNumber next) {
        // A stretch with a capture or back-reference has exactly one part, so the first is the
        // whole of it.
        if (stretch.flags & kNeedsDissection) return build(stretch.parts[0], next);
        return NewNode({Op::Plain, stretch.flags, {nfa_.addSequence(stretch.parts, next), next}});
    }

    // The quantifier of x{1,1}? has no say in how x is split from what follows, but does count for the whole.
    SubexprNode* BuildSequence(Parts parts, StateNumber next) {
        std::vector<Stretch> stretches = CutIntoStretches(parts);
        SubexprNode* rest = BuildStretch(stretches.back(), next);
        rest->flags = stretches.back().flags;
        // The tree leans to the right: (a)(b)(c) becomes (a) followed by the pair of (b) and (c).
        for (auto stretch = stretches.rbegin() + 1; stretch != stretches.rend(); ++stretch) {
            SubexprNode* first = BuildStretch(*stretch, rest->fragment.begin);
            rest = Concatenate(first, rest, CombineFlags(stretch->flags, rest->flags));
        }
        return rest;
    }

    RegexProgram& program_;
    CompileState& state_;
    NfaBuilder nfa_;
};

void BuildProgram(RegexSyntax syntax, RegexProgram& program, CompileState& state) {
    TreeBuilder builder(program, state);
    program.root = builder.build(syntax.root, Nfa::kFinal);
    // The order must be kept, since lookahead states refer to these by index.
    for (auto [body, positive] : syntax.lookaheads)
        program.lookaheads.push_back({builder.build(body, Nfa::kFinal), positive});
    program.nfa.colours.build(syntax, state);
    // The sets move last, because the colours are worked out from the syntax that holds them.
    program.nfa.sets = std::move(syntax.sets);
}

void PrepareForMatching(RegexProgram& program, CompileState& state) {
    NfaAnalysis analysis = AnalyzeNfa(program.nfa, program.root->fragment);
    if (!analysis.possible) state.note(REG_UIMPOSSIBLE);
    if (analysis.matchesEmpty) state.note(REG_UEMPTYMATCH);
    if (program.root->prefersShortest()) state.note(REG_USHORTEST);

    program.flags = state.flags;
    program.anchored = analysis.anchored;
    program.endsAtEnd = analysis.endsAtEnd;
    // Steps index this by state number, so the NFA must be complete by now. The DFA keeps
    // references into the program, which therefore must not move afterwards.
    program.workspace.visitedIn.resize(program.nfa.states.size());
    program.search =
        std::make_unique<Dfa>(program.nfa, program.workspace, program.root->fragment, Dfa::Mode::Searching);
    program.groups.resize(static_cast<size_t>(state.groupCount) + 1);
}

bool AreValidFlags(int flags) {
    if ((flags & REG_LITERAL) && (flags & (REG_ARE | REG_FREE_SPACING | REG_NEWLINE))) return false;
    // Refuses REG_ARE_EXTRAS when it is set without the other bits of REG_ARE.
    return (flags & REG_ARE) != REG_ARE_EXTRAS;
}

}  // namespace

int KobReComp(regex_t* re, const Kob_UniChar* pattern, size_t length, int compileFlags) {
    // A refusal here leaves `re` untouched, while any later failure leaves it cleared.
    if (!re || !pattern || !AreValidFlags(compileFlags)) return REG_INVARG;
    *re = {};
    CompileState state = {compileFlags};
    auto program = std::make_unique<RegexProgram>();
    RegexSyntax syntax = ParseRegex({pattern, length}, state);
    if (!state.error) BuildProgram(std::move(syntax), *program, state);
    if (state.error) return state.error;

    PrepareForMatching(*program, state);
    if (state.has(REG_DUMP)) DumpRegexProgram(*program);
    *re = {REGEX_TAG, state.infoFlags, state.groupCount, program.release()};
    return REG_OKAY;
}

void KobReFree(regex_t* re) {
    // The struct is emptied before the program is deleted, so no pointer to it stays behind.
    if (re && re->validTag == REGEX_TAG) delete std::exchange(*re, {}).compiledData;
}

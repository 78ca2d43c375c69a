// Building the NFA, and finding out what it can match at all.
//
// Empty moves and constraints stay in it. The DFA resolves them as it goes, when it knows the characters on both sides
// of a position, so the automaton is no larger than the pattern with its bounds written out.

#include "regex/kobRegexNfa.h"

#include "base/kobCommon.h"
#include "base/kobMachineStack.h"

namespace {

// Parts that add no state still take time, and nested bounds multiply them.
constexpr size_t kMaxBuildSteps = 20 * kMaxNfaStates;

// A set of pairs of contexts: the one behind a position, and the one ahead of it.
using Surroundings = uint32_t;

// Each context behind has a row of kContextCount bits, which begins at bit behind * kContextCount
// and holds the contexts ahead. Intersecting two such values leaves just the pairs that both
// allow.
constexpr Surroundings Between(ContextMask behind, ContextMask ahead) {
    Surroundings pairs = 0;
    for (int context = 0; context < kContextCount; context++) {
        if (behind & MaskOf(context)) pairs |= Surroundings{ahead} << context * kContextCount;
    }
    return pairs;
}

// Folds the rows onto one another and so forgets what was behind. The result is zero only when
// there was no pair at all.
constexpr ContextMask ContextsAhead(Surroundings pairs) {
    ContextMask ahead = 0;
    for (; pairs; pairs >>= kContextCount) ahead |= pairs & kAnyContext;
    return ahead;
}

// Follows every path of a fragment, keeping track of the surroundings in which each state can be reached.
class Explorer {
public:
    // setContexts_ follows the order of nfa.sets, because Leave looks it up by the operand of a
    // Char state.
    Explorer(const Nfa& nfa, Fragment fragment) : nfa_(nfa), fragment_(fragment) {
        for (const CharVector& set : nfa.sets) setContexts_.push_back(nfa.colours.contextsIn(set));
        for (size_t colour = 0; colour < nfa.colours.size(); colour++)
            existing_ |= MaskOf(nfa.colours.contextOf(static_cast<Colour>(colour)));
    }

    bool reachesEnd(ContextMask before, bool withoutMoving) { return ContextsAhead(Explore(before, withoutMoving)); }

    // Whether every way to the end has an edge ahead of it: the end of the text.
    bool endsOnlyAtEdge() { return !(ContextsAhead(Explore(kAnyContext, false)) & kAnyChar); }

private:
    // Runs until no state gains a pair. Pairs are only ever added, and a state can have just so
    // many, so loops in the NFA come to an end.
    Surroundings Explore(ContextMask before, bool withoutMoving) {
        reached_.assign(nfa_.states.size(), 0);
        Reach(fragment_.begin, Between(before & existing_, existing_));
        while (!pending_.empty()) {
            StateNumber state = pending_.back();
            pending_.pop_back();
            Leave(nfa_.states[state], reached_[state], withoutMoving);
        }
        return reached_[fragment_.end];
    }

    // A path stops here when it brings no pairs or only known ones, which is how an unsatisfiable
    // constraint blocks it. A known state that gains pairs is queued again, since its successors
    // must see them too.
    void Reach(StateNumber state, Surroundings pairs) {
        if (!(pairs & ~reached_[state])) return;
        reached_[state] |= pairs;
        // The end is not left, even where the NFA goes on behind it.
        if (state != fragment_.end) pending_.push_back(state);
    }

    void Leave(const NfaState& state, Surroundings pairs, bool withoutMoving) {
        using enum NfaState::Kind;
        // Otherwise a lookahead is passed as if it held, as its body is not examined here.
        if (withoutMoving && (state.kind == Char || state.kind == Lookahead)) return;
        // The character that was ahead is now behind, and any existing context may follow. If the
        // set has only word characters, a WordStart right after it keeps no pair.
        if (state.kind == Char) pairs = Between(ContextsAhead(pairs) & setContexts_[state.operand], existing_);
        if (state.kind == Constraint) pairs &= Between(state.behind, state.ahead);
        if (state.kind == Split) Reach(state.operand, pairs);
        Reach(state.next, pairs);
    }

    const Nfa& nfa_;
    Fragment fragment_;
    ContextMask existing_ = 0;
    std::vector<ContextMask> setContexts_;
    std::vector<Surroundings> reached_;
    std::vector<StateNumber> pending_;
};

}  // namespace

// Past the limit a state is still added, so that the number returned is a valid index for callers
// such as repeat.
StateNumber NfaBuilder::NewState(NfaState state) {
    if (nfa_.states.size() >= kMaxNfaStates) state_.fail(REG_ETOOBIG);
    nfa_.states.push_back(state);
    return SizeOf(nfa_.states) - 1;
}

StateNumber NfaBuilder::add(const RegexExpr* expr, StateNumber next) {
    using Kind = RegexExpr::Kind;
    // An empty group under three nested {255} bounds asks for 255 * 255 * 255 calls, about 16.6
    // million, and is stopped at 4 million without having added a state.
    if (++steps_ > kMaxBuildSteps || KobMachineStackIsLow()) state_.fail(REG_ETOOBIG);
    if (state_.error) return next;
    switch (expr->kind) {
        case Kind::Set: return NewState({NfaState::Kind::Char, next, expr->value});
        case Kind::Lookahead: return NewState({NfaState::Kind::Lookahead, next, expr->value});
        case Kind::Constraint: return AddConstraint(static_cast<Constraint>(expr->value), next);
        case Kind::Alternation: return AddAlternation(expr->parts, next);
        case Kind::Repeat: return repeat(expr->parts[0], expr->quantifier.min, expr->quantifier.max, next);
        // Sequence, Capture and Backref come here. A capture leaves no mark in the NFA, and the
        // one part of a back-reference is the body of its group.
        default: return addSequence(expr->parts, next);
    }
}

// The last part goes first, as each needs to know the entry of the one after it. An empty sequence
// is entered at `next` itself.
StateNumber NfaBuilder::addSequence(std::span<const RegexExpr* const> parts, StateNumber next) {
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) next = add(*part, next);
    return next;
}

StateNumber NfaBuilder::addChoice(StateNumber first, StateNumber second) {
    return NewState({NfaState::Kind::Split, first, second});
}

// There must be at least one branch. All of them go on at the same `next`, and a|b|c takes two
// Splits.
StateNumber NfaBuilder::AddAlternation(std::span<const RegexExpr* const> branches, StateNumber next) {
    StateNumber entry = add(branches[0], next);
    for (const RegexExpr* branch : branches.subspan(1)) entry = addChoice(entry, add(branch, next));
    return entry;
}

// Optional copies are nested, x(x(x)?)?, so that only one of them is alive at a time.
StateNumber NfaBuilder::repeat(const RegexExpr* atom, int min, int max, StateNumber next) {
    StateNumber entry = next;
    if (max == kNoLimit) {
        // The body has to lead back to the Split, so the Split comes first, with `next` in place
        // of the body's entry until that is known.
        StateNumber loop = addChoice(next, next);
        StateNumber body = add(atom, loop);
        nfa_.states[loop].operand = body;
        // With a minimum, the body of the loop counts as one required copy: x{3,} enters at the
        // body and gets two more in front. x* enters at the Split, and may skip the body.
        entry = min-- > 0 ? body : loop;
    } else {
        // x{2,4} gets two optional copies here, each with a Split that can go straight to `next`,
        // and two required ones below.
        for (int copies = max; copies > min; copies--) entry = addChoice(add(atom, entry), next);
    }
    for (; min > 0; min--) entry = add(atom, entry);
    return entry;
}

StateNumber NfaBuilder::AddTest(int behind, int ahead, StateNumber next) {
    nfa_.hasConstraints = true;
    return NewState(
        {NfaState::Kind::Constraint, next, 0, static_cast<ContextMask>(behind), static_cast<ContextMask>(ahead)});
}

StateNumber NfaBuilder::AddConstraint(Constraint constraint, StateNumber next) {
    constexpr int kWord = MaskOf(kWordChar);
    // The edges and the newline count as no word, so a word at the start of the text has a
    // WordStart before it.
    constexpr int kNoWord = kAnyContext & ~kWord;
    int endOfLine = state_.has(REG_LINE_ANCHOR) ? MaskOf(kLineEdge, kNewline) : MaskOf(kLineEdge);
    switch (constraint) {
        case Constraint::LineStart: return AddTest(endOfLine, kAnyContext, next);
        case Constraint::LineEnd: return AddTest(kAnyContext, endOfLine, next);
        case Constraint::TextStart: return AddTest(kEdges, kAnyContext, next);
        case Constraint::TextEnd: return AddTest(kAnyContext, kEdges, next);
        case Constraint::WordStart: return AddTest(kNoWord, kWord, next);
        case Constraint::WordEnd: return AddTest(kWord, kNoWord, next);
        // One Constraint state passes every pairing of its two masks, so "a word on just one side"
        // takes two states and a Split.
        case Constraint::WordBoundary: return addChoice(AddTest(kNoWord, kWord, next), AddTest(kWord, kNoWord, next));
        default: return addChoice(AddTest(kWord, kWord, next), AddTest(kNoWord, kNoWord, next));
    }
}

// An unreachable end also makes `anchored` and `endsAtEnd` true when there are constraints, so
// `possible` has to be looked at first. Without constraints those two are false, with no
// exploring.
NfaAnalysis AnalyzeNfa(const Nfa& nfa, Fragment fragment) {
    Explorer explorer(nfa, fragment);
    return {.possible = explorer.reachesEnd(kAnyContext, false),
            .matchesEmpty = explorer.reachesEnd(kAnyContext, true),
            .anchored = nfa.hasConstraints && !explorer.reachesEnd(kAnyChar, false),
            .endsAtEnd = nfa.hasConstraints && explorer.endsOnlyAtEdge()};
}

// Gives each state its distance from the beginning, and gives up when two paths disagree: a|bc
// reaches its end after 1 and after 2 characters. An end that is never reached keeps its -1.
Kob_Size FixedLengthOf(const Nfa& nfa, Fragment fragment) {
    std::vector<Kob_Size> distance(nfa.states.size(), -1);
    std::vector<StateNumber> pending = {fragment.begin};
    distance[fragment.begin] = 0;
    auto reach = [&](StateNumber state, Kob_Size at) {
        // A state met again at the same distance is not queued again, so a loop that takes no
        // characters ends.
        if (distance[state] == at) return true;
        if (distance[state] >= 0) return false;
        distance[state] = at;
        pending.push_back(state);
        return true;
    };
    while (!pending.empty()) {
        StateNumber number = pending.back();
        pending.pop_back();
        if (number == fragment.end) continue;
        const NfaState& state = nfa.states[number];
        Kob_Size at = distance[number];
        bool same = true;
        switch (state.kind) {
            case NfaState::Kind::Char: same = reach(state.next, at + 1); break;
            case NfaState::Kind::Split: same = reach(state.next, at) && reach(state.operand, at); break;
            case NfaState::Kind::Constraint: same = reach(state.next, at); break;
            default: return -1;
        }
        if (!same) return -1;
    }
    return distance[fragment.end];
}

// Working out the transitions of a DFA, and keeping its cache within bounds.

#include "regex/kobRegexDfa.h"

#include <algorithm>

#include "base/kobCommon.h"

namespace {

// Moves from one set of NFA states to the next by the colour of a character, and caches each set
// along with the transitions that can be reused. Going forward, Follow walks the empty moves and
// collects the states after the character; going backward, CloseBackward does the walk and the
// lists of predecessors give the states before it. Both ways leave their result in `reached_`,
// which Intern turns into a cached set. `reached_` has to be complete before DropSetsIfFull runs,
// since that may free the set that the step started from.
constexpr Kob_Size kFewSets = 7;
// The limits are tested before a set is added, so the cache can exceed them by the newest set.
constexpr size_t kMaxBytesOfOneDfa = 1 << 20;
constexpr size_t kMaxBytesOfOnePattern = 8 << 20;

// Lists, for each state, the states whose moves lead into it.
void FindPredecessors(const Nfa& nfa, Predecessors& found) {
    size_t count = nfa.states.size();
    std::vector<std::pair<StateNumber, StateNumber>> empty, taking;  // {into, from}
    for (size_t from = 0; from < count; from++) {
        const NfaState& state = nfa.states[from];
        auto number = static_cast<StateNumber>(from);
        if (state.kind == NfaState::Kind::Final) continue;
        (state.kind == NfaState::Kind::Char ? taking : empty).emplace_back(state.next, number);
        // A split has two ways out, so it is listed under both states.
        if (state.kind == NfaState::Kind::Split) empty.emplace_back(state.operand, number);
    }
    auto index = [count](std::vector<std::pair<StateNumber, StateNumber>>& moves, std::vector<uint32_t>& first,
                         std::vector<StateNumber>& from) {
        std::sort(moves.begin(), moves.end());
        first.assign(count + 1, 0);
        // Sorting has put the sources of each state side by side. Counts go one slot further on,
        // so that the sums below give where each list starts: with three states and two moves,
        // both into state 1, `first` ends as 0, 0, 2, 2.
        for (auto [into, source] : moves) {
            first[static_cast<size_t>(into) + 1]++;
            from.push_back(source);
        }
        for (size_t state = 0; state < count; state++) first[state + 1] += first[state];
    };
    index(empty, found.firstEmpty, found.empty);
    index(taking, found.firstTaking, found.taking);
}

}  // namespace

Dfa::Dfa(const Nfa& nfa, DfaWorkspace& workspace, Fragment fragment, std::span<const StateNumber> marked)
    : Dfa(nfa, workspace, fragment, Mode::Backward) {
    marked_.assign(marked.begin(), marked.end());
    // All DFAs that share the workspace use one copy. Once made, `firstEmpty` has at least one
    // element, even when there are no moves.
    if (workspace.predecessors.firstEmpty.empty()) FindPredecessors(nfa, workspace.predecessors);
}

// What one forward step hands to Follow, and what Follow reports back through it.
struct Dfa::Step {
    uint64_t number;
    Context behind;
    Colour colour;
    Kob_Size position;
    bool matched = false;
    bool dependsOnPosition = false;
};

StateSet* Dfa::MakeStart(Context before) {
    reached_.clear();
    // A search starts with no states, because each of its steps adds the fragment's beginning.
    if (mode_ != Mode::Searching) reached_.push_back(mode_ == Mode::Anchored ? fragment_.begin : fragment_.end);
    // Dropping also clears `starts_`, so it must come before the new start is stored.
    DropSetsIfFull();
    return starts_[before] = Intern(before, false);
}

// A lookahead runs its own DFA in the middle of this. That has states of its own, and leaves `pending` as it was.
StateSet* Dfa::ComputeTransition(StateSet* from, Colour colour, Kob_Size position) {
    // A fresh number makes all earlier stamps in `visitedIn` stale, which saves clearing it for
    // each step.
    Step step = {++workspace_.stepCount, from->context, colour, position};
    std::vector<StateNumber>& pending = workspace_.pending;
    // Entries below this mark belong to a step that is still under way in another DFA, and must
    // not be popped here.
    size_t outer = pending.size();
    pending.insert(pending.end(), from->states.begin(), from->states.end());
    if (mode_ == Mode::Searching) pending.push_back(fragment_.begin);

    reached_.clear();
    while (pending.size() > outer) {
        StateNumber state = pending.back();
        pending.pop_back();
        if (std::exchange(workspace_.visitedIn[state], step.number) != step.number) Follow(state, step);
    }
    // Several states can lead to the same one, and the order depends on the walk. Sorted and
    // without repeats, equal sets get equal keys.
    std::sort(reached_.begin(), reached_.end());
    reached_.erase(std::unique(reached_.begin(), reached_.end()), reached_.end());

    bool dropped = DropSetsIfFull();
    StateSet* to = Intern(nfa_.colours.contextOf(colour), step.matched);
    // After a drop `from` no longer exists and must not be written to. A step that asked a
    // lookahead is not cached either, as the answer may differ at another position.
    if (!dropped && !step.dependsOnPosition) from->outs()[colour] = to;
    return to;
}

// The set before the character is made of the states that take it into the closure of the set after it.
StateSet* Dfa::ComputeBackward(StateSet* from, Colour colour, uint64_t& marks) {
    CloseBackward(from, nfa_.colours.contextOf(colour));
    marks = 0;
    for (size_t i = 0; i < marked_.size(); i++) {
        // The walk just done stamped the states that it closed, so this must be read before
        // another step begins. Bit i stands for `marked_[i]`: if the first and third lead to the
        // end, the marks are 5.
        if (workspace_.visitedIn[marked_[i]] == workspace_.stepCount) marks |= uint64_t{1} << i;
    }

    reached_.clear();
    const Predecessors& predecessors = workspace_.predecessors;
    Kob_UniChar sample = nfa_.colours.sampleOf(colour);
    // No state can take an edge, so the set before it is empty, but the marks above still count.
    for (StateNumber state : colour < ColourMap::kFirstRealColour ? std::span<StateNumber>() : closed_) {
        for (uint32_t i = predecessors.firstTaking[state]; i < predecessors.firstTaking[state + 1]; i++) {
            StateNumber taker = predecessors.taking[i];
            // Moves out of the fragment's end lie outside the fragment.
            if (taker != fragment_.end && nfa_.sets[nfa_.states[taker].operand].contains(sample))
                reached_.push_back(taker);
        }
    }
    std::sort(reached_.begin(), reached_.end());
    reached_.erase(std::unique(reached_.begin(), reached_.end()), reached_.end());

    bool dropped = DropSetsIfFull();
    StateSet* to = Intern(nfa_.colours.contextOf(colour), false);
    if (!dropped) {
        // Both are stored together, because stepBack reads the marks whenever it finds the pointer
        // set.
        from->outs()[colour] = to;
        MarksOf(from)[colour] = marks;
    }
    return to;
}

// Leaves in `closed_`, stamped with the step's number, the states whose empty moves lead into the set at a position
// between a character of context `behind` and one of the set's own context. Paths stop at the fragment's end, so it
// is where they end and never a state that they pass.
void Dfa::CloseBackward(StateSet* from, Context behind) {
    uint64_t number = ++workspace_.stepCount;
    const Predecessors& predecessors = workspace_.predecessors;
    std::vector<StateNumber>& pending = workspace_.pending;
    size_t outer = pending.size();
    pending.insert(pending.end(), from->states.begin(), from->states.end());
    closed_.clear();
    while (pending.size() > outer) {
        StateNumber state = pending.back();
        pending.pop_back();
        if (std::exchange(workspace_.visitedIn[state], number) == number) continue;
        closed_.push_back(state);
        for (uint32_t i = predecessors.firstEmpty[state]; i < predecessors.firstEmpty[state + 1]; i++) {
            StateNumber mover = predecessors.empty[i];
            const NfaState& move = nfa_.states[mover];
            // A constraint looks at the character before the position and the one after it; the
            // latter gave `from` its context.
            bool passes = move.kind == NfaState::Kind::Split ||
                          (move.kind == NfaState::Kind::Constraint && (move.behind & MaskOf(behind)) &&
                           (move.ahead & MaskOf(from->context)));
            if (passes && mover != fragment_.end) pending.push_back(mover);
        }
    }
}

void Dfa::Follow(StateNumber number, Step& step) {
    // This test comes first so that the walk never goes on into the states after the fragment.
    if (number == fragment_.end) {
        step.matched = true;
        return;
    }
    const NfaState& state = nfa_.states[number];
    bool passes = true;
    switch (state.kind) {
        case NfaState::Kind::Char:
            // An edge is no character: such a step can report a match, but leads to no further
            // states.
            if (step.colour < ColourMap::kFirstRealColour) return;
            if (nfa_.sets[state.operand].contains(nfa_.colours.sampleOf(step.colour))) reached_.push_back(state.next);
            return;
        // One branch is pushed here and the other at the end, since `passes` is still true.
        case NfaState::Kind::Split: workspace_.pending.push_back(state.operand); break;
        case NfaState::Kind::Constraint:
            passes =
                (state.behind & MaskOf(step.behind)) && (state.ahead & MaskOf(nfa_.colours.contextOf(step.colour)));
            break;
        case NfaState::Kind::Lookahead:
            // Set whatever the answer is, as a failure depends on the position just as much.
            step.dependsOnPosition = true;
            passes = workspace_.checkLookahead(workspace_.matcher, state.operand, step.position);
            break;
        case NfaState::Kind::Final: return;
    }
    if (passes) workspace_.pending.push_back(state.next);
}

// The set of the states in `reached_`. Its list of them is the start of its own key in the table.
StateSet* Dfa::Intern(Context context, bool holdsPost) {
    // When nothing looks at contexts, sets that differ only in them are merged.
    if (!nfa_.hasConstraints) context = kOtherChar;
    size_t count = reached_.size();
    // The last element of the key packs the context and the outcome: kWordChar after a match gives
    // 3 * 2 + 1 = 7.
    reached_.push_back(context << 1 | holdsPost);
    std::string_view key(reinterpret_cast<const char*>(reached_.data()), reached_.size() * sizeof(StateNumber));
    auto [entry, isNew] = sets_.insertEntry(key);
    HeapBlock<StateSet>& set = sets_.ValueOf(entry);
    if (!isNew) return set.get();

    int flags = holdsPost ? SET_HOLDS_POST : 0;
    // An empty set is the end for an anchored or backward DFA, but a search can still begin a
    // match at the next step.
    if (count == 0) flags |= mode_ == Mode::Searching ? SET_NO_PROGRESS : SET_DEAD;
    std::span states(reinterpret_cast<const StateNumber*>(sets_.KeyOf(entry).data()), count);
    // NOLINTNEXTLINE(bugprone-sizeof-expression): the record is followed by a pointer for each colour
    size_t perColour = sizeof(StateSet*) + (mode_ == Mode::Backward ? sizeof(uint64_t) : 0);
    // With 10 colours and 8-byte pointers, 80 bytes follow the record, or 160 in a backward DFA.
    size_t size = sizeof(StateSet) + nfa_.colours.size() * perColour;
    set.reset(new (Kob_Alloc(size)) StateSet{states, context, static_cast<uint8_t>(flags)});
    // Null means not worked out yet. The marks need no initial value, since they are read only
    // once the pointer is set.
    std::fill_n(set->outs(), nfa_.colours.size(), nullptr);

    size += sizeof(Kob_HashEntry) + key.size();
    cachedBytes_ += size;
    workspace_.cachedBytes += size;
    return set.get();
}

// When this returns true, every StateSet pointer of this DFA is dangling. With fewer than
// `kFewSets` sets nothing is dropped, even above the limits.
bool Dfa::DropSetsIfFull() {
    bool full =
        workspace_.fewSets || cachedBytes_ > kMaxBytesOfOneDfa || workspace_.cachedBytes > kMaxBytesOfOnePattern;
    if (!full || sets_.size() < kFewSets) return false;
    sets_.clear();
    std::fill_n(starts_, kContextCount, nullptr);
    // Only this DFA's share is given back; the others keep their sets.
    workspace_.cachedBytes -= std::exchange(cachedBytes_, 0);
    return true;
}

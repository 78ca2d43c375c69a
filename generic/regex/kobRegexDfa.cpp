// Working out the transitions of a DFA, and keeping its cache within bounds.

#include "regex/kobRegexDfa.h"

#include <algorithm>

#include "base/kobCommon.h"

namespace {

constexpr Kob_Size kFewSets = 7;
constexpr size_t kMaxBytesOfOneDfa = 1 << 20;
constexpr size_t kMaxBytesOfOnePattern = 8 << 20;

}  // namespace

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
    if (mode_ == Mode::Anchored) reached_.push_back(fragment_.begin);
    DropSetsIfFull();
    return starts_[before] = Intern(before, false);
}

// A lookahead runs its own DFA in the middle of this. That has states of its own, and leaves `pending` as it was.
StateSet* Dfa::ComputeTransition(StateSet* from, Colour colour, Kob_Size position) {
    Step step = {++workspace_.stepCount, from->context, colour, position};
    std::vector<StateNumber>& pending = workspace_.pending;
    size_t outer = pending.size();
    pending.insert(pending.end(), from->states.begin(), from->states.end());
    if (mode_ == Mode::Searching) pending.push_back(fragment_.begin);

    reached_.clear();
    while (pending.size() > outer) {
        StateNumber state = pending.back();
        pending.pop_back();
        if (std::exchange(workspace_.visitedIn[state], step.number) != step.number) Follow(state, step);
    }
    std::sort(reached_.begin(), reached_.end());
    reached_.erase(std::unique(reached_.begin(), reached_.end()), reached_.end());

    bool dropped = DropSetsIfFull();
    StateSet* to = Intern(nfa_.colours.contextOf(colour), step.matched);
    if (!dropped && !step.dependsOnPosition) from->outs()[colour] = to;
    return to;
}

void Dfa::Follow(StateNumber number, Step& step) {
    if (number == fragment_.end) {
        step.matched = true;
        return;
    }
    const NfaState& state = nfa_.states[number];
    bool passes = true;
    switch (state.kind) {
        case NfaState::Kind::Char:
            if (step.colour < ColourMap::kFirstRealColour) return;
            if (nfa_.sets[state.operand].contains(nfa_.colours.sampleOf(step.colour))) reached_.push_back(state.next);
            return;
        case NfaState::Kind::Split: workspace_.pending.push_back(state.operand); break;
        case NfaState::Kind::Constraint:
            passes =
                (state.behind & MaskOf(step.behind)) && (state.ahead & MaskOf(nfa_.colours.contextOf(step.colour)));
            break;
        case NfaState::Kind::Lookahead:
            step.dependsOnPosition = true;
            passes = workspace_.checkLookahead(workspace_.matcher, state.operand, step.position);
            break;
        case NfaState::Kind::Final: return;
    }
    if (passes) workspace_.pending.push_back(state.next);
}

// The set of the states in `reached_`. Its list of them is the start of its own key in the table.
StateSet* Dfa::Intern(Context context, bool holdsPost) {
    if (!nfa_.hasConstraints) context = kOtherChar;
    size_t count = reached_.size();
    reached_.push_back(context << 1 | holdsPost);
    std::string_view key(reinterpret_cast<const char*>(reached_.data()), reached_.size() * sizeof(StateNumber));
    auto [entry, isNew] = sets_.insertEntry(key);
    HeapBlock<StateSet>& set = sets_.ValueOf(entry);
    if (!isNew) return set.get();

    int flags = holdsPost ? SET_HOLDS_POST : 0;
    if (count == 0) flags |= mode_ == Mode::Searching ? SET_NO_PROGRESS : SET_DEAD;
    std::span states(reinterpret_cast<const StateNumber*>(sets_.KeyOf(entry).data()), count);
    // NOLINTNEXTLINE(bugprone-sizeof-expression): the record is followed by a pointer for each colour
    size_t size = sizeof(StateSet) + nfa_.colours.size() * sizeof(StateSet*);
    set.reset(new (Kob_Alloc(size)) StateSet{states, context, static_cast<uint8_t>(flags)});
    std::fill_n(set->outs(), nfa_.colours.size(), nullptr);

    size += sizeof(Kob_HashEntry) + key.size();
    cachedBytes_ += size;
    workspace_.cachedBytes += size;
    return set.get();
}

bool Dfa::DropSetsIfFull() {
    bool full =
        workspace_.fewSets || cachedBytes_ > kMaxBytesOfOneDfa || workspace_.cachedBytes > kMaxBytesOfOnePattern;
    if (!full || sets_.size() < kFewSets) return false;
    sets_.clear();
    std::fill_n(starts_, kContextCount, nullptr);
    workspace_.cachedBytes -= std::exchange(cachedBytes_, 0);
    return true;
}

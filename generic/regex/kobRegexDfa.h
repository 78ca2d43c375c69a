// A fragment of the NFA run as a DFA, which is built only as far as texts lead it.
//
// A state of the DFA is the set of NFA states that the last character has led to, with that character's context. Empty
// moves are followed at the next step, when constraints can see both sides; so it is the step *after* a match that
// reports it, and the end of the text is one more step, by the colour of an edge. The sets stay from match to match,
// and are all dropped when they take too much memory.
//
// A backward DFA reads a stretch of text from its end. Its sets hold the states that take the character after a
// position on a path to the fragment's end; each step also tells which of a few marked states lead to the end from
// that position, that is, from where the fragment's rest matches the text up to the end exactly.
#pragma once

#include "base/kobAlloc.h"
#include "base/kobCommon.h"
#include "base/kobHashTable.h"
#include "regex/kobRegexNfa.h"

enum StateSetFlag : uint8_t {
    SET_HOLDS_POST = 0x1,   // a match ends just before the character that led here
    SET_NO_PROGRESS = 0x2,  // in a search: no match that began before here is still possible
    SET_DEAD = 0x4,         // no further match is possible
};

// A transition for each colour follows the record; null until it has been worked out.
struct StateSet {
    std::span<const StateNumber> states;
    Context context;  // of the character that led here; in a backward DFA, of the one after the position
    uint8_t flags;

    StateSet** outs() { return reinterpret_cast<StateSet**>(this + 1); }
};

// Who leads into each state: by an empty move or a constraint, and by taking a character.
struct Predecessors {
    std::vector<uint32_t> firstEmpty;  // of state s, those from firstEmpty[s] to firstEmpty[s + 1]
    std::vector<StateNumber> empty;
    std::vector<uint32_t> firstTaking;
    std::vector<StateNumber> taking;
};

// What the DFAs of one pattern share.
struct DfaWorkspace {
    std::vector<uint64_t> visitedIn;  // for each NFA state, the last step that reached it
    uint64_t stepCount = 0;
    std::vector<StateNumber> pending;
    size_t cachedBytes = 0;
    bool fewSets = false;
    Predecessors predecessors;  // made for the first backward DFA

    // The running matcher's answer to whether a lookahead holds at a position.
    bool (*checkLookahead)(void* matcher, int lookahead, Kob_Size position) = nullptr;
    void* matcher = nullptr;
};

class Dfa {
public:
    // A searching DFA lets a match begin at every position.
    enum class Mode { Anchored, Searching, Backward };

    Dfa(const Nfa& nfa, DfaWorkspace& workspace, Fragment fragment, Mode mode = Mode::Anchored)
        : nfa_(nfa), workspace_(workspace), fragment_(fragment), mode_(mode), colourCount_(nfa.colours.size()) {}
    // A backward DFA, whose steps tell of each of the (at most 64) marked states whether it leads to the end.
    Dfa(const Nfa& nfa, DfaWorkspace& workspace, Fragment fragment, std::span<const StateNumber> marked);

    // Each of these may drop every set but the one that it answers.
    StateSet* start(Context before) { return starts_[before] ? starts_[before] : MakeStart(before); }
    StateSet* step(StateSet* from, Colour colour, Kob_Size position) {
        StateSet* to = from->outs()[colour];
        return to ? to : ComputeTransition(from, colour, position);
    }
    // Backward: from the set at the position after a character of `colour`, the set before it, with the marks of the
    // position after it. The caller keeps the number of colours at hand, since a store of marks might change it.
    KOB_INLINE StateSet* stepBack(StateSet* from, Colour colour, uint64_t& marks, size_t colourCount) {
        StateSet* to = from->outs()[colour];
        if (!to) [[unlikely]]
            return ComputeBackward(from, colour, marks);
        marks = reinterpret_cast<const uint64_t*>(from->outs() + colourCount)[colour];
        return to;
    }
    size_t colourCount() const { return colourCount_; }

private:
    struct Step;

    StateSet* MakeStart(Context before);
    StateSet* ComputeTransition(StateSet* from, Colour colour, Kob_Size position);
    StateSet* ComputeBackward(StateSet* from, Colour colour, uint64_t& marks);
    void CloseBackward(StateSet* from, Context behind);
    // In a backward DFA the marks of each transition follow its pointers.
    uint64_t* MarksOf(StateSet* set) { return reinterpret_cast<uint64_t*>(set->outs() + colourCount_); }
    void Follow(StateNumber number, Step& step);
    StateSet* Intern(Context context, bool holdsPost);
    bool DropSetsIfFull();

    const Nfa& nfa_;
    DfaWorkspace& workspace_;
    Fragment fragment_;
    Mode mode_;
    size_t colourCount_;
    StateSet* starts_[kContextCount] = {};
    HashTable<std::string_view, HeapBlock<StateSet>> sets_;  // by the bytes of their states, context and outcome
    size_t cachedBytes_ = 0;
    std::vector<StateNumber> reached_;
    std::vector<StateNumber> marked_;
    std::vector<StateNumber> closed_;
};

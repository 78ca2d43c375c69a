// A compiled pattern: its NFA, the tree by which a match is taken apart, and the DFAs built so far.
#pragma once

#include <algorithm>
#include <memory>

#include "base/kobCommon.h"
#include "regex/kobRegexDfa.h"

struct SubexprNode;

// A concatenation whose right part is a concatenation in turn, and so on: its left parts and the last right part.
struct ConcatenationRun {
    // A bit of a mark for each, and one for the whole run; the last bit is left unused, so that no marks have all.
    static constexpr size_t kMostParts = 62;
    static constexpr uint64_t kNoMarks = ~uint64_t{0};

    std::vector<SubexprNode*> lefts;
    std::vector<Kob_Size> fixedLengths;  // of each left part, -1 where its matches differ in length
    SubexprNode* last;
    // Its marks tell, of each position, from where the rest of the run after each left part matches up to the end,
    // and then whether the whole run does.
    std::unique_ptr<Dfa> backward;

    uint64_t wholeRun() const { return uint64_t{1} << lefts.size(); }
};

// The marks of a backward pass over a span, kept only where they change: most positions of a long span are passed by
// a set that loops on their characters, and have the marks of the position after them. Change k holds from its
// position down to the one after the next change's position, the last one down to the span's beginning.
class MarkChanges {
    // In two halves, so that a change takes 12 bytes.
    struct Change {
        Kob_Size position;
        uint32_t low;
        uint32_t high;

        uint64_t marks() const { return uint64_t{high} << 32 | low; }
    };

public:
    static constexpr Kob_Size kNone = -1;

    // Where the next change goes. The pass keeps it at hand, and hands it back when it is done.
    struct Cursor {
        Change* at;
        Change* limit;
    };

    // A short span keeps a mark for each position instead, which is cheaper to write and to read than changes that
    // come every few characters.
    static constexpr Kob_Size kMostDense = 256;

    Cursor restart(Kob_Size begin) {
        begin_ = begin;
        count_ = 0;
        dense_ = false;
        return {room_.data(), room_.data() + room_.size()};
    }
    // The marks of each position from `begin` to `end`, at most kMostDense apart, to be written from index 0 up.
    uint64_t* restartDense(Kob_Size begin, Kob_Size end) {
        begin_ = begin;
        dense_ = true;
        perPosition_.resize(static_cast<size_t>(end - begin) + 1);
        return perPosition_.data();
    }
    bool dense() const { return dense_; }
    uint64_t at(Kob_Size position) const { return perPosition_[static_cast<size_t>(position - begin_)]; }
    // From `position` down, until the next note. Notes come from the span's end down, each with other marks.
    KOB_INLINE void note(Cursor& cursor, Kob_Size position, uint64_t marks) {
        if (cursor.at == cursor.limit) [[unlikely]]
            Grow(cursor);
        *cursor.at++ = {position, static_cast<uint32_t>(marks), static_cast<uint32_t>(marks >> 32)};
    }
    void finish(Cursor cursor) { count_ = static_cast<size_t>(cursor.at - room_.data()); }

    // The highest position from `low` to `high` that has all of the marks, or kNone; and whether it is the only one.
    Kob_Size highestWith(uint64_t marks, Kob_Size low, Kob_Size high, bool* only = nullptr) const {
        if (dense_) {
            for (Kob_Size at = high; at >= low; at--) {
                if ((this->at(at) & marks) != marks) continue;
                if (only) *only = at == low || lowestWith(marks, low, at - 1) == kNone;
                return at;
            }
            return kNone;
        }
        for (size_t k = ChangeAt(high); k < count_ && room_[k].position >= low; k++) {
            if ((room_[k].marks() & marks) != marks) continue;
            Kob_Size highest = std::min(room_[k].position, high);
            if (only) {
                *only = highest == std::max(LowestOf(k), low) &&
                        (highest == low || lowestWith(marks, low, highest - 1) == kNone);
            }
            return highest;
        }
        return kNone;
    }
    // The lowest such position; `low` is at most `high`.
    Kob_Size lowestWith(uint64_t marks, Kob_Size low, Kob_Size high) const {
        if (dense_) {
            for (Kob_Size at = low; at <= high; at++) {
                if ((this->at(at) & marks) == marks) return at;
            }
            return kNone;
        }
        for (size_t k = ChangeAt(low) + 1; k-- > 0 && LowestOf(k) <= high;) {
            if ((room_[k].marks() & marks) == marks) return std::max(LowestOf(k), low);
        }
        return kNone;
    }

private:
    KOB_NOINLINE void Grow(Cursor& cursor) {
        auto used = static_cast<size_t>(cursor.at - room_.data());
        room_.resize(std::max<size_t>(16, 2 * room_.size()));
        cursor = {room_.data() + used, room_.data() + room_.size()};
    }

    // The change that holds at a position of the span. Most questions are of the end of the span.
    size_t ChangeAt(Kob_Size position) const {
        if (position >= room_[0].position) return 0;
        auto after = std::partition_point(room_.begin(), room_.begin() + static_cast<ptrdiff_t>(count_),
                                          [=](const Change& change) { return change.position >= position; });
        return static_cast<size_t>(after - room_.begin()) - 1;
    }
    Kob_Size LowestOf(size_t k) const { return k + 1 < count_ ? room_[k + 1].position + 1 : begin_; }

    Kob_Size begin_ = 0;
    std::vector<Change> room_;  // the first `count_` are the changes, by falling position
    size_t count_ = 0;
    bool dense_ = false;
    std::vector<uint64_t> perPosition_;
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
    MarkChanges marks;                // of the positions of a span, what a backward DFA told of them
};

// Shows the tree and the NFA on standard output.
void DumpRegexProgram(const RegexProgram& program);

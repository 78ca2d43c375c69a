// The matcher. Nothing backtracks over the NFA: a search finds where a match can first end and how early it may have
// begun, the pattern's own DFA pins it down, and only then, if groups are wanted, is it dissected along the tree.
//
// A DFA takes a back-reference for any text that its group could match. So with back-references a match is only a
// candidate until its dissection has succeeded, and the next candidate is tried when that fails.

#include <algorithm>

#include "base/kobUnicode.h"
#include "regex/kobRegexScanner.h"

namespace {

constexpr Kob_RegExpIndices kUnset = {-1, -1};

// A frame of the program's stack of positions. Frames further up may move it, so it is reached by index.
class PositionFrame {
public:
    explicit PositionFrame(std::vector<Kob_Size>& stack) : stack_(stack), base_(stack.size()) {}
    ~PositionFrame() { truncate(0); }

    Kob_Size size() const { return static_cast<Kob_Size>(stack_.size() - base_); }
    Kob_Size operator[](Kob_Size index) const { return stack_[base_ + static_cast<size_t>(index)]; }
    Kob_Size back() const { return stack_.back(); }
    void push(Kob_Size position) { stack_.push_back(position); }
    // Only ever shrinks, which is cheaper than a resize that might grow.
    void truncate(Kob_Size count) {
        stack_.erase(stack_.begin() + static_cast<ptrdiff_t>(base_ + count), stack_.end());
    }

private:
    std::vector<Kob_Size>& stack_;
    size_t base_;
};

// An iteration being cut into pieces. Piece k runs from cuts[k - 1] to cuts[k].
struct Pieces {
    PositionFrame cuts;
    Kob_Size end;
    Kob_Size fewest;
    Kob_Size most;
    Kob_Size verified = 0;

    Kob_Size count() const { return cuts.size() - 1; }
    // Only when the pieces that are still needed could not otherwise be found.
    bool mayBeEmpty(Kob_Size piece, Kob_Size start) const { return piece < fewest && fewest - piece >= end - start; }

    // Takes the last piece back, and answers where it ended.
    Kob_Size undo() {
        Kob_Size last = cuts.back();
        cuts.truncate(count());
        verified = std::min(verified, count());
        return last;
    }
};

template <class Char>
class Matcher {
public:
    Matcher(RegexProgram& program, std::span<const Char> text, int execFlags)
        : program_(program), scanner_(program, text, execFlags) {}

    // Leaves at least the first `wanted` ranges in the program's groups.
    RegexCode run(size_t wanted) {
        wantedGroups_ = program_.root->flags & BACKREF ? program_.groups.size() : wanted;
        bool found = program_.endsAtEnd && CutsUpToEnd()                         ? MatchWholeUpToEnd()
                     : program_.anchored && !(program_.flags & REG_WANT_DETAILS) ? MatchAt(0)
                                                                                 : Find();
        return scanner_.error ? scanner_.error : found ? REG_OKAY : REG_NOMATCH;
    }

    Kob_RegExpIndices reachRange() const { return {reach_.value_or(scanner_.cold), scanner_.length}; }

private:
    using Op = SubexprNode::Op;

    // Without back-references, one of the first search's beginnings is sure to match.
    bool Find() {
        for (Kob_Size from = 0; from <= scanner_.length && !scanner_.error;) {
            Kob_Size close = scanner_.search(from);
            if (close == kNoMatch) return false;
            if (wantedGroups_ == 0) return true;
            if (close == scanner_.length && CutsUpToEnd()) return MatchUpToEnd(scanner_.cold);
            for (Kob_Size begin = scanner_.cold; begin <= close && !scanner_.error; begin++) {
                scanner_.hitEnd = false;
                bool found = MatchAt(begin);
                if (scanner_.hitEnd && !reach_) reach_ = begin;
                if (found) return true;
            }
            from = close + 1;
        }
        return false;
    }

    // When the first match to be complete ends at the end of the text, every match does, and where the pattern can end
    // nowhere else no search need find that out. So where the root is a run that is cut anyway, the pass backwards
    // that cuts it finds the match's beginning too, and no DFA need find its end, even where the match can only begin
    // at the start.
    bool CutsUpToEnd() const {
        return IsCutInOneGo(program_.root) && static_cast<size_t>(program_.root->firstGroup) < wantedGroups_ &&
               !(program_.flags & REG_WANT_DETAILS);
    }

    // A match that can only begin at the start most often fails within a few characters of it, which a short walk
    // forwards finds out before the pass backwards would cross the whole text.
    bool MatchWholeUpToEnd() {
        constexpr Kob_Size kLookAhead = 256;
        if (program_.anchored &&
            scanner_.diesBefore(scanner_.dfaOf(program_.root), 0, std::min(scanner_.length, kLookAhead))) {
            return false;
        }
        return MatchUpToEnd(0);
    }

    bool MatchUpToEnd(Kob_Size from) {
        ConcatenationRun& run = scanner_.runOf(program_.root);
        Kob_Size end = scanner_.length;
        const MarkChanges& marks = MarkBack(run, from, end);
        Kob_Size begin = marks.lowestWith(run.wholeRun(), from, end);
        if (begin == MarkChanges::kNone) return false;
        std::fill_n(program_.groups.begin(), wantedGroups_, kUnset);
        program_.groups[0] = {begin, end};
        return CutRun(run, begin, end, marks);
    }

    bool MatchAt(Kob_Size begin) {
        SubexprNode* root = program_.root;
        Dfa& dfa = scanner_.dfaOf(root);
        if (root->prefersShortest() || wantedGroups_ == 0) {
            Kob_Size end = scanner_.shortestMatch(dfa, begin, begin, scanner_.length);
            while (end != kNoMatch && !Accept(begin, end))
                end = scanner_.shortestMatch(dfa, begin, end + 1, scanner_.length);
            return end != kNoMatch;
        }
        if (root->flags & BACKREF) {
            return TryEnds(root, begin, scanner_.length, [&](Kob_Size end, bool) { return Accept(begin, end); });
        }
        Kob_Size end = scanner_.longestMatch(dfa, begin, scanner_.length);
        return end != kNoMatch && Accept(begin, end);
    }

    bool Accept(Kob_Size begin, Kob_Size end) {
        std::fill_n(program_.groups.begin(), wantedGroups_, kUnset);
        program_.groups[0] = {begin, end};
        return DissectMatch(program_.root, begin, end);
    }

    // Offers each end of the node's matches from `begin`, in the order of its preference, until one is taken.
    template <class Taker>
    bool TryEnds(SubexprNode* node, Kob_Size begin, Kob_Size stop, Taker take) {
        PositionFrame runs(program_.positions);  // the first and the last end of each
        scanner_.forEachEnd(scanner_.dfaOf(node), begin, stop, [&](Kob_Size first, Kob_Size last) {
            runs.push(first);
            runs.push(last);
        });
        bool isOnly = runs.size() == 2 && runs[0] == runs[1];
        Kob_Size direction = node->prefersShortest() ? 1 : -1;
        for (Kob_Size i = direction > 0 ? 0 : runs.size() - 1; i >= 0 && i < runs.size(); i += 2 * direction) {
            for (Kob_Size end = runs[i]; end != runs[i + direction] + direction && !scanner_.error; end += direction) {
                if (take(end, isOnly)) return true;
            }
        }
        return false;
    }

    bool MatchesExactly(SubexprNode* node, Kob_Size begin, Kob_Size end) {
        return scanner_.longestMatch(scanner_.dfaOf(node), begin, end) == end;
    }

    // The node's DFA is known to match the span. Only a back-reference can make this fail. Most nodes hold no group
    // that is wanted, and are told apart here without a call.
    KOB_INLINE bool DissectMatch(SubexprNode* node, Kob_Size begin, Kob_Size end) {
        if (!(node->flags & BACKREF) && static_cast<size_t>(node->firstGroup) >= wantedGroups_) return true;
        return DissectNode(node, begin, end);
    }

    KOB_NOINLINE bool DissectNode(SubexprNode* node, Kob_Size begin, Kob_Size end) {
        if (KobMachineStackIsLow()) scanner_.error = REG_ETOOBIG;
        if (scanner_.error) return false;
        switch (node->op) {
            case Op::Capture: return DissectCapture(node, begin, end);
            case Op::Concatenation: return DissectConcatenation(node, begin, end);
            case Op::Alternation: return DissectAlternation(node, begin, end);
            case Op::Iteration: return DissectIteration(node, begin, end);
            case Op::Backref: return VerifyBackref(node, begin, end);
            default: return true;
        }
    }

    bool DissectCapture(SubexprNode* node, Kob_Size begin, Kob_Size end) {
        if (!DissectMatch(node->left, begin, end)) return false;
        program_.groups[node->subno] = {begin, end};
        return true;
    }

    bool IsCutInOneGo(const SubexprNode* node) const {
        return node->op == Op::Concatenation && !(node->flags & BACKREF) && program_.lookaheads.empty();
    }

    bool DissectConcatenation(SubexprNode* node, Kob_Size begin, Kob_Size end) {
        if (IsCutInOneGo(node)) return DissectRun(node, begin, end);
        return TryEnds(node->left, begin, end, [&](Kob_Size middle, bool isOnly) {
            if (!isOnly && !MatchesExactly(node->right, middle, end)) return false;
            if (DissectMatch(node->left, begin, middle) && DissectMatch(node->right, middle, end)) return true;
            for (int group = node->firstGroup; group <= node->lastGroup; group++) program_.groups[group] = kUnset;
            return false;
        });
    }

    // Without back-references the first cut that fits is the one, so a run of concatenations, whose right parts are
    // concatenations in turn, is cut in one go: one pass backwards over the span marks where each rest of the run
    // matches up to the end, and each left part in turn takes the end that it prefers among the marked ones.
    bool DissectRun(SubexprNode* node, Kob_Size begin, Kob_Size end) {
        ConcatenationRun& run = scanner_.runOf(node);
        return CutRun(run, begin, end, MarkBack(run, begin, end));
    }

    // The marks of the positions from `begin` to `end`.
    const MarkChanges& MarkBack(ConcatenationRun& run, Kob_Size begin, Kob_Size end) {
        scanner_.marksBack(*run.backward, begin, end, program_.marks);
        return program_.marks;
    }

    // The marks are read before any part is dissected, since a run inside one marks its own span in their place.
    bool CutRun(ConcatenationRun& run, Kob_Size begin, Kob_Size end, const MarkChanges& marks) {
        Kob_Size cuts[ConcatenationRun::kMostParts + 1];
        size_t count = run.lefts.size();
        cuts[0] = begin;
        for (size_t i = 0; i < count; i++) {
            // What follows a left part matches up to the end from its beginning, so one of a fixed length ends at the
            // only place it can, and so does any other that has only one marked place to end at.
            Kob_Size fixed = run.fixedLengths[i];
            if (fixed >= 0) {
                cuts[i + 1] = cuts[i] + fixed;
                if (cuts[i + 1] > end) return false;
                continue;
            }
            uint64_t rest = uint64_t{1} << i;
            if (marks.dense()) {
                // Over a short span the part's own DFA finds its end as soon.
                cuts[i + 1] =
                    PreferredEnd(run.lefts[i], cuts[i], end, [&](Kob_Size at) { return marks.at(at) & rest; });
                if (cuts[i + 1] == kNoMatch) return false;
                continue;
            }
            bool only = false;
            Kob_Size last = marks.highestWith(rest, cuts[i], end, &only);
            if (last == MarkChanges::kNone) return false;
            cuts[i + 1] = only ? last : PreferredEndAmong(run.lefts[i], cuts[i], last, marks, rest);
            if (cuts[i + 1] == kNoMatch) return false;
        }
        for (size_t i = 0; i < count; i++) {
            if (!DissectMatch(run.lefts[i], cuts[i], cuts[i + 1])) return false;
        }
        return DissectMatch(run.last, cuts[count], end);
    }

    // The end that the node prefers of its matches from `begin` up to `stop` that are `fit`.
    template <class Fit>
    Kob_Size PreferredEnd(SubexprNode* node, Kob_Size begin, Kob_Size stop, Fit fit) {
        Kob_Size found = kNoMatch;
        bool shortest = node->prefersShortest();
        scanner_.forEachEnd(scanner_.dfaOf(node), begin, stop, [&](Kob_Size first, Kob_Size last) {
            if (shortest && found != kNoMatch) return;
            for (Kob_Size at = shortest ? first : last; at >= first && at <= last; at += shortest ? 1 : -1) {
                if (fit(at)) {
                    found = at;
                    return;
                }
            }
        });
        return found;
    }

    // The same, of those that have the marks, which are told by where they change.
    Kob_Size PreferredEndAmong(SubexprNode* node, Kob_Size begin, Kob_Size stop, const MarkChanges& marks,
                               uint64_t fit) {
        Kob_Size found = kNoMatch;
        bool shortest = node->prefersShortest();
        scanner_.forEachEnd(scanner_.dfaOf(node), begin, stop, [&](Kob_Size first, Kob_Size last) {
            if (shortest && found != kNoMatch) return;
            Kob_Size at = shortest ? marks.lowestWith(fit, first, last) : marks.highestWith(fit, first, last);
            if (at != MarkChanges::kNone) found = at;
        });
        return found;
    }

    bool DissectAlternation(SubexprNode* node, Kob_Size begin, Kob_Size end) {
        for (; node; node = node->right) {
            if (MatchesExactly(node->left, begin, end) && DissectMatch(node->left, begin, end)) return true;
        }
        return false;
    }

    // A depth-first search over the ways to cut the span. `bound` limits the end of the next piece: from above when
    // the body is greedy, from below when it is not.
    bool DissectIteration(SubexprNode* node, Kob_Size begin, Kob_Size end) {
        if (node->min == 0 && begin == end) return true;
        Kob_Size fewest = std::max(node->min, 1);
        Kob_Size most = std::max(node->max == kNoLimit ? end - begin : std::min(end - begin, node->max), fewest);
        Pieces pieces = {PositionFrame(program_.positions), end, fewest, most};
        pieces.cuts.push(begin);

        SubexprNode* body = node->left;
        bool greedy = !body->prefersShortest();
        for (Kob_Size bound = greedy ? end : begin; !scanner_.error;) {
            Kob_Size cut = greedy ? LongestPiece(body, pieces, bound) : ShortestPiece(body, pieces, bound);
            if (cut != kNoMatch) {
                pieces.cuts.push(cut);
                bound = greedy ? end : cut;
                if (cut < end) continue;
                if (pieces.count() >= fewest && VerifyPieces(body, pieces)) return true;
            }
            if (pieces.count() == 0) break;
            bound = pieces.undo() + (greedy ? -1 : 1);
        }
        return false;
    }

    Kob_Size LongestPiece(SubexprNode* body, const Pieces& pieces, Kob_Size limit) {
        Kob_Size start = pieces.cuts.back();
        Kob_Size piece = pieces.count() + 1;
        if (limit < start) return kNoMatch;
        Kob_Size cut = scanner_.longestMatch(scanner_.dfaOf(body), start, limit);
        if (cut == pieces.end) return cut;
        return piece == pieces.most || (cut == start && !pieces.mayBeEmpty(piece, start)) ? kNoMatch : cut;
    }

    Kob_Size ShortestPiece(SubexprNode* body, const Pieces& pieces, Kob_Size minimum) {
        Kob_Size start = pieces.cuts.back();
        Kob_Size piece = pieces.count() + 1;
        if (minimum > pieces.end) return kNoMatch;
        if (minimum == start && start != pieces.end && !pieces.mayBeEmpty(piece, start)) minimum++;
        if (piece == pieces.most) minimum = pieces.end;
        return scanner_.shortestMatch(scanner_.dfaOf(body), start, minimum, pieces.end);
    }

    bool VerifyPieces(SubexprNode* body, Pieces& pieces) {
        for (; pieces.verified < pieces.count(); pieces.verified++) {
            if (!DissectMatch(body, pieces.cuts[pieces.verified], pieces.cuts[pieces.verified + 1])) return false;
        }
        return true;
    }

    bool VerifyBackref(const SubexprNode* node, Kob_Size begin, Kob_Size end) {
        auto [groupStart, groupEnd] = program_.groups[node->subno];
        Kob_Size size = groupEnd - groupStart;
        if (groupStart < 0) return false;
        if (size == 0) return begin == end;

        Kob_Size copies = (end - begin) / size;
        if ((end - begin) % size != 0 || copies < node->min || (node->max != kNoLimit && copies > node->max))
            return false;
        auto same = [nocase = program_.flags & REG_ICASE](Char a, Char b) {
            return nocase ? EqualNoCase(a, b) : a == b;
        };
        const Char* text = scanner_.text;
        for (; begin < end; begin += size) {
            if (!std::equal(text + groupStart, text + groupEnd, text + begin, same)) return false;
        }
        return true;
    }

    RegexProgram& program_;
    RegexScanner<Char> scanner_;
    size_t wantedGroups_ = 0;
    std::optional<Kob_Size> reach_;  // the first beginning from which a match ran into the end of the text
};

template <class Char>
int Execute(regex_t* re, std::span<const Char> text, RegexDetails* details, std::span<Kob_RegExpIndices> matches,
            int execFlags) {
    if (!re || !text.data() || re->validTag != REGEX_TAG || text.size() > kMaxTextLength) return REG_INVARG;
    RegexProgram& program = *re->compiledData;
    bool wantsDetails = program.flags & REG_WANT_DETAILS;
    if (wantsDetails && !details) return REG_INVARG;
    if (re->infoFlags & REG_UIMPOSSIBLE) return REG_NOMATCH;
    if (program.flags & REG_NOSUB) matches = {};

    size_t wanted = std::min(matches.size(), program.groups.size());
    Matcher<Char> matcher(program, text, execFlags);
    RegexCode code = matcher.run(wanted);
    if (wantsDetails) details->reachRange = matcher.reachRange();
    if (code == REG_OKAY)
        std::fill(std::copy_n(program.groups.begin(), wanted, matches.begin()), matches.end(), kUnset);
    return code;
}

}  // namespace

int KobReExec(regex_t* re, const Kob_UniChar* text, size_t length, RegexDetails* details, size_t nmatch,
              Kob_RegExpIndices matches[], int execFlags) {
    return Execute<Kob_UniChar>(re, {text, length}, details, {matches, nmatch}, execFlags);
}

int KobReExec(regex_t* re, const unsigned char* text, size_t length, RegexDetails* details, size_t nmatch,
              Kob_RegExpIndices matches[], int execFlags) {
    return Execute<unsigned char>(re, {text, length}, details, {matches, nmatch}, execFlags);
}

// The grammar of patterns, by recursive descent: an alternation of branches, each a sequence of quantified atoms.

#include "regex/kobRegexParser.h"

#include "base/kobCommon.h"
#include "base/kobHashTable.h"
#include "base/kobMachineStack.h"

namespace {

// Counted over the different sets of a pattern; a set that occurs again adds nothing.
constexpr size_t kMaxRanges = 4000000;

class RegexParser {
public:
    // The lexer's constructor reads the prefixes, so the flags in the state are settled before
    // parsing starts.
    RegexParser(std::span<const Kob_UniChar> pattern, CompileState& state) : state_(state), lexer_(pattern, state) {}

    // Works once, as it moves the syntax out. Tokens left over here mean a ")" that closes
    // nothing.
    RegexSyntax parse() {
        syntax_.root = ParseAlternation();
        if (!Sees(Token::End)) state_.fail(REG_EPAREN);
        return std::move(syntax_);
    }

private:
    using Token = RegexToken::Kind;
    using Kind = RegexExpr::Kind;

    bool Sees(Token kind) const { return lexer_.token().kind == kind; }

    // The pointer stays good while `owned` grows, because the vector holds pointers to the nodes.
    // Past the limit a node is still made, so callers need no null check.
    RegexExpr* Make(RegexExpr expr) {
        if (syntax_.owned.size() >= kMaxNfaStates) state_.fail(REG_ETOOBIG);
        return syntax_.owned.emplace_back(new RegexExpr(std::move(expr))).get();
    }

    // Parts must be added from left to right, as CombineFlags lets the first preference win.
    static void AddPart(RegexExpr* whole, const RegexExpr* part) {
        whole->parts.push_back(part);
        whole->flags = CombineFlags(whole->flags, part->flags);
    }

    const RegexExpr* ParseAlternation() {
        // Groups nest by recursion through here. After the error every token is End, so the open
        // calls return quickly.
        if (KobMachineStackIsLow()) state_.fail(REG_ETOOBIG);
        const RegexExpr* first = ParseBranch();
        if (!Sees(Token::Bar)) return first;

        // Starting from LONGER, an alternation prefers the longer match whatever its branches
        // want; a branch with SHORTER only adds MIXED, giving 1 | 4 = 5.
        RegexExpr* alternation = Make({Kind::Alternation, LONGER});
        AddPart(alternation, first);
        while (Sees(Token::Bar)) {
            lexer_.advance();
            AddPart(alternation, ParseBranch());
        }
        return alternation;
    }

    const RegexExpr* ParseBranch() {
        RegexExpr* branch = Make({Kind::Sequence});
        while (!AtEndOfBranch()) AddPart(branch, ParseItem());
        if (branch->parts.empty()) state_.note(REG_UUNSPEC);
        return branch;
    }

    // In the extended flavour a ")" that closes nothing is an ordinary character.
    bool AtEndOfBranch() const {
        if (Sees(Token::Close)) return depth_ > 0 || (state_.flags & REG_ARE) != REG_EXTENDED;
        return Sees(Token::End) || Sees(Token::Bar);
    }

    // Constraints and lookaheads return before a quantifier is looked for, and an atom takes only
    // one. A Quantifier token left over becomes the next item, which ParseAtom rejects with
    // REG_BADRPT.
    const RegexExpr* ParseItem() {
        if (Sees(Token::Constraint)) return ParseConstraint();
        if (Sees(Token::OpenLookahead)) return ParseLookahead();
        const RegexExpr* atom = ParseAtom();
        return Sees(Token::Quantifier) ? Quantify(atom, lexer_.takeQuantifier()) : atom;
    }

    const RegexExpr* Quantify(const RegexExpr* atom, Quantifier quantifier) {
        if (quantifier.max > 0) {
            // The quantifier's own preference comes before the atom's; without one, the atom's is
            // kept.
            return Make({Kind::Repeat, CombineFlags(quantifier.preference, atom->flags), 0, {atom}, quantifier});
        }
        // The group keeps its number but loses its body, so (a){0}\1 fails with REG_ESUBREG.
        if (atom->kind == Kind::Capture) groupBodies_[atom->value] = nullptr;
        return Make({Kind::Sequence});
    }

    const RegexExpr* ParseAtom() {
        switch (lexer_.token().kind) {
            case Token::Char: return ParseChar(lexer_.token().value);
            case Token::Set: return Make({Kind::Set, 0, NumberOf(lexer_.takeSet())});
            case Token::Backref: return ParseBackref(lexer_.token().value);
            case Token::OpenPlainGroup: return ParseParenthesized();
            case Token::OpenGroup: return inLookahead_ || state_.has(REG_NOSUB) ? ParseParenthesized() : ParseCapture();
            case Token::Close: state_.note(REG_UPBOTCH); return ParseChar(')');
            // Nothing is advanced here, but the error turns the token into End, which stops the
            // loop in ParseBranch.
            default: state_.fail(REG_BADRPT); return Make({Kind::Sequence});
        }
    }

    const RegexExpr* ParseChar(Kob_UniChar ch) {
        lexer_.advance();
        return Make({Kind::Set, 0, NumberOfChar(ch, state_.has(REG_ICASE))});
    }

    // A group has a body here only once it is closed, so (a\1) fails. The body node is then shared
    // with the capture, which is why nodes are owned by the list and not by their parents.
    const RegexExpr* ParseBackref(int group) {
        state_.note(REG_UBACKREF);
        const RegexExpr* body = inLookahead_ ? nullptr : groupBodies_.get(group);
        if (!body) state_.fail(REG_ESUBREG);
        lexer_.advance();
        return Make({Kind::Backref, BACKREF, group, {body}});
    }

    const RegexExpr* ParseParenthesized() {
        ScopedValue deeper(depth_, depth_ + 1);
        lexer_.advance();
        const RegexExpr* body = ParseAlternation();
        if (!Sees(Token::Close)) state_.fail(REG_EPAREN);
        lexer_.advance();
        return body;
    }

    const RegexExpr* ParseCapture() {
        // Taken before the body is parsed, so groups count by their opening parentheses: in ((a)b)
        // the inner one is group 2.
        int group = ++state_.groupCount;
        const RegexExpr* body = ParseParenthesized();
        groupBodies_[group] = body;
        return Make({Kind::Capture, body->flags | CAP, group, {body}});
    }

    const RegexExpr* ParseLookahead() {
        // Read now, because ParseParenthesized advances past the token.
        bool positive = lexer_.token().value;
        ScopedValue inside(inLookahead_, true);
        const RegexExpr* body = ParseParenthesized();
        // Stored after its body is parsed, so a nested lookahead has a lower number than the one
        // around it.
        syntax_.lookaheads.push_back({body, positive});
        return Make({Kind::Lookahead, 0, SizeOf(syntax_.lookaheads) - 1});
    }

    // Both comparisons rely on the order of the Constraint values: the line tests first, the word
    // tests last.
    const RegexExpr* ParseConstraint() {
        int value = lexer_.token().value;
        auto constraint = static_cast<Constraint>(value);
        if (constraint >= Constraint::WordStart) TellWordsApart();
        if (constraint <= Constraint::LineEnd && state_.has(REG_LINE_ANCHOR)) TellLinesApart();
        lexer_.advance();
        return Make({Kind::Constraint, 0, value});
    }

    // The set is registered even if no Set expression uses it, and only for the first word test.
    void TellWordsApart() {
        if (std::exchange(syntax_.testsWords, true)) return;
        state_.note(REG_ULOCALE);
        CharVector words;
        words.addClass(CharClass::Word);
        NumberOf(std::move(words));
    }

    void TellLinesApart() {
        syntax_.testsLines = true;
        NumberOfChar('\n', false);
    }

    int NumberOfChar(Kob_UniChar ch, bool allCases) {
        CharVector set;
        allCases ? set.addAllCases(ch, ch) : set.addChar(ch);
        return NumberOf(std::move(set));
    }

    // Normalising comes first, so that equal sets have equal bytes and share a number. Negation is
    // not part of the bytes: [a] and [^a] have the same ranges and are told apart by the table
    // they go into.
    int NumberOf(CharVector set) {
        set.normalize();
        std::string_view bytes(reinterpret_cast<const char*>(set.ranges().data()), set.ranges().size_bytes());
        auto [number, isNew] = setNumbers_[set.negated()].insert(bytes);
        if (!isNew) return number;

        rangeCount_ += set.ranges().size();
        if (rangeCount_ > kMaxRanges) state_.fail(REG_ETOOBIG);
        syntax_.sets.push_back(std::move(set));
        // The number is the index in syntax_.sets, and it is kept for the next equal set.
        return number = SizeOf(syntax_.sets) - 1;
    }

    CompileState& state_;
    RegexLexer lexer_;
    RegexSyntax syntax_;
    HashTable<int, const RegexExpr*> groupBodies_;    // of the groups that are closed
    HashTable<std::string_view, int> setNumbers_[2];  // by their ranges; the second has the negated ones
    size_t rangeCount_ = 0;
    // Open parentheses of every kind, lookaheads included.
    int depth_ = 0;
    bool inLookahead_ = false;
};

}  // namespace

RegexSyntax ParseRegex(std::span<const Kob_UniChar> pattern, CompileState& state) {
    return RegexParser(pattern, state).parse();
}

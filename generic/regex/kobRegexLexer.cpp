// The lexer of patterns. A bracket expression, "." and a class escape each become one token that carries a set.

#include "regex/kobRegexLexer.h"

#include <algorithm>

#include "base/kobBackslash.h"
#include "base/kobUtf.h"

namespace {

// Cuts a pattern into tokens on demand, holding one current token and the characters not yet read.
// The constructor first settles the syntax, from a "***" prefix and then from "(?letters)", by
// editing the flags in the shared compile state that later reads consult. After that, tokens are
// read by rules for basic or extended patterns, with more escapes in the advanced flavour. A set
// or a quantifier is only announced by its token; its content must be fetched with takeSet or
// takeQuantifier, which also move on. Errors go into the state and end the token stream.
constexpr int kNotInLiteral = REG_ARE | REG_FREE_SPACING | REG_NEWLINE;

// ReadOptions adds `sets` before it removes `clears`, so a flag named in both would end up
// cleared.
struct EmbeddedOption {
    char letter;
    int sets;
    int clears;
};

constexpr EmbeddedOption kEmbeddedOptions[] = {
    {'b', 0, REG_ARE | REG_LITERAL},
    {'c', 0, REG_ICASE},
    {'e', REG_EXTENDED, REG_ARE_EXTRAS | REG_LITERAL},
    {'i', REG_ICASE, 0},
    {'m', REG_NEWLINE, 0},
    {'n', REG_NEWLINE, 0},
    {'p', REG_LINE_STOP, REG_LINE_ANCHOR},
    {'q', REG_LITERAL, REG_ARE},
    {'s', 0, REG_NEWLINE},
    {'t', 0, REG_FREE_SPACING},
    {'w', REG_LINE_ANCHOR, REG_LINE_STOP},
    {'x', REG_FREE_SPACING, 0},
};

// For the letter of \d, \s or \w, in either case.
CharClass ClassOfEscape(int letter) {
    // Whatever is neither d nor s counts as \w, so callers must pass only letters that
    // ReadLetterEscape has let through.
    letter = AsciiToLower(letter);
    return letter == 'd' ? CharClass::Digit : letter == 's' ? CharClass::Space : CharClass::Word;
}

bool IsComplementEscape(int letter) { return letter != AsciiToLower(letter); }

}  // namespace

RegexLexer::RegexLexer(std::span<const Kob_UniChar> pattern, CompileState& state) : rest_(pattern), state_(state) {
    // When the caller already asks for literal text, a leading "***" is part of that text.
    if (!state_.has(REG_LITERAL)) ReadDirector();
    // Only a letter after "(?" starts options; "(?:", "(?=" and "(?!" are left for
    // ReadParenthesis.
    if (IsAdvanced() && LooksAt("(?") && Peek(2) >= 0 && Kob_UniCharIsAlpha(Peek(2))) ReadOptions();
    // Must follow both prefixes, since either can switch to literal text, and precede the first
    // token, or expanded syntax would still drop blanks from that text.
    if (state_.has(REG_LITERAL)) state_.flags &= ~kNotInLiteral;
    // The extra anchor consumes nothing. The pattern's own first token comes with the next
    // advance, and ReadBasic still treats that place as the start.
    token_ = state_.has(REG_START_ONLY) ? Anchor(Constraint::TextStart) : ReadToken();
}

void RegexLexer::advance() { token_ = state_.error ? RegexToken{} : ReadToken(); }

// The set has to be moved out before advancing, because in "[a][b]" the next token is built in the
// same member.
CharVector RegexLexer::takeSet() {
    CharVector set = std::move(set_);
    advance();
    return set;
}

// The reading position still stands right behind the symbol, so the bound and a trailing "?" are
// read only now. A plain advance would turn them into tokens of their own. "+" gives 1 to no
// limit, "?" gives 0 to 1, "*" gives 0 to no limit.
Quantifier RegexLexer::takeQuantifier() {
    int symbol = token_.value;
    Quantifier quantifier =
        symbol == '{' ? ReadBound() : Quantifier{symbol == '+', symbol == '?' ? 1 : kNoLimit, ReadPreference()};
    advance();
    return quantifier;
}

// Needs at least one character left, as it indexes the span unchecked.
Kob_UniChar RegexLexer::Take() { return std::exchange(rest_, rest_.subspan(1))[0]; }

bool RegexLexer::LooksAt(std::string_view text) const {
    return rest_.size() >= text.size() && std::equal(text.begin(), text.end(), rest_.begin());
}

bool RegexLexer::Skip(std::string_view text) {
    if (!LooksAt(text)) return false;
    rest_ = rest_.subspan(text.size());
    return true;
}

// White space and comments, in the expanded syntax.
void RegexLexer::SkipBlanks() {
    if (!state_.has(REG_FREE_SPACING)) return;
    while (!AtEnd() && (Peek() == '#' || Kob_UniCharIsSpace(Peek()))) {
        state_.note(REG_UNONPOSIX);
        // A blank is done after one character, while "#" runs on through the newline or to the end
        // of the pattern.
        if (Take() != '#') continue;
        while (!AtEnd() && Take() != '\n') continue;
    }
}

RegexToken RegexLexer::Fail(RegexCode code) {
    state_.fail(code);
    return {};
}

void RegexLexer::ReadDirector() {
    // The size test demands a character after the stars, so the Take below has one to read.
    if (rest_.size() <= 3 || !Skip("***")) return;
    state_.note(REG_UNONPOSIX);
    switch (Take()) {
        case '=': state_.flags = (state_.flags & ~kNotInLiteral) | REG_LITERAL; break;
        case ':': state_.flags |= REG_ARE; break;
        case '?': state_.fail(REG_BADPAT); break;
        default: state_.fail(REG_BADRPT);
    }
}

void RegexLexer::ReadOptions() {
    state_.note(REG_UNONPOSIX);
    // Letters apply from left to right, so a later one can undo an earlier one: after "(?pw)" only
    // the effect of w is left. A list without ")" fails as well, since the end matches no letter.
    for (Skip("(?"); !Skip(")"); Take()) {
        auto option = std::find_if(std::begin(kEmbeddedOptions), std::end(kEmbeddedOptions),
                                   [&](const EmbeddedOption& candidate) { return candidate.letter == Peek(); });
        if (option == std::end(kEmbeddedOptions)) return state_.fail(REG_BADOPT);
        state_.flags = (state_.flags | option->sets) & ~option->clears;
    }
}

void RegexLexer::SkipComments() {
    // Blanks are skipped again after a comment, so any mix of the two is passed over. A comment
    // stops at the first ")" and does not nest.
    for (SkipBlanks(); IsAdvanced() && Skip("(?#"); SkipBlanks()) {
        state_.note(REG_UNONPOSIX);
        while (!AtEnd() && Take() != ')') continue;
    }
}

RegexToken RegexLexer::ReadToken() {
    SkipComments();
    if (AtEnd()) return {};
    if (state_.has(REG_LITERAL)) return {Kind::Char, Take()};
    // These two must be tried before "[" is taken, or they would be read as brackets holding a
    // class named "<" or ">".
    if (Skip("[[:<:]]")) return Anchor(Constraint::WordStart, REG_UNONPOSIX);
    if (Skip("[[:>:]]")) return Anchor(Constraint::WordEnd, REG_UNONPOSIX);

    Kob_UniChar ch = Take();
    if (ch == '[') return ReadBracket();
    // A negated empty set matches any character, except the newline that StartSet excludes under
    // REG_LINE_STOP.
    if (ch == '.') return StartSet(true);
    if (ch == '\\' && AtEnd()) return Fail(REG_EESCAPE);
    return state_.has(REG_EXTENDED) ? ReadExtended(ch) : ReadBasic(ch);
}

RegexToken RegexLexer::ReadExtended(Kob_UniChar ch) {
    switch (ch) {
        case '|': return {Kind::Bar};
        case '(': return ReadParenthesis();
        case ')': return {Kind::Close};
        case '^': return Anchor(Constraint::LineStart);
        case '$': return Anchor(Constraint::LineEnd);
        case '*':
        case '+':
        case '?': return {Kind::Quantifier, ch};
        case '{': return ReadBrace();
        case '\\': break;
        default: return {Kind::Char, ch};
    }
    if (!IsAdvanced()) return QuotedChar(Take());
    RegexToken escape = ReadAdvancedEscape();
    if (escape.kind != Kind::Class) return escape;
    // Starting the set empties it, so the class is added afterwards. For \D the set is negated and
    // holds the digits, and under REG_LINE_STOP the newline too.
    RegexToken set = StartSet(IsComplementEscape(escape.value));
    set_.addClass(ClassOfEscape(escape.value));
    return set;
}

// Here the meaning of "*", "^" and "$" depends on their neighbours. The current token is still the one before.
RegexToken RegexLexer::ReadBasic(Kob_UniChar ch) {
    auto follows = [&](Constraint anchor) { return token_.kind == Kind::Constraint && token_.value == int(anchor); };
    // Before the first token is read the current one is still the default, which has the kind End.
    bool atStart = token_.kind == Kind::End || follows(Constraint::TextStart);
    bool afterOpen = token_.kind == Kind::OpenGroup;

    if (ch == '\\') return ReadBasicEscape();
    // At the start, after "\(" or after an anchoring "^" there is nothing to repeat, so in "^*a"
    // the star is a plain character.
    if (ch == '*' && !atStart && !afterOpen && !follows(Constraint::LineStart)) return {Kind::Quantifier, ch};
    if (ch == '^' && (atStart || afterOpen)) return Anchor(Constraint::LineStart, afterOpen ? REG_UUNSPEC : 0);
    // In the expanded syntax blanks behind "$" would otherwise hide that it stands last.
    if (ch == '$') SkipBlanks();
    if (ch == '$' && (AtEnd() || LooksAt("\\)"))) return Anchor(Constraint::LineEnd, AtEnd() ? 0 : REG_UUNSPEC);
    return {Kind::Char, ch};
}

RegexToken RegexLexer::ReadBasicEscape() {
    Kob_UniChar ch = Take();
    switch (ch) {
        case '(': return {Kind::OpenGroup};
        case ')': return {Kind::Close};
        case '{': return {Kind::Quantifier, ch};
        case '<': return Anchor(Constraint::WordStart, REG_UNONPOSIX);
        case '>': return Anchor(Constraint::WordEnd, REG_UNONPOSIX);
        // Only one digit is taken: "\12" is a reference to group 1 followed by the character 2.
        default: return ch >= '1' && ch <= '9' ? RegexToken{Kind::Backref, DigitValue(ch)} : QuotedChar(ch);
    }
}

RegexToken RegexLexer::ReadParenthesis() {
    if (!IsAdvanced() || !Skip("?")) return {Kind::OpenGroup};
    state_.note(REG_UNONPOSIX);
    if (Skip(":")) return {Kind::OpenPlainGroup};
    // Options count only at the head of the pattern, so a later "(?i)" ends up here as an error.
    if (Peek() != '=' && Peek() != '!') return Fail(REG_BADRPT);
    state_.note(REG_ULOOKAHEAD);
    return {Kind::OpenLookahead, Take() == '='};
}

RegexToken RegexLexer::ReadBrace() {
    SkipBlanks();
    // The digit stays unread for ReadBound. Without one the brace is an ordinary character, as in
    // "a{b".
    if (IsAsciiDigit(Peek())) return {Kind::Quantifier, '{'};
    state_.note(REG_UBRACES | REG_UUNSPEC);
    return {Kind::Char, '{'};
}

// A character after a backslash, in a flavour where that only makes it literal.
RegexToken RegexLexer::QuotedChar(Kob_UniChar ch) {
    if (Kob_UniCharIsAlnum(ch)) state_.note(REG_UBSALNUM | REG_UUNSPEC);
    return {Kind::Char, ch};
}

RegexToken RegexLexer::Anchor(Constraint constraint, int info) {
    state_.note(info);
    return {Kind::Constraint, static_cast<int>(constraint)};
}

RegexToken RegexLexer::ReadAdvancedEscape() {
    // ReadToken has ruled this out for escapes outside brackets, but ReadBracketEscape arrives
    // without that test.
    if (AtEnd()) return Fail(REG_EESCAPE);
    if (!Kob_UniCharIsAlnum(Peek())) return {Kind::Char, Take()};
    state_.note(REG_UNONPOSIX);
    return IsAsciiDigit(Peek()) ? ReadDigitEscape() : ReadLetterEscape(Take());
}

RegexToken RegexLexer::ReadLetterEscape(Kob_UniChar letter) {
    constexpr Kob_UniChar kEscapeChar = 27;
    if (letter == 'c' || letter == 'e' || letter == 'x') state_.note(REG_UUNPORT);
    switch (letter) {
        case 'B': return {Kind::Char, '\\'};
        // Keeps the low five bits, so both "\cA" (65) and "\ca" (97) give 1.
        case 'c': return AtEnd() ? Fail(REG_EESCAPE) : RegexToken{Kind::Char, Take() & 0x1F};
        case 'e': return {Kind::Char, kEscapeChar};
        case 'x': return {Kind::Char, ReadNumber(16, 2)};
        case 'u': return {Kind::Char, ReadNumber(16, 4)};
        case 'U': return {Kind::Char, ReadNumber(16, 8)};
        case 'A': return Anchor(Constraint::TextStart);
        case 'Z': return Anchor(Constraint::TextEnd);
        case 'm': return Anchor(Constraint::WordStart);
        case 'M': return Anchor(Constraint::WordEnd);
        case 'y': return Anchor(Constraint::WordBoundary);
        case 'Y': return Anchor(Constraint::NotWordBoundary);
        default: break;
    }
    if (char control = ControlEscape(letter)) return {Kind::Char, control};
    if (int lower = AsciiToLower(letter); lower != 'd' && lower != 's' && lower != 'w') return Fail(REG_EESCAPE);
    state_.note(REG_ULOCALE);
    // The letter keeps its case, by which the callers tell \D from \d.
    return {Kind::Class, letter};
}

// One digit, or the number of a group that has been opened, is a back-reference. Other digits are octal.
RegexToken RegexLexer::ReadDigitEscape() {
    auto digits = rest_;
    if (Peek() != '0') {
        int group = ReadNumber(10, 255);
        // With 12 groups opened "\12" refers to group 12; with 3 it is reread as octal, which
        // gives 10.
        if (digits.size() - rest_.size() == 1 || group <= state_.groupCount) return {Kind::Backref, group};
        rest_ = digits;
    }
    state_.note(REG_UUNPORT);
    int code = ReadNumber(8, 3);
    if (code <= 0xFF) return {Kind::Char, code};
    // Three octal digits can exceed a byte: "\400" is 256, so it is reread as "\40", which is 32,
    // and the last 0 is left for the next token.
    rest_ = digits;
    return {Kind::Char, ReadNumber(8, 2)};
}

int RegexLexer::ReadNumber(int radix, int maxDigits) {
    if (DigitValue(Peek()) >= radix) state_.fail(REG_EESCAPE);
    int value = 0;
    // Stops early once the value exceeds a sixteenth of kMaxCodePoint, which also keeps the int
    // from overflowing. Digits left over are read as what follows.
    for (; maxDigits > 0 && DigitValue(Peek()) < radix && value <= kMaxCodePoint >> 4; maxDigits--) {
        value = value * radix + DigitValue(Take());
    }
    return value;
}

Quantifier RegexLexer::ReadBound() {
    state_.note(REG_UBOUNDS);
    int min = ReadCount();
    bool exact = !Skip(",");
    SkipBlanks();
    int max = exact ? min : IsAsciiDigit(Peek()) ? ReadCount() : kNoLimit;
    if (!Skip(state_.has(REG_EXTENDED) ? "}" : "\\}")) state_.fail(AtEnd() ? REG_EBRACE : REG_BADBR);
    // Relies on kNoLimit being larger than any accepted count, or "{3,}" would fail here.
    if (min > max) state_.fail(REG_BADBR);
    // The "?" must be consumed even after an exact count such as "{3}?", where it has no effect,
    // or it would become a quantifier of its own.
    Preference preference = ReadPreference();
    return {min, max, exact ? NO_PREFERENCE : preference};
}

int RegexLexer::ReadCount() {
    SkipBlanks();
    if (!IsAsciiDigit(Peek())) state_.fail(AtEnd() ? REG_EBRACE : REG_BADBR);
    int count = 0;
    // The loop ends as soon as the count passes the limit, so a long row of digits cannot
    // overflow. In the expanded syntax blanks between digits are ignored: "1 2" is 12.
    for (; IsAsciiDigit(Peek()) && count <= kMaxRepetitions; SkipBlanks()) count = count * 10 + DigitValue(Take());
    if (count > kMaxRepetitions) state_.fail(REG_BADBR);
    return count;
}

Preference RegexLexer::ReadPreference() {
    if (!IsAdvanced() || !Skip("?")) return LONGER;
    state_.note(REG_UNONPOSIX);
    return SHORTER;
}

RegexToken RegexLexer::StartSet(bool negated) {
    set_ = {};
    set_.setNegated(negated);
    // The set is negated, so adding the newline keeps it from matching.
    if (negated && state_.has(REG_LINE_STOP)) set_.addChar('\n');
    return {Kind::Set};
}

RegexToken RegexLexer::ReadBracket() {
    constexpr size_t kManyRanges = 1 << 16;
    RegexToken set = StartSet(Skip("^"));
    size_t mergeAt = kManyRanges;
    // A "]" in first place does not close the bracket, so "[]a]" holds "]" and "a".
    for (bool isFirst = true; !state_.error && (isFirst || !Skip("]")); isFirst = false) {
        ReadBracketItem(isFirst);
        if (set_.ranges().size() < mergeAt) continue;
        set_.normalize();  // or a class named over and over would fill the memory
        // Counting from the merged size keeps a set that stays large from being merged after every
        // item: with 70000 ranges left, the next merge comes at 135536.
        mergeAt = set_.ranges().size() + kManyRanges;
    }
    return set;
}

void RegexLexer::ReadBracketItem(bool isFirst) {
    // A hyphen may come first or last, but cannot follow a finished item: "[a-c-e]" and "[\d-z]"
    // both fail here.
    if (!isFirst && SkipRangeOperator()) return state_.fail(AtEnd() ? REG_EBRACK : REG_ERANGE);
    auto first = ReadBracketElement();
    // A class has already put itself into the set, and a failure is already recorded.
    if (!first) return;
    auto last = SkipRangeOperator() ? ReadBracketElement() : first;
    if (!last || *last < *first) return state_.fail(REG_ERANGE);
    if (*last != *first) state_.note(REG_UUNPORT);
    AddRange(*first, *last);
}

// A character that may bound a range. A class cannot, and goes straight into the set.
std::optional<Kob_UniChar> RegexLexer::ReadBracketElement() {
    if (AtEnd()) {
        state_.fail(REG_EBRACK);
    } else if (Skip("[:")) {
        ReadNamedClass();
    } else if (Skip("[=")) {
        state_.note(REG_ULOCALE);
        Kob_UniChar element = ReadCollatingElement("=]");
        // An equivalence class holds just its element, except that REG_TEST_EQUIV makes the one of
        // "x" run from "x" to "y".
        AddRange(element, element == 'x' && state_.has(REG_TEST_EQUIV) ? 'y' : element);
    } else if (Skip("[.")) {
        return ReadCollatingElement(".]");
    } else {
        return Skip("\\") ? ReadBracketEscape() : Take();
    }
    return std::nullopt;
}

std::optional<Kob_UniChar> RegexLexer::ReadBracketEscape() {
    state_.note(REG_UBBS);
    // Outside the advanced flavour the backslash stands for itself, so "[\d]" holds a backslash
    // and a "d".
    if (!IsAdvanced()) return '\\';
    state_.note(REG_UNONPOSIX);
    RegexToken escape = ReadAdvancedEscape();
    if (escape.kind == Kind::Char) return escape.value;
    // A complement such as \D is refused inside brackets, and so are anchors and back-references.
    if (escape.kind == Kind::Class && !IsComplementEscape(escape.value)) {
        set_.addClass(ClassOfEscape(escape.value));
    } else {
        state_.fail(REG_EESCAPE);
    }
    return std::nullopt;
}

// Every name is ASCII, so any other character is read as one that is in none.
std::string RegexLexer::ReadName(std::string_view closer) {
    std::string name;
    while (!AtEnd() && !LooksAt(closer)) name += static_cast<char>(std::clamp(Take(), 0, 0x7F));
    if (!Skip(closer)) state_.fail(REG_EBRACK);
    return name;
}

Kob_UniChar RegexLexer::ReadCollatingElement(std::string_view closer) {
    // Kept from before the name is read, because ReadName clamps characters beyond ASCII and a
    // single one must come back unchanged.
    Kob_UniChar first = Peek();
    std::string name = ReadName(closer);
    if (name.size() == 1) return first;
    state_.note(REG_ULOCALE);
    auto element = CollatingElementNamed(name);
    if (!element) state_.fail(REG_ECOLLATE);
    return element.value_or(0);
}

void RegexLexer::ReadNamedClass() {
    state_.note(REG_ULOCALE);
    auto named = CharClassNamed(ReadName(":]"));
    if (!named) return state_.fail(REG_ECTYPE);
    // With case ignored, the lower and upper classes cannot differ, so both are replaced by the
    // same wider one.
    bool oneCase = *named == CharClass::Lower || *named == CharClass::Upper;
    set_.addClass(oneCase && state_.has(REG_ICASE) ? CharClass::Alnum : *named);
}

// A hyphen right before "]" is left in place to be read as a character, as in "[a-]".
bool RegexLexer::SkipRangeOperator() { return !LooksAt("-]") && Skip("-"); }

void RegexLexer::AddRange(Kob_UniChar first, Kob_UniChar last) {
    if (state_.has(REG_ICASE)) return set_.addAllCases(first, last);
    set_.addRange(first, last);
}

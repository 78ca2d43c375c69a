// The lexer of expressions.
#include "parse/kobExprLexer.h"

#include <algorithm>
#include <array>

#include "base/kobUtf.h"
#include "parse/kobParse.h"
#include "values/kobNumberObj.h"
#include "values/kobNumberText.h"

namespace {

// Cuts one lexeme at a time off the front of an expression. ParseLexeme tries an operator first,
// then a number, then a bareword, and calls the rest Invalid; the token's text tells the caller
// how far to advance. White space is not skipped there, so the caller strips it beforehand with
// one of the two skipping functions. A single table of spellings feeds both the recognition and
// the precedences, and nothing is remembered between calls.
struct Spelling {
    std::string_view text;
    Lexeme lexeme;
    uint8_t precedence = 0;
};

// A spelling stands before any other that it begins with.
constexpr Spelling kSpellings[] = {
    {"$", Lexeme::Substitution},
    {"[", Lexeme::Substitution},
    {"\"", Lexeme::Substitution},
    {"{", Lexeme::Substitution},
    {"**", Lexeme::Expon, 17},
    {"*", Lexeme::Mult, 16},
    {"/", Lexeme::Divide, 16},
    {"%", Lexeme::Mod, 16},
    {"+", Lexeme::Plus, 15},
    {"-", Lexeme::Minus, 15},
    {"<<", Lexeme::LeftShift, 14},
    {">>", Lexeme::RightShift, 14},
    {"<=", Lexeme::LessOrEqual, 13},
    {">=", Lexeme::GreaterOrEqual, 13},
    {"<", Lexeme::Less, 13},
    {">", Lexeme::Greater, 13},
    {"lt", Lexeme::StrLess, 13},
    {"gt", Lexeme::StrGreater, 13},
    {"le", Lexeme::StrLessOrEqual, 13},
    {"ge", Lexeme::StrGreaterOrEqual, 13},
    {"==", Lexeme::Equal, 12},
    {"!=", Lexeme::NotEqual, 12},
    {"eq", Lexeme::StrEqual, 12},
    {"ne", Lexeme::StrNotEqual, 12},
    {"in", Lexeme::In, 12},
    {"ni", Lexeme::NotIn, 12},
    {"&&", Lexeme::And, 8},
    {"||", Lexeme::Or, 7},
    {"&", Lexeme::BitAnd, 11},
    {"^", Lexeme::BitXor, 10},
    {"|", Lexeme::BitOr, 9},
    {"?", Lexeme::Question, 6},
    {":", Lexeme::Colon, 6},
    {",", Lexeme::Comma, 5},
    {"(", Lexeme::OpenParen, 4},
    {")", Lexeme::CloseParen, 3},
    {"!", Lexeme::Not, 18},
    {"~", Lexeme::BitNot, 18},
    {"=", Lexeme::Incomplete},
};

// Lexemes without a row of their own, such as Literal and Bareword, keep 0.
constexpr auto kPrecedences = [] {
    std::array<uint8_t, static_cast<size_t>(Lexeme::Invalid) + 1> table{};
    auto set = [&](Lexeme op, uint8_t precedence) { table[static_cast<size_t>(op)] = precedence; };
    for (const Spelling& spelling : kSpellings) set(spelling.lexeme, spelling.precedence);
    // The lexer gives "-" as Minus with 15; as UnaryMinus it gets 18 and binds tighter even than
    // "**" at 17.
    for (Lexeme op : {Lexeme::UnaryPlus, Lexeme::UnaryMinus, Lexeme::Function}) set(op, 18);
    set(Lexeme::End, 1);
    return table;
}();

// The operator or opening character that the text begins with. A word operator must not run into a letter or digit.
const Spelling* FindSpelling(std::string_view text) {
    for (const Spelling& spelling : kSpellings) {
        if (spelling.text[0] != text[0] || !text.starts_with(spelling.text)) continue;
        // The spellings that are words all have two letters, so text[2] is the character after
        // them. "eq1" holds no operator, but "eq_1" still begins with "eq", as an underscore is
        // not looked for.
        bool runsOn = IsAsciiLetter(text[0]) && text.size() > 2 && (IsAsciiLetter(text[2]) || IsAsciiDigit(text[2]));
        return runsOn ? nullptr : &spelling;
    }
    return nullptr;
}

std::string_view LeadingWord(std::string_view text) {
    return {text.begin(), std::find_if_not(text.begin(), text.end(), KobIsBareword)};
}

// A number that runs into a word is the start of a bareword, unless it cannot be one (1.5x) or the word is an operator.
ObjRef LeadingNumber(std::string_view text) {
    ObjRef number(NewObj());
    const char* stop;
    if (KobParseNumber(nullptr, number, nullptr, text.data(), SizeOf(text), &stop, KOB_PARSE_NO_WHITESPACE) != KOB_OK) {
        return {};
    }
    std::string_view digits(text.data(), stop);
    std::string_view rest = text.substr(digits.size());
    // "1eq 2" gives the number 1, for "eq" stands alone. In "1eq2" it runs into a digit, so the
    // answer is empty and ParseLexeme takes all of "1eq2" as a bareword.
    if (!rest.empty() && KobIsBareword(rest[0]) && LeadingWord(digits) == digits && !FindSpelling(rest)) return {};

    // ParseLexeme takes the token's size from the number's string, which therefore has to be the
    // digits exactly as written.
    DropStringRep(number);
    SetStringRep(number, digits);
    return number;
}

}  // namespace

int PrecedenceOf(Lexeme op) { return kPrecedences[static_cast<size_t>(op)]; }

ExprToken ParseLexeme(std::string_view text) {
    if (text.empty()) return {Lexeme::End, text};
    if (const Spelling* spelling = FindSpelling(text)) return {spelling->lexeme, text.substr(0, spelling->text.size())};
    if (ObjRef number = LeadingNumber(text)) return {Lexeme::Literal, text.substr(0, number->length), number};
    if (KobIsBareword(text[0]) && text[0] != '_') return {Lexeme::Bareword, LeadingWord(text)};
    return {Lexeme::Invalid, text.substr(0, ByteOffsetOfChar(text, 1))};
}

std::string_view SkipWhiteSpace(std::string_view text) {
    return text.substr(KobParseAllWhiteSpace(text.data(), SizeOf(text)));
}

std::string_view SkipWhiteSpaceAndComments(std::string_view text) {
    constexpr std::string_view kCommentEnds("\n\0", 2);
    while ((text = SkipWhiteSpace(text)).starts_with('#')) {
        // Without a match the minimum leaves empty text. A null byte ends a comment too but is not
        // white space, so the loop stops there.
        text.remove_prefix(std::min(text.find_first_of(kCommentEnds), text.size()));
    }
    return text;
}

// The lexemes of expressions, and how tightly each operator binds.
#pragma once

#include <cstdint>
#include <string_view>

#include "values/kobObj.h"

// clang-format off
enum class Lexeme : uint8_t {
    // Operands. A Substitution is, to the lexer, only the "$", "[", "{" or quote that begins it.
    Literal, Substitution,
    // Operators that precede their operand.
    UnaryPlus, UnaryMinus, Not, BitNot, Function, OpenParen,
    // Operators that follow one.
    Expon, Mult, Divide, Mod, Plus, Minus, LeftShift, RightShift,
    Less, Greater, LessOrEqual, GreaterOrEqual, StrLess, StrGreater, StrLessOrEqual, StrGreaterOrEqual,
    Equal, NotEqual, StrEqual, StrNotEqual, In, NotIn,
    BitAnd, BitXor, BitOr, And, Or, Question, Colon, Comma, CloseParen, End,
    // For the parser to make sense of, or to refuse.
    Bareword, Incomplete, Invalid,
};
// clang-format on

constexpr bool IsOperand(Lexeme lexeme) { return lexeme <= Lexeme::Substitution; }
constexpr bool StartsOperand(Lexeme lexeme) { return lexeme <= Lexeme::OpenParen; }

// Higher binds tighter.
int PrecedenceOf(Lexeme op);

struct ExprToken {
    Lexeme lexeme;
    std::string_view text;
    ObjRef number = {};  // of a Literal
};

// The lexeme that the text begins with. "+" and "-" come as the binary operators.
ExprToken ParseLexeme(std::string_view text);

// The text without the white space, or the white space and comments, that it begins with.
std::string_view SkipWhiteSpace(std::string_view text);
std::string_view SkipWhiteSpaceAndComments(std::string_view text);

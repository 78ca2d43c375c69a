// The expression parser: text to a tree of operators and operands. The tree lies in a flat array, and neither making
// nor walking it may recurse, for an expression nests as deeply as it likes.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/kobSmallVector.h"
#include "parse/kobExprLexer.h"
#include "parse/kobParse.h"
#include "values/kobObj.h"

// An operand (Literal or Substitution), or an operator with one to three operands. A choice is a Question with three.
// A Function has none, one, or a chain of Comma nodes; parentheses that only group leave no node.
struct OpNode {
    Lexeme lexeme;
    bool constant = false;  // made of literals and operators only
    uint8_t numOperands = 0;
    int32_t operands[3] = {};
    int32_t item = 0;        // of a Literal its value, of a Substitution its word token, of a Function its word count
    std::string_view text;   // of the lexeme
    std::string_view whole;  // with the operands
};

struct ExprTree {
    ExprTree(Kob_Interp* interp, std::string_view text) : parse(interp, text) {}

    int32_t Root() const { return nodes.size() - 1; }
    const Kob_Token* WordOf(const OpNode& substitution) const { return parse.tokenPtr + substitution.item; }

    SmallVector<OpNode, 16> nodes;  // operands before their operator
    SmallVector<ObjRef, 8> literals;
    Parse parse;
};

// What becomes of a braced or quoted word with nothing to substitute.
enum class ConstantWords { AsLiterals, AsTokens };

// Parses the text that the tree was made for. An error is left in the interpreter, if there is one.
int ParseExpr(ExprTree& tree, ConstantWords constantWords);

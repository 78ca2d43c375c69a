// The operators of expressions, on values: what the instructions, the operator commands and `incr` all do.
//
// Integers are exact at any size, and division rounds toward minus infinity. A result is an operand or a fresh value,
// and null after an error; no operand is changed.
#pragma once

#include "values/kobNumberObj.h"

enum class Operator : uint8_t {
    BitOr,
    BitXor,
    BitAnd,
    ShiftLeft,
    ShiftRight,
    Modulo,
    BitNot,  // this and those before it take integers only
    Add,
    Subtract,
    Multiply,
    Divide,
    Power,
    Plus,
    Negate,
    Not,
};

enum class Relation : uint8_t { Equal, NotEqual, Less, Greater, LessOrEqual, GreaterOrEqual };

template <class T>
KOB_INLINE constexpr bool Holds(Relation relation, T a, T b) {
    switch (relation) {
        case Relation::Equal: return a == b;
        case Relation::NotEqual: return a != b;
        case Relation::Less: return a < b;
        case Relation::Greater: return a > b;
        case Relation::LessOrEqual: return a <= b;
        default: return a >= b;
    }
}

// The result of a binary operator on 64-bit integers when that is one too; false leaves it to KobExprBinaryOp.
KOB_INLINE bool TryWideOp(Operator op, Kob_WideInt a, Kob_WideInt b, Kob_WideInt& result) {
    switch (op) {
        case Operator::BitOr: result = a | b; return true;
        case Operator::BitXor: result = a ^ b; return true;
        case Operator::BitAnd: result = a & b; return true;
        case Operator::Add: return !__builtin_add_overflow(a, b, &result);
        case Operator::Subtract: return !__builtin_sub_overflow(a, b, &result);
        case Operator::Multiply: return !__builtin_mul_overflow(a, b, &result);
        case Operator::ShiftLeft:
            if (b < 0 || b > 63) return false;
            result = a << b;
            return result >> b == a;
        case Operator::ShiftRight:
            if (b < 0) return false;
            result = a >> (b > 63 ? 63 : b);
            return true;
        case Operator::Divide:
            if (b == 0 || (b == -1 && a == INT64_MIN)) return false;
            result = a / b - (a % b != 0 && (a ^ b) < 0);
            return true;
        case Operator::Modulo:
            if (b == 0 || (b == -1 && a == INT64_MIN)) return false;
            result = a % b;
            if (result != 0 && (result ^ b) < 0) result += b;
            return true;
        default: return false;
    }
}

// The same for the four basic operators on doubles; false when the result is NaN.
KOB_INLINE bool TryDoubleOp(Operator op, double a, double b, double& result) {
    switch (op) {
        case Operator::Add: result = a + b; break;
        case Operator::Subtract: result = a - b; break;
        case Operator::Multiply: result = a * b; break;
        case Operator::Divide: result = a / b; break;
        default: return false;
    }
    return !__builtin_isnan(result);
}

Kob_Obj* KobExprBinaryOp(Kob_Interp* interp, Operator op, Kob_Obj* left, Kob_Obj* right);
Kob_Obj* KobExprUnaryOp(Kob_Interp* interp, Operator op, Kob_Obj* operand);

// Multiplies a big integer that nobody else can see by an integer of one digit, other than zero, in its own storage,
// and answers whether it did. When it does not, nothing has changed and KobExprBinaryOp has the general case.
bool KobMultiplyInPlace(Kob_Obj* big, Kob_Obj* factor);

// The value of an expression that is a single operand: a number in its canonical form, anything else as it is.
Kob_Obj* KobExprNormalize(Kob_Interp* interp, Kob_Obj* operand);

// A value as an operand: nothing, and no message, when it is not a number.
std::optional<Number> NumberOperand(Kob_Obj* value);

// Compares as numbers when both values are numbers, else as strings; and always as strings.
bool ValuesRelate(Relation relation, Kob_Obj* a, Kob_Obj* b);
bool StringsRelate(Relation relation, Kob_Obj* a, Kob_Obj* b);

// -1, 0 or 1, exactly, for numbers of any kind but NaN.
int CompareNumbers(const Number& a, const Number& b);
int KobCompareTwoNumbers(Kob_Obj* a, Kob_Obj* b);

// Adds to an unshared integer in place. A failure changes nothing.
int KobIncrObj(Kob_Interp* interp, Kob_Obj* value, Kob_Obj* increment);

// Leaves the error for a floating-point operation that gave this result and set the error number.
void KobExprFloatError(Kob_Interp* interp, double value);

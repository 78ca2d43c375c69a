// The functions of expressions, which are the commands of ::kob::mathfunc, and fpclassify.
#include <cmath>
#include <limits>

#include "base/kobPlatform.h"
#include "commands/kobMathCmds.h"
#include "execute/kobMathHooks.h"
#include "interp/kobCommand.h"
#include "interp/kobNamespace.h"
#include "interp/kobResult.h"
#include "values/kobArithmetic.h"

namespace {

constexpr double kTwoTo63 = 0x1p63;

// A function gives an argument or a fresh value, or null after an error. The number of its arguments has been checked.
using MathFunction = Kob_Obj*(Interp* interp, ObjSpan args);

struct MathFunctionRow {
    const char* name;
    MathFunction* function;
    Kob_Size minArgs = 1;
    Kob_Size maxArgs = minArgs;
};

// Any number but NaN, for which the double reader has the message.
std::optional<Number> GetOrderedNumber(Interp* interp, Kob_Obj* value) {
    std::optional<Number> number = GetNumber(interp, value);
    if (number && number->kind == NumberKind::NaN && !GetDouble(interp, value)) return std::nullopt;
    return number;
}

// Results beyond the range are infinite or zero, and are no error.
Kob_Obj* CheckedDouble(Interp* interp, double result) {
    if (!std::isnan(result)) return NewDouble(result);
    KobExprFloatError(interp, result);
    return nullptr;
}

// The integer part of a double.
Kob_Obj* Truncate(Interp* interp, double real) {
    if (std::fabs(real) < kTwoTo63) return NewInt(static_cast<Kob_WideInt>(real));
    if (std::isfinite(real)) return NewBignum(TruncateToBigInt(real));
    FailIntegerOverflow(interp);
    return nullptr;
}

BigInt BigSquareRoot(const Number& integer) {
    BigInt root;
    CheckMp(mp_sqrt(integer.toBigInt(), root));
    return root;
}

template <double (*Routine)(double)>
Kob_Obj* ExprUnaryFunc(Interp* interp, ObjSpan args) {
    std::optional<double> x = GetDouble(interp, args[0]);
    return x ? CheckedDouble(interp, Routine(*x)) : nullptr;
}

template <double (*Routine)(double, double)>
Kob_Obj* ExprBinaryFunc(Interp* interp, ObjSpan args) {
    std::optional<double> x = GetDouble(interp, args[0]);
    std::optional<double> y = x ? GetDouble(interp, args[1]) : std::nullopt;
    return y ? CheckedDouble(interp, Routine(*x, *y)) : nullptr;
}

Kob_Obj* ExprAbsFunc(Interp* interp, ObjSpan args) {
    Kob_Obj* value = args[0];
    if (IsInt(value) && IntOf(value) != 0 && IntOf(value) != std::numeric_limits<Kob_WideInt>::min()) [[likely]]
        return IntOf(value) > 0 ? value : NewInt(-IntOf(value));
    std::optional<Number> number = GetOrderedNumber(interp, value);
    if (!number) return nullptr;
    bool minusZero = IsInt(value) && IntOf(value) == 0 && value->bytes && Str(value).find('-') != std::string::npos;
    bool negative = minusZero || std::signbit(number->toDouble());
    return negative ? KobExprUnaryOp(interp, Operator::Negate, value) : value;
}

Kob_Obj* ExprBoolFunc(Interp* interp, ObjSpan args) {
    std::optional<bool> truth = GetBool(interp, args[0]);
    return truth ? NewBool(*truth) : nullptr;
}

// The double nearest to a large integer may lie on the wrong side of it.
template <double (*Round)(double), double (*RoundBig)(const mp_int*)>
Kob_Obj* ExprCeilOrFloorFunc(Interp* interp, ObjSpan args) {
    std::optional<double> real = GetDouble(interp, args[0]);
    if (!real) return nullptr;
    std::optional<Number> number = GetNumber(nullptr, args[0]);
    bool exact = !number || !number->isInteger() || std::fabs(*real) < 0x1p53;
    return NewDouble(exact ? Round(*real) : RoundBig(number->toBigInt()));
}

Kob_Obj* ExprDoubleFunc(Interp* interp, ObjSpan args) {
    std::optional<double> real = GetDouble(interp, args[0]);
    return real ? NewDouble(*real) : nullptr;
}

Kob_Obj* ExprIntFunc(Interp* interp, ObjSpan args) {
    std::optional<Number> number = GetOrderedNumber(interp, args[0]);
    if (!number) return nullptr;
    return number->isInteger() ? args[0] : Truncate(interp, number->real);
}

Kob_Obj* ExprRoundFunc(Interp* interp, ObjSpan args) {
    std::optional<Number> number = GetOrderedNumber(interp, args[0]);
    if (!number) return nullptr;
    return number->isInteger() ? args[0] : Truncate(interp, std::round(number->real));
}

Kob_Obj* ExprWideFunc(Interp* interp, ObjSpan args) {
    ObjRef integer(ExprIntFunc(interp, args));
    Kob_WideInt bits;
    return integer && KobGetWideBitsFromObj(interp, integer, &bits) == KOB_OK ? NewInt(bits) : nullptr;
}

Kob_Obj* ExprIsqrtFunc(Interp* interp, ObjSpan args) {
    std::optional<Number> number = GetOrderedNumber(interp, args[0]);
    if (!number) return nullptr;
    if (number->toDouble() < 0) {
        return Fail(interp, {"ARITH", "DOMAIN", "domain error: argument not in valid range"},
                    "square root of negative argument");
    }
    ObjRef integer(ExprIntFunc(interp, args));
    if (!integer) return nullptr;

    // From 2^52 on, the square root of a double just below a square rounds up to an integer.
    Number square = *GetNumber(nullptr, integer);
    if (square.toDouble() >= 0x1p52) return NewBignum(BigSquareRoot(square));
    return NewInt(static_cast<Kob_WideInt>(std::sqrt(square.toDouble())));
}

Kob_Obj* ExprSqrtFunc(Interp* interp, ObjSpan args) {
    std::optional<double> real = GetDouble(interp, args[0]);
    if (!real) return nullptr;
    if (*real == INFINITY && IsBignum(args[0])) {
        return NewDouble(KobBignumToDouble(BigSquareRoot(*GetNumber(nullptr, args[0]))));
    }
    return CheckedDouble(interp, std::sqrt(*real));
}

// Of equal arguments the first wins.
template <Relation beats>
Kob_Obj* ExprExtremeFunc(Interp* interp, ObjSpan args) {
    Kob_Obj* best = args[0];
    for (Kob_Obj* candidate : args) {
        if (!GetOrderedNumber(interp, candidate)) return nullptr;
        if (Holds(beats, KobCompareTwoNumbers(candidate, best), 0)) best = candidate;
    }
    return best;
}

// One of the FP_ classes.
std::optional<int> Classify(Interp* interp, Kob_Obj* value) {
    std::optional<Number> number = GetNumber(interp, value);
    if (!number) return std::nullopt;
    return std::fpclassify(number->toDouble());
}

template <int... classes>
Kob_Obj* ExprIsClassFunc(Interp* interp, ObjSpan args) {
    bool any = false;
    for (Kob_Obj* value : args) {
        std::optional<int> found = Classify(interp, value);
        if (!found) return nullptr;
        any = any || ((*found == classes) || ...);
    }
    return NewBool(any);
}

// The random numbers are those of the multiplicative generator with this modulus and factor.
constexpr int32_t kRandModulus = 0x7FFFFFFF;
constexpr int64_t kRandFactor = 16807;

void SeedRandom(Interp* interp, Kob_WideUInt bits) {
    constexpr int32_t kSeedScrambler = 0x75BD924;  // the generator would never leave 0 or the modulus
    auto seed = static_cast<int32_t>(bits & kRandModulus);
    interp->randSeed = seed == 0 || seed == kRandModulus ? seed ^ kSeedScrambler : seed;
    interp->flags |= RAND_SEED_INITIALIZED;
}

Kob_Obj* ExprRandFunc(Interp* interp, ObjSpan) {
    if (!(interp->flags & RAND_SEED_INITIALIZED)) SeedRandom(interp, KobpClickCount());
    interp->randSeed = static_cast<int32_t>(kRandFactor * interp->randSeed % kRandModulus);
    return NewDouble(interp->randSeed * (1.0 / kRandModulus));
}

Kob_Obj* ExprSrandFunc(Interp* interp, ObjSpan args) {
    Kob_WideInt bits;
    if (KobGetWideBitsFromObj(interp, args[0], &bits) != KOB_OK) return nullptr;
    SeedRandom(interp, static_cast<Kob_WideUInt>(bits));
    return ExprRandFunc(interp, {});
}

constexpr MathFunctionRow kMathFunctions[] = {
    {"abs", ExprAbsFunc},
    {"acos", ExprUnaryFunc<acos>},
    {"asin", ExprUnaryFunc<asin>},
    {"atan", ExprUnaryFunc<atan>},
    {"atan2", ExprBinaryFunc<atan2>, 2},
    {"bool", ExprBoolFunc},
    {"ceil", ExprCeilOrFloorFunc<ceil, KobBignumToDoubleCeil>},
    {"cos", ExprUnaryFunc<cos>},
    {"cosh", ExprUnaryFunc<cosh>},
    {"double", ExprDoubleFunc},
    {"entier", ExprIntFunc},
    {"exp", ExprUnaryFunc<exp>},
    {"floor", ExprCeilOrFloorFunc<floor, KobBignumToDoubleFloor>},
    {"fmod", ExprBinaryFunc<fmod>, 2},
    {"hypot", ExprBinaryFunc<hypot>, 2},
    {"int", ExprIntFunc},
    {"isfinite", ExprIsClassFunc<FP_NORMAL, FP_SUBNORMAL, FP_ZERO>},
    {"isinf", ExprIsClassFunc<FP_INFINITE>},
    {"isnan", ExprIsClassFunc<FP_NAN>},
    {"isnormal", ExprIsClassFunc<FP_NORMAL>},
    {"isqrt", ExprIsqrtFunc},
    {"issubnormal", ExprIsClassFunc<FP_SUBNORMAL>},
    {"isunordered", ExprIsClassFunc<FP_NAN>, 2},
    {"log", ExprUnaryFunc<log>},
    {"log10", ExprUnaryFunc<log10>},
    {"max", ExprExtremeFunc<Relation::Greater>, 1, KOB_SIZE_MAX},
    {"min", ExprExtremeFunc<Relation::Less>, 1, KOB_SIZE_MAX},
    {"pow", ExprBinaryFunc<pow>, 2},
    {"rand", ExprRandFunc, 0},
    {"round", ExprRoundFunc},
    {"sin", ExprUnaryFunc<sin>},
    {"sinh", ExprUnaryFunc<sinh>},
    {"sqrt", ExprSqrtFunc},
    {"srand", ExprSrandFunc},
    {"tan", ExprUnaryFunc<tan>},
    {"tanh", ExprUnaryFunc<tanh>},
    {"wide", ExprWideFunc},
};

}  // namespace

Kob_Obj* KobMathFuncValue(Interp* interp, void* clientData, ObjSpan words) {
    const auto& row = *static_cast<const MathFunctionRow*>(clientData);
    ObjSpan args = words.subspan(1);
    if (SizeOf(args) < row.minArgs || SizeOf(args) > row.maxArgs) {
        return Fail(interp, {"KOB", "WRONGARGS"}, "%s arguments for math function \"%s\"",
                    SizeOf(args) < row.minArgs ? "not enough" : "too many", NameTail(Str(words[0])));
    }
    return row.function(interp, args);
}

int KobMathFuncObjCmd(void* clientData, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    return SucceedUnlessNull(interp, KobMathFuncValue(interp, clientData, ObjSpan(objv, objc)));
}

void KobInitMathFuncCmds(Interp* interp) {
    Namespace* ns = Kob_CreateNamespace(interp, "::kob::mathfunc", nullptr, nullptr);
    if (!ns) Kob_Panic("Can't create math function namespace");
    for (const MathFunctionRow& row : kMathFunctions) {
        KobCreateObjCommandInNs(interp, row.name, ns, KobMathFuncObjCmd, const_cast<MathFunctionRow*>(&row), nullptr);
        Kob_Export(interp, ns, row.name, false);
    }
}

// fpclassify floatValue
int FpclassifyObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return Usage(interp, 1, objv, "floatValue");
    std::optional<int> found = Classify(interp, objv[1]);
    if (!found) return KOB_ERROR;
    switch (*found) {
        case FP_NAN: return Succeed(interp, "nan");
        case FP_INFINITE: return Succeed(interp, "infinite");
        case FP_ZERO: return Succeed(interp, "zero");
        case FP_SUBNORMAL: return Succeed(interp, "subnormal");
        default: return Succeed(interp, "normal");
    }
}

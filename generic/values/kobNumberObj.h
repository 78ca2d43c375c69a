// Numbers as values: "int", "double", "boolean" and "bignum". An integer is a bignum only when it needs over 64 bits.
//
// The getters convert the value if they must, which frees its other form. On failure they answer nothing and leave a
// message in the interpreter, which may be null.
#pragma once

#include <cstdint>
#include <optional>

#include "kob.h"
#include "values/kobBigInt.h"
#include "values/kobOutcome.h"

extern const Kob_ObjType kobBooleanType;
extern const Kob_ObjType kobBignumType;

inline bool IsInt(const Kob_Obj* obj) { return obj->typePtr == &kobIntType; }
inline bool IsDouble(const Kob_Obj* obj) { return obj->typePtr == &kobDoubleType; }
inline bool IsBignum(const Kob_Obj* obj) { return obj->typePtr == &kobBignumType; }

// The number inside a value that is known to have the type. The mp_int is borrowed: read it, never change or clear it.
inline Kob_WideInt IntOf(const Kob_Obj* obj) { return obj->internalRep.wideValue; }
inline double DoubleOf(const Kob_Obj* obj) { return obj->internalRep.doubleValue; }
mp_int BignumOf(const Kob_Obj* obj);

// A new value in the narrowest form that holds the number.
Kob_Obj* NewBignum(BigInt big);
Kob_Obj* KobNewUIntObj(Kob_WideUInt value);

// Makes the digits the internal form of a value that has none, and leaves `big` empty.
void KobSetBignumInternalRep(Kob_Obj* obj, mp_int* big);
// Gives the digits of a bignum value room for `count` of them, by half again so that a number that gains a digit at a
// time seldom moves. Once it succeeds, hand the digits back with KobResetBignum; a failure leaves them as they were.
mp_err KobGrowBignumDigits(mp_int* big, int count);
// Puts `big` (the value's own digits, changed in place, or others) in place of the digits of a bignum whose change
// nobody can see, and drops its text. The number must need over 64 bits; `big` is left empty.
void KobResetBignum(Kob_Obj* obj, mp_int* big);
// Accepts only 0, 1 and the words for true and false, unlike GetBool, which takes any number.
int KobSetBooleanFromAny(Kob_Interp* interp, Kob_Obj* obj);
// Takes -2^31 to 2^32 - 1, the upper half wrapping round.
int KobGetIntFromObjChecked(Kob_Interp* interp, Kob_Obj* obj, int* result);
// The low 64 bits of any integer.
int KobGetWideBitsFromObj(Kob_Interp* interp, Kob_Obj* obj, Kob_WideInt* result);

// "integer value too large to represent", and "floating point value is Not a Number".
Failure FailIntegerOverflow(Kob_Interp* interp);
Failure FailNotANumber(Kob_Interp* interp);

inline std::optional<int> GetInt(Kob_Interp* interp, Kob_Obj* obj) {
    if (IsInt(obj) && IntOf(obj) == static_cast<int>(IntOf(obj))) [[likely]]
        return static_cast<int>(IntOf(obj));
    int result;
    if (KobGetIntFromObjChecked(interp, obj, &result) != KOB_OK) return std::nullopt;
    return result;
}

inline std::optional<Kob_WideInt> GetWide(Kob_Interp* interp, Kob_Obj* obj) {
    if (IsInt(obj)) [[likely]]
        return IntOf(obj);
    Kob_WideInt result;
    if (Kob_GetWideIntFromObj(interp, obj, &result) != KOB_OK) return std::nullopt;
    return result;
}

// Refuses NaN.
inline std::optional<double> GetDouble(Kob_Interp* interp, Kob_Obj* obj) {
    if (IsDouble(obj) && !__builtin_isnan(DoubleOf(obj))) [[likely]]
        return DoubleOf(obj);
    if (IsInt(obj)) return static_cast<double>(IntOf(obj));
    double result;
    if (Kob_GetDoubleFromObj(interp, obj, &result) != KOB_OK) return std::nullopt;
    return result;
}

// Mind the difference between `if (flag)`, which asks whether it worked, and `if (*flag)`.
inline std::optional<bool> GetBool(Kob_Interp* interp, Kob_Obj* obj) {
    if (IsInt(obj) || obj->typePtr == &kobBooleanType) [[likely]]
        return IntOf(obj) != 0;
    int result;
    if (Kob_GetBooleanFromObj(interp, obj, &result) != KOB_OK) return std::nullopt;
    return result != 0;
}

// A copy of any integer.
std::optional<BigInt> GetBigInt(Kob_Interp* interp, Kob_Obj* obj);

enum class NumberKind { Int = KOB_NUMBER_INT, Big = KOB_NUMBER_BIG, Double = KOB_NUMBER_DOUBLE, NaN = KOB_NUMBER_NAN };

// A number of any kind. `big` borrows the digits of the value, so it lasts as long as that stays a bignum.
struct Number {
    NumberKind kind;
    union {
        Kob_WideInt wide;
        double real;
        mp_int big;
    };

    static Number FromWide(Kob_WideInt value) { return {.kind = NumberKind::Int, .wide = value}; }
    static Number FromDouble(double value) {
        return {.kind = __builtin_isnan(value) ? NumberKind::NaN : NumberKind::Double, .real = value};
    }

    bool isInteger() const { return kind == NumberKind::Int || kind == NumberKind::Big; }
    double toDouble() const {
        if (kind == NumberKind::Int) return static_cast<double>(wide);
        return kind == NumberKind::Big ? KobBignumToDouble(&big) : real;
    }
    // For integers only.
    BigInt toBigInt() const { return kind == NumberKind::Int ? BigInt(wide) : BigInt::CopyOf(&big); }
};

// Whether the internal form shows the value to be a list or dictionary where a number is wanted.
bool HoldsOtherThanOneElement(Kob_Obj* obj);

// The part of GetNumber that is not inline.
std::optional<Number> ConvertToNumber(Kob_Interp* interp, Kob_Obj* obj);

inline std::optional<Number> GetNumber(Kob_Interp* interp, Kob_Obj* obj) {
    if (IsInt(obj)) return Number::FromWide(IntOf(obj));
    if (IsDouble(obj)) return Number::FromDouble(DoubleOf(obj));
    return ConvertToNumber(interp, obj);
}

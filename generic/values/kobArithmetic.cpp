// Arithmetic on values of every width. Work stays in 64 bits for as long as the result fits.
#include "values/kobArithmetic.h"

#include <cmath>
#include <cstdlib>

#include "values/kobDictObj.h"
#include "values/kobListObj.h"
#include "values/kobStringOps.h"

namespace {

// Indexed by the numeric value of Operator, so both lists must keep the same order. "+" and "-"
// appear twice because Add and Subtract sit at 7 and 8, while Plus and Negate sit at 12 and 13.
constexpr const char* kOperatorNames[] = {"|", "^", "&", "<<", ">>", "%", "~", "+", "-", "*", "/", "**", "+", "-", "!"};

// With the exponent held to 28 bits and a bit count that fits an int, their product in
// IntegerPower stays below 2^59 and can't overflow 64 bits.
constexpr Kob_WideInt kMaxExponent = (1 << 28) - 1;
// The first double above the 64-bit range. Its negative is still inside that range, so range tests
// use `<` at the bottom and `>=` at the top.
constexpr double kTwoTo63 = 0x1p63;

// The library counts the bits of a number in an int.
constexpr Kob_WideInt kMaxBits = INT32_MAX;

Failure FailArith(Kob_Interp* interp, const char* kind, const char* message) {
    return Fail(interp, {"ARITH", kind, message}, "%s", message);
}
Failure FailDivideByZero(Kob_Interp* interp) { return FailArith(interp, "DIVZERO", "divide by zero"); }
Failure FailOutOfMemory(Kob_Interp* interp) { return FailArith(interp, "OUTOFMEMORY", "out of memory"); }
Failure FailPowerOfZero(Kob_Interp* interp) {
    return FailArith(interp, "DOMAIN", "exponentiation of zero by negative power");
}

// Only chooses the wording of an error. A list of one element doesn't count, so it is reported
// like any other text that is not a number.
bool IsLongList(Kob_Obj* value) {
    if (IsDict(value)) return KobDictGetSize(value) > 1;
    if (IsList(value)) return ElementsOf(value).size() > 1;
    return LengthProcOf(value) && LengthProcOf(value)(value) > 1;
}

const char* DescribeOperand(const std::optional<Number>& number) {
    if (!number) return "non-numeric string";
    if (number->kind == NumberKind::NaN) return "non-numeric floating-point value";
    return number->kind == NumberKind::Double ? "floating-point value" : "(big) integer";
}

// The ordinal is "left ", "right " or empty.
Failure IllegalOperand(Kob_Interp* interp, const char* ordinal, Operator op, Kob_Obj* value) {
    const char* name = kOperatorNames[static_cast<int>(op)];
    std::optional<Number> number = NumberOperand(value);
    if (!number && IsLongList(value)) {
        return Fail(interp, {"ARITH", "DOMAIN", "list"}, "cannot use a list as %soperand of \"%s\"", ordinal, name);
    }
    const char* description = DescribeOperand(number);
    return Fail(interp, {"ARITH", "DOMAIN", description}, "cannot use %s \"%s\" as %soperand of \"%s\"", description,
                value, ordinal, name);
}

// Reads one operand or leaves the error. NaN is neither an integer nor a Double here, so every
// operator that comes through this check refuses it.
std::optional<Number> OperandOf(Kob_Interp* interp, const char* ordinal, Operator op, Kob_Obj* value) {
    std::optional<Number> number = NumberOperand(value);
    // Relies on the order of Operator: those up to BitNot take integers only. So 1.5 passes for
    // Add but fails for Modulo.
    if (number && (number->isInteger() || (number->kind == NumberKind::Double && op > Operator::BitNot))) return number;
    return IllegalOperand(interp, ordinal, op, value);
}

// Any integer as digits for the library to read, without a copy or a heap block.
class Digits {
public:
    explicit Digits(const Number& number) {
        if (number.kind == NumberKind::Big) {
            big_ = number.big;
            return;
        }
        big_ = {.used = 0, .alloc = kMaxDigits, .sign = number.wide < 0 ? MP_NEG : MP_ZPOS, .dp = digits_};
        // Negating as unsigned also works for INT64_MIN, whose magnitude 2^63 has no signed 64-bit
        // form.
        auto magnitude = static_cast<Kob_WideUInt>(number.wide);
        if (number.wide < 0) magnitude = -magnitude;
        // Stores the lowest digit first. Zero runs no pass and leaves `used` at 0, which is how
        // the library writes zero.
        for (; magnitude; magnitude >>= MP_DIGIT_BIT) digits_[big_.used++] = magnitude & MP_MASK;
    }
    Digits(const Digits&) = delete;

    operator const mp_int*() const { return &big_; }
    const mp_int* operator->() const { return &big_; }
    Kob_WideInt bits() const { return mp_count_bits(&big_); }

private:
    // Rounds up to enough digits for 64 bits: digits of 60 bits need 64 / 60 + 1 = 2, digits of 28
    // bits need 3.
    static constexpr int kMaxDigits = 64 / MP_DIGIT_BIT + 1;

    mp_int big_;
    mp_digit digits_[kMaxDigits] = {};
};

bool IsNegative(const Number& integer) {
    return integer.kind == NumberKind::Int ? integer.wide < 0 : integer.big.sign == MP_NEG;
}
// The sign of a big number is kept apart from its digits, so the lowest digit gives the parity of
// negative numbers too.
bool IsOdd(const Number& integer) { return (integer.kind == NumberKind::Int ? integer.wide : integer.big.dp[0]) & 1; }
bool Equals(const Number& integer, Kob_WideInt value) {
    return integer.kind == NumberKind::Int && integer.wide == value;
}

// The number that `compute(result)` leaves.
template <class Compute>
Kob_Obj* BigResult(Kob_Interp* interp, Compute compute) {
    BigInt result;
    if (compute(result.get()) != MP_OKAY) return FailOutOfMemory(interp);
    return NewBignum(std::move(result));
}

// Gives a number with no digits room for `count`, left unset, for an operation that writes every one of them. The
// library would zero the room as it grew, which for a long number costs about as much as the operation's own pass.
mp_err ReserveToOverwrite(mp_int* empty, int count) {
    if (empty->alloc >= count) return MP_OKAY;
    auto* digits = static_cast<mp_digit*>(std::malloc(sizeof(mp_digit) * count));
    if (!digits) return MP_MEM;
    // The old block is released only once the new one exists, so a failed allocation leaves the
    // number as it was.
    std::free(empty->dp);
    empty->dp = digits;
    empty->alloc = count;
    return MP_OKAY;
}

mp_err Multiply(const mp_int* a, const mp_int* b, mp_int* product) {
    // The sum of the two bit counts is an upper bound for the product. It is widened first because
    // two counts near the limit would overflow an int.
    if (Kob_WideInt{mp_count_bits(a)} + mp_count_bits(b) > kMaxBits) return MP_MEM;
    // Swaps only the local pointers, so that a factor of one digit, if there is one, ends up in
    // `b`.
    if (a->used == 1) std::swap(a, b);
    if (b->used != 1) return mp_mul(a, b, product);
    // One digit times a->used digits writes a->used + 1 of them, carry included.
    if (mp_err status = ReserveToOverwrite(product, a->used + 1); status != MP_OKAY) return status;
    // This call takes a bare digit and knows nothing of the sign of `b`, so a negative `b` flips
    // the result afterwards.
    mp_err status = mp_mul_d(a, b->dp[0], product);
    return status == MP_OKAY && b->sign == MP_NEG ? mp_neg(product, product) : status;
}

// The library's division truncates; where that rounded up, these two step down. A divisor of one digit takes a single
// pass over the dividend, where the general division makes a pass for each digit of the quotient.
mp_err FloorQuotient(const mp_int* a, const mp_int* b, mp_int* quotient) {
    if (b->used == 1) {
        mp_digit rest;
        mp_err status = mp_div_d(a, b->dp[0], quotient, &rest);
        if (status == MP_OKAY && b->sign == MP_NEG) status = mp_neg(quotient, quotient);
        // `rest` has no sign, so the signs of the operands tell whether truncation rounded up. For
        // -7 / 2 the quotient is -3 with rest 1, and the step down gives -4. For -7 / -2 it stays
        // 3.
        return status == MP_OKAY && rest != 0 && a->sign != b->sign ? mp_decr(quotient) : status;
    }
    BigInt remainder;
    mp_err status = mp_div(a, b, quotient, remainder);
    // A truncating division gives the remainder the sign of the dividend. A nonzero remainder
    // whose sign differs from the divisor's therefore means the quotient was rounded up.
    return status == MP_OKAY && !remainder.isZero() && remainder->sign != b->sign ? mp_decr(quotient) : status;
}
mp_err FloorRemainder(const mp_int* a, const mp_int* b, mp_int* remainder) {
    if (b->used == 1) {
        mp_digit rest;
        if (mp_err status = mp_div_d(a, b->dp[0], nullptr, &rest); status != MP_OKAY) return status;
        // Returns without writing, so `remainder` must come in as zero, as the fresh number from
        // BigResult does.
        if (rest == 0) return MP_OKAY;
        // Works on magnitudes, then takes the sign of the divisor. For -7 % 3 the rest is 1 and 3
        // - 1 = 2. For 7 % -3 the same 2 becomes -2.
        mp_set_u64(remainder, a->sign == b->sign ? rest : b->dp[0] - rest);
        return b->sign == MP_NEG ? mp_neg(remainder, remainder) : MP_OKAY;
    }
    mp_err status = mp_div(a, b, nullptr, remainder);
    bool roundedUp = status == MP_OKAY && remainder->used != 0 && remainder->sign != b->sign;
    return roundedUp ? mp_add(remainder, b, remainder) : status;
}

// The caller has already dealt with shifts, powers and a zero divisor; none of them may arrive
// here.
mp_err BigBinaryOp(Operator op, const mp_int* a, const mp_int* b, mp_int* result) {
    switch (op) {
        case Operator::BitOr: return mp_or(a, b, result);
        case Operator::BitXor: return mp_xor(a, b, result);
        case Operator::BitAnd: return mp_and(a, b, result);
        case Operator::Add: return mp_add(a, b, result);
        case Operator::Subtract: return mp_sub(a, b, result);
        case Operator::Multiply: return Multiply(a, b, result);
        case Operator::Divide: return FloorQuotient(a, b, result);
        case Operator::Modulo: return FloorRemainder(a, b, result);
        default: Kob_Panic("unexpected opcode");
    }
}

Kob_Obj* Shift(Kob_Interp* interp, Operator op, const Number& value, const Number& distance) {
    if (IsNegative(distance)) return Fail(interp, "negative shift argument");
    // Comes before the limit on the distance, so zero shifted left by any distance, however large,
    // is still zero.
    if (Equals(value, 0)) return NewInt(0);
    if (distance.kind == NumberKind::Big || distance.wide > INT32_MAX) {
        if (op == Operator::ShiftLeft) return Fail(interp, "integer value too large to represent");
        // So long a shift leaves nothing but the sign: -1 for negative values, since right shifts
        // round toward minus infinity, and 0 for the others.
        return NewInt(IsNegative(value) ? -1 : 0);
    }
    Digits digits(value);
    int count = static_cast<int>(distance.wide);
    return BigResult(interp, [&](mp_int* result) {
        if (op == Operator::ShiftRight) return mp_signed_rsh(digits, count, result);
        // `bits()` is 64 bits wide, so adding the distance can't overflow before the comparison.
        return digits.bits() + count > kMaxBits ? MP_MEM : mp_mul_2d(digits, count, result);
    });
}

// Squares the base for each bit of the exponent and multiplies in those that are set: 3 ** 5 takes
// 3, skips 9, then takes 81 for 243. The exponent must not be negative, or the shift would never
// reach 0.
std::optional<Kob_WideInt> WidePower(Kob_WideInt base, Kob_WideInt exponent) {
    Kob_WideInt power = 1;
    while (true) {
        if ((exponent & 1) && __builtin_mul_overflow(power, base, &power)) return std::nullopt;
        // Leaves before squaring once more. For 2 ** 62 the last factor is 2^32, whose unneeded
        // square would overflow although the result fits.
        if ((exponent >>= 1) == 0) return power;
        if (__builtin_mul_overflow(base, base, &base)) return std::nullopt;
    }
}

// The order of the tests matters. Bases 1, -1 and 0 are settled before the exponent limit, so they
// take exponents of any size, and 0 ** 0 gives 1 because the exponent is tested first.
Kob_Obj* IntegerPower(Kob_Interp* interp, const Number& base, const Number& exponent) {
    if (Equals(exponent, 0) || Equals(base, 1)) return NewInt(1);
    if (Equals(base, -1)) return NewInt(IsOdd(exponent) ? -1 : 1);
    if (Equals(base, 0) && IsNegative(exponent)) return FailPowerOfZero(interp);
    // For the bases left, a negative exponent gives a fraction between -1 and 1, which becomes 0,
    // also for a negative base such as (-2) ** -1.
    if (Equals(base, 0) || IsNegative(exponent)) return NewInt(0);
    if (exponent.kind == NumberKind::Big || exponent.wide > kMaxExponent) return Fail(interp, "exponent too large");

    if (base.kind == NumberKind::Int) {
        if (auto power = WidePower(base.wide, exponent.wide)) return NewInt(*power);
    }
    Digits digits(base);
    return BigResult(interp, [&](mp_int* result) {
        // The bits of the base times the exponent bound the bits of the power, so an oversized
        // result is refused before any work is done.
        if (digits.bits() * exponent.wide > kMaxBits) return MP_MEM;
        return mp_expt_u32(digits, static_cast<uint32_t>(exponent.wide), result);
    });
}

Kob_Obj* IntegerBinaryOp(Kob_Interp* interp, Operator op, const Number& a, const Number& b) {
    Kob_WideInt wide;
    // A false answer covers both overflow and cases without a direct result, such as a zero
    // divisor or a negative shift. The tests below sort these out.
    if (a.kind == NumberKind::Int && b.kind == NumberKind::Int && TryWideOp(op, a.wide, b.wide, wide)) {
        return NewInt(wide);
    }
    if (op == Operator::ShiftLeft || op == Operator::ShiftRight) return Shift(interp, op, a, b);
    if (op == Operator::Power) return IntegerPower(interp, a, b);
    if ((op == Operator::Divide || op == Operator::Modulo) && Equals(b, 0)) return FailDivideByZero(interp);
    return BigResult(interp, [&](mp_int* result) { return BigBinaryOp(op, Digits(a), Digits(b), result); });
}

Kob_Obj* FailNaN(Kob_Interp* interp) {
    KobExprFloatError(interp, NAN);
    return nullptr;
}

Kob_Obj* DoubleBinaryOp(Kob_Interp* interp, Operator op, double a, double b) {
    double result;
    // Only NaN is an error, infinity is a result: 1.0 / 0.0 succeeds and 0.0 / 0.0 fails.
    if (op != Operator::Power) return TryDoubleOp(op, a, b, result) ? NewDouble(result) : FailNaN(interp);
    if (a == 0 && b < 0) return FailPowerOfZero(interp);
    result = std::pow(a, b);
    return std::isnan(result) ? FailNaN(interp) : NewDouble(result);
}

// Whether the operator hands back its left operand, text and all.
bool KeepsLeft(Operator op, const Number& a, const Number& b) {
    if (op == Operator::Power) return Equals(b, 1);
    // A divisor beyond 64 bits is larger in magnitude than `a`, so with equal signs the remainder
    // is `a` itself. With different signs it is not: -5 % 2^70 is 2^70 - 5.
    return op == Operator::Modulo && a.kind == NumberKind::Int && a.wide != 0 && a.wide != INT64_MIN &&
           b.kind == NumberKind::Big && IsNegative(a) == IsNegative(b);
}

// A value that has text may be spelled in some other way, so a fresh one is made from the number
// and the operand stays untouched. NaN must be ruled out by the caller.
Kob_Obj* WithoutText(Kob_Obj* value, const Number& number) {
    if (!value->bytes) return value;
    if (number.kind == NumberKind::Big) return NewBignum(number.toBigInt());
    return number.kind == NumberKind::Int ? NewInt(number.wide) : NewDouble(number.real);
}

Kob_Obj* Negate(Kob_Interp* interp, const Number& number) {
    if (number.kind == NumberKind::Double) return NewDouble(-number.real);
    // INT64_MIN goes on to the big path, because 2^63 doesn't fit 64 signed bits.
    if (number.kind == NumberKind::Int && number.wide != INT64_MIN) return NewInt(-number.wide);
    return BigResult(interp, [&](mp_int* result) { return mp_neg(Digits(number), result); });
}

Kob_Obj* Complement(Kob_Interp* interp, const Number& number) {
    if (number.kind == NumberKind::Int) return NewInt(~number.wide);
    return BigResult(interp, [&](mp_int* result) { return mp_complement(&number.big, result); });
}

template <class T>
int Order(T a, T b) {
    return (a > b) - (a < b);
}

// Never rounds the integer to a double that could hide a difference: 2^53 + 1 would turn into 2^53
// and compare equal to it.
int CompareIntegerWithDouble(const Number& integer, double real) {
    if (std::isinf(real)) return real < 0 ? 1 : -1;
    // Doubles this large have no fraction, so truncating them loses nothing.
    if (real < -kTwoTo63 || real >= kTwoTo63) return mp_cmp(Digits(integer), TruncateToBigInt(real));
    // The double is within the 64-bit range and a Big lies outside it, so the sign alone decides.
    if (integer.kind == NumberKind::Big) return IsNegative(integer) ? -1 : 1;
    auto whole = static_cast<Kob_WideInt>(real);
    // When the whole parts agree, the fraction decides: 3 against 3.5 compares 3.0 with 3.5 and
    // gives -1, while -3 against -3.5 gives 1.
    return integer.wide != whole ? Order(integer.wide, whole) : Order(static_cast<double>(whole), real);
}

// Integers of one machine word each, whose sum fits one: the common case of an increment, which reads no text.
KOB_INLINE bool AddInPlace(Kob_Obj* value, Kob_Obj* increment) {
    Kob_WideInt sum;
    if (!IsInt(value) || !IsInt(increment) || __builtin_add_overflow(IntOf(value), IntOf(increment), &sum))
        return false;
    // The sum is complete before this store, so an overflow changes nothing and both arguments may
    // be the same object. The cached text must go, as it still spells the old number.
    value->internalRep.wideValue = sum;
    DropStringRep(value);
    return true;
}

// An integer of any size; anything else leaves the message of the integer reader.
std::optional<Number> IntegerToIncrement(Kob_Interp* interp, Kob_Obj* value) {
    std::optional<Number> number = NumberOperand(value);
    if (number && number->isInteger()) return number;
    // Called only for the error message it leaves; its result is not used.
    GetInt(interp, value);
    return std::nullopt;
}

}  // namespace

std::optional<Number> NumberOperand(Kob_Obj* value) {
    if (value->bytes && value->length == 0) return std::nullopt;
    return GetNumber(nullptr, value);
}

Kob_Obj* KobExprBinaryOp(Kob_Interp* interp, Operator op, Kob_Obj* left, Kob_Obj* right) {
    // The left operand is checked first, so when both are bad the error names the left one.
    std::optional<Number> a = OperandOf(interp, "left ", op, left);
    if (!a) return nullptr;
    std::optional<Number> b = OperandOf(interp, "right ", op, right);
    if (!b) return nullptr;

    // One double is enough to make the whole operation a double one, so a long integer beside it
    // may lose its low digits.
    if (!a->isInteger() || !b->isInteger()) return DoubleBinaryOp(interp, op, a->toDouble(), b->toDouble());
    return KeepsLeft(op, *a, *b) ? left : IntegerBinaryOp(interp, op, *a, *b);
}

bool KobMultiplyInPlace(Kob_Obj* big, Kob_Obj* factor) {
    if (!IsBignum(big) || !IsInt(factor) || IntOf(factor) == 0) return false;
    Kob_WideUInt magnitude = IntOf(factor) < 0 ? -static_cast<Kob_WideUInt>(IntOf(factor)) : IntOf(factor);
    // Copies only the header; the digits are still those of `big`. Changes to the header reach the
    // value through KobResetBignum at the end.
    mp_int digits = BignumOf(big);
    if (magnitude > MP_MASK || Kob_WideInt{mp_count_bits(&digits)} + MP_DIGIT_BIT > kMaxBits) return false;
    // The product has up to one digit more. A failure to grow leaves the digits where they were.
    if (KobGrowBignumDigits(&digits, digits.used + 1) != MP_OKAY) return false;
    // The room was reserved above, so this step has no need to allocate.
    CheckMp(mp_mul_d(&digits, static_cast<mp_digit>(magnitude), &digits));
    if (IntOf(factor) < 0) digits.sign = digits.sign == MP_NEG ? MP_ZPOS : MP_NEG;
    KobResetBignum(big, &digits);
    return true;
}

Kob_Obj* KobExprUnaryOp(Kob_Interp* interp, Operator op, Kob_Obj* operand) {
    if (op == Operator::Not) {
        // Reads a truth value, not a number, so Not has to branch off before OperandOf would
        // refuse operands that aren't numeric.
        std::optional<bool> truth = GetBool(nullptr, operand);
        if (!truth) return IllegalOperand(interp, "", op, operand);
        return NewBool(!*truth);
    }
    std::optional<Number> number = OperandOf(interp, "", op, operand);
    if (!number) return nullptr;
    switch (op) {
        case Operator::Plus: return WithoutText(operand, *number);
        case Operator::Negate: return Negate(interp, *number);
        case Operator::BitNot: return Complement(interp, *number);
        default: Kob_Panic("unexpected opcode");
    }
}

Kob_Obj* KobExprNormalize(Kob_Interp* interp, Kob_Obj* operand) {
    std::optional<Number> number = NumberOperand(operand);
    if (!number) return operand;
    return number->kind == NumberKind::NaN ? FailNaN(interp) : WithoutText(operand, *number);
}

bool StringsRelate(Relation relation, Kob_Obj* a, Kob_Obj* b) {
    if (relation == Relation::Equal || relation == Relation::NotEqual) {
        return StringsEqual(a, b) == (relation == Relation::Equal);
    }
    return Holds(relation, KobStringCmp(a, b, false), 0);
}

bool ValuesRelate(Relation relation, Kob_Obj* a, Kob_Obj* b) {
    // An empty value is never taken as a number, so this skips the attempt to read either side as
    // one.
    if (KobCheckEmptyObj(a) == Emptiness::Empty || KobCheckEmptyObj(b) == Emptiness::Empty) {
        return StringsRelate(relation, a, b);
    }
    std::optional<Number> left = NumberOperand(a);
    std::optional<Number> right = left ? NumberOperand(b) : std::nullopt;
    if (!right) return StringsRelate(relation, a, b);
    // NaN differs from everything, itself included. The test must come before CompareNumbers,
    // which panics on a NaN at the left.
    if (left->kind == NumberKind::NaN || right->kind == NumberKind::NaN) return relation == Relation::NotEqual;
    return Holds(relation, CompareNumbers(*left, *right), 0);
}

int CompareNumbers(const Number& a, const Number& b) {
    if (a.kind == NumberKind::NaN) Kob_Panic("unexpected number type");
    if (b.kind == NumberKind::NaN) return 1;
    // Swapping the operands and flipping the sign lets one function serve both orders of integer
    // and double.
    if (!a.isInteger()) return b.isInteger() ? -CompareIntegerWithDouble(b, a.real) : Order(a.real, b.real);
    if (!b.isInteger()) return CompareIntegerWithDouble(a, b.real);
    if (a.kind == NumberKind::Int && b.kind == NumberKind::Int) return Order(a.wide, b.wide);
    return mp_cmp(Digits(a), Digits(b));
}

// `a` must be a number, or this panics. A `b` that is not one ranks below every number, hence the
// 1.
int KobCompareTwoNumbers(Kob_Obj* a, Kob_Obj* b) {
    std::optional<Number> left = NumberOperand(a);
    if (!left) Kob_Panic("unexpected number type");
    std::optional<Number> right = NumberOperand(b);
    return right ? CompareNumbers(*left, *right) : 1;
}

int KobIncrObj(Kob_Interp* interp, Kob_Obj* value, Kob_Obj* increment) {
    RequireUnshared(value, "KobIncrObj");
    if (AddInPlace(value, increment)) [[likely]]
        return KOB_OK;
    // Both texts are read before `value` is written, so a bad increment leaves the old number in
    // place.
    std::optional<Number> a = IntegerToIncrement(interp, value);
    if (!a) return KOB_ERROR;
    std::optional<Number> b = IntegerToIncrement(interp, increment);
    if (!b) {
        if (interp) AddErrorLine(interp, "(reading increment)");
        return KOB_ERROR;
    }
    if (AddInPlace(value, increment)) return KOB_OK;  // they were texts

    BigInt sum;
    if (mp_add(Digits(*a), Digits(*b), sum) != MP_OKAY) return FailOutOfMemory(interp);
    Kob_SetBignumObj(value, sum.get());
    return KOB_OK;
}

// The order of the tests decides the message. NaN is a domain error whatever the error number
// says, and infinity counts as overflow even when no error number was set.
void KobExprFloatError(Kob_Interp* interp, double value) {
    int error = Kob_GetErrno();
    if (error == KOB_EDOM || std::isnan(value)) {
        FailArith(interp, "DOMAIN", "domain error: argument not in valid range");
    } else if (error != KOB_ERANGE && !std::isinf(value)) {
        FailArith(interp, "UNKNOWN", StrFormat("unknown floating-point error, errno = %d", error).c_str());
    } else if (value == 0) {
        FailArith(interp, "UNDERFLOW", "floating-point value too small to represent");
    } else {
        FailArith(interp, "OVERFLOW", "floating-point value too large to represent");
    }
}

// Between big integers and machine numbers.

#include "values/kobBigInt.h"

#include <cfloat>
#include <cmath>

#include "values/kobNumberObj.h"

namespace {

enum class Rounding { Nearest, TowardZero, AwayFromZero };

// The top 64 bits, the lowest of them set as well when any bit below it is: enough to round by.
uint64_t LeadingBits(const mp_int* big, int dropped) {
    BigInt top;
    CheckMp(mp_div_2d(big, dropped, top, nullptr));
    // A dropped bit is set exactly when the trailing zeros are fewer than the dropped bits.
    // Without this mark, a number just above a tie would pass for the tie.
    return mp_get_mag_u64(top) | (mp_cnt_lsb(big) < dropped);
}

double MagnitudeToDouble(const mp_int* big, Rounding rounding) {
    int bits = mp_count_bits(big);
    if (bits <= DBL_MANT_DIG) return static_cast<double>(mp_get_mag_u64(big));
    if (bits > DBL_MAX_EXP) return rounding == Rounding::TowardZero ? DBL_MAX : HUGE_VAL;

    constexpr int kSpareBits = 64 - DBL_MANT_DIG;
    constexpr uint64_t kHalf = uint64_t{1} << (kSpareBits - 1);
    uint64_t leading = bits <= 64 ? mp_get_mag_u64(big) << (64 - bits) : LeadingBits(big, bits - 64);
    uint64_t significand = leading >> kSpareBits;
    uint64_t rest = leading % (2 * kHalf);
    // On a tie an odd significand goes up: 2^53 + 1 leaves a rest of 1024 over the even 2^52 and
    // becomes 2^53, while 2^53 + 3 becomes 2^53 + 4.
    if (rounding == Rounding::Nearest) significand += rest > kHalf || (rest == kHalf && significand % 2 == 1);
    if (rounding == Rounding::AwayFromZero) significand += rest > 0;
    return std::ldexp(static_cast<double>(significand), bits - DBL_MANT_DIG);
}

double ToDouble(const mp_int* big, Rounding ifPositive, Rounding ifNegative) {
    return mp_isneg(big) ? -MagnitudeToDouble(big, ifNegative) : MagnitudeToDouble(big, ifPositive);
}

}  // namespace

Kob_WideInt BignumLowBits(const mp_int* big) {
    uint64_t magnitude = mp_get_mag_u64(big);
    return static_cast<Kob_WideInt>(mp_isneg(big) ? 0 - magnitude : magnitude);
}

std::optional<Kob_WideInt> BignumToWide(const mp_int* big) {
    if (mp_count_bits(big) > 64) return std::nullopt;
    Kob_WideInt low = BignumLowBits(big);
    // 2^63 has 64 bits but its low bits read as negative, so it does not fit; -2^63 does.
    if ((low < 0) != (big->sign == MP_NEG)) return std::nullopt;
    return low;
}

double KobBignumToDouble(const mp_int* big) {
    double nearest = ToDouble(big, Rounding::Nearest, Rounding::Nearest);
    if (std::isinf(nearest)) Kob_SetErrno(KOB_ERANGE);
    return nearest;
}

double KobBignumToDoubleFloor(const mp_int* big) { return ToDouble(big, Rounding::TowardZero, Rounding::AwayFromZero); }
double KobBignumToDoubleCeil(const mp_int* big) { return ToDouble(big, Rounding::AwayFromZero, Rounding::TowardZero); }

BigInt TruncateToBigInt(double value) {
    int exponent;
    double fraction = std::frexp(value, &exponent);
    if (exponent <= DBL_MANT_DIG) return BigInt(static_cast<Kob_WideInt>(value));
    // The scaled fraction is a whole number, so no bit is lost: 2^60 splits into 0.5 and 61,
    // giving 2^52 to be shifted by 8.
    BigInt big(static_cast<Kob_WideInt>(std::ldexp(fraction, DBL_MANT_DIG)));
    CheckMp(mp_mul_2d(big, exponent - DBL_MANT_DIG, big));
    return big;
}

// Overwrites the target without clearing it, so it must own no digits beforehand; on success the
// caller owns the new ones.
int Kob_DoubleToBignum(Kob_Interp* interp, double number, void* bignum) {
    if (std::isnan(number)) return FailNotANumber(interp);
    if (std::isinf(number)) return FailIntegerOverflow(interp);
    *static_cast<mp_int*>(bignum) = TruncateToBigInt(number).release();
    return KOB_OK;
}

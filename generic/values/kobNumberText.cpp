// Printing numbers. The digits of doubles come from std::to_chars, those of integers two at a time from a table; the
// layout is the language's.

#include "values/kobNumberText.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/kobAlloc.h"
#include "base/kobCommon.h"

namespace {

// d1.d2d3... x 10^exponent, without trailing zeros.
struct Decimal {
    std::string_view digits;
    int exponent;
};

// No double has more digits than this, before or after the point.
constexpr int kMostDigits = 1100;

// Reads the scientific or fixed text between the pointers, which it rearranges. A NUL may be written at `end`.
Decimal ReadDecimal(char* start, char* end) {
    *end = '\0';
    char* mark = std::find(start, end, 'e');
    char* point = std::find(start, mark, '.');
    int exponent = (mark == end ? 0 : atoi(mark + 1)) + static_cast<int>(point - start) - 1;
    if (point != mark) start = std::copy_backward(start, point, point + 1);

    std::string_view digits(start, mark);
    size_t leadingZeros = digits.find_first_not_of('0');
    if (leadingZeros == digits.npos) return {"0", 0};
    digits = digits.substr(leadingZeros, digits.find_last_not_of('0') + 1 - leadingZeros);
    return {digits, exponent - static_cast<int>(leadingZeros)};
}

template <size_t Size, class... Style>
Decimal ToDecimal(char (&buffer)[Size], double value, Style... style) {
    return ReadDecimal(buffer, std::to_chars(buffer, buffer + Size - 1, std::fabs(value), style...).ptr);
}

template <size_t Size>
Decimal LimitedDecimal(char (&buffer)[Size], double value, int count, int flags) {
    int limit = flags & KOB_DIGITS_FRACTION;
    Decimal shortest = ToDecimal(buffer, value, std::chars_format::scientific);
    int allowed = std::min(count, kMostDigits) + (limit == KOB_DIGITS_FRACTION ? shortest.exponent + 1 : 0);
    if (limit < KOB_DIGITS_SIGNIFICANT || ((flags & KOB_DIGITS_SHORTEST) && SizeOf(shortest.digits) <= allowed)) {
        return shortest;
    }
    if (limit == KOB_DIGITS_FRACTION) {
        return ToDecimal(buffer, value, std::chars_format::fixed, std::clamp(count, 0, kMostDigits));
    }
    return ToDecimal(buffer, value, std::chars_format::scientific, std::max(allowed, 1) - 1);
}

char* Put(char* out, std::string_view text) { return out + text.copy(out, text.size()); }

char* PutScientific(char* out, Decimal number) {
    *out++ = number.digits[0];
    if (number.digits.size() > 1) out = Put(Put(out, "."), number.digits.substr(1));
    out = Put(out, number.exponent < 0 ? "e-" : "e+");
    return std::to_chars(out, out + 3, std::abs(number.exponent)).ptr;
}

char* PutFixed(char* out, Decimal number) {
    int wholeDigits = number.exponent + 1;
    if (wholeDigits <= 0) return Put(std::fill_n(Put(out, "0."), -wholeDigits, '0'), number.digits);
    if (wholeDigits >= SizeOf(number.digits)) {
        return Put(std::fill_n(Put(out, number.digits), wholeDigits - SizeOf(number.digits), '0'), ".0");
    }
    auto split = static_cast<size_t>(wholeDigits);
    return Put(Put(Put(out, number.digits.substr(0, split)), "."), number.digits.substr(split));
}

char* PutNaN(char* out, double value) {
    constexpr uint64_t kPayloadBits = (uint64_t{1} << 51) - 1;
    uint64_t payload = std::bit_cast<uint64_t>(value) & kPayloadBits;
    if (payload == 0) return Put(out, "NaN");
    out = Put(out, "NaN(");
    return Put(std::to_chars(out, out + 13, payload, 16).ptr, ")");
}

char* PutMagnitude(char* out, double value) {
    if (std::isnan(value)) return PutNaN(out, value);
    if (std::isinf(value)) return Put(out, "Inf");
    char buffer[KOB_DOUBLE_SPACE];
    Decimal number = ToDecimal(buffer, value, std::chars_format::scientific);
    return number.exponent < -4 || number.exponent > 16 ? PutScientific(out, number) : PutFixed(out, number);
}

}  // namespace

namespace {

KOB_INLINE Kob_WideUInt MagnitudeOf(Kob_WideInt number) {
    return number < 0 ? -static_cast<Kob_WideUInt>(number) : static_cast<Kob_WideUInt>(number);
}

// A number below 2^b has at most (b * 1233) >> 12 + 1 digits, since 1233 / 4096 is just above log10(2); one
// comparison with a power of ten tells whether it has that many.
KOB_INLINE int DigitsOf(Kob_WideUInt magnitude) {
    static constexpr auto kPowersOfTen = [] {
        std::array<Kob_WideUInt, 20> powers{};
        Kob_WideUInt power = 1;
        for (Kob_WideUInt& each : powers) each = std::exchange(power, power * 10);
        return powers;
    }();
    int digits = ((64 - std::countl_zero(magnitude | 1)) * 1233) >> 12;
    digits += magnitude >= kPowersOfTen[digits];
    return std::max(digits, 1);
}

// "00" to "99", for writing two digits at a time.
constexpr auto kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (size_t i = 0; i < 100; i++) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

}  // namespace

Kob_Size KobDecimalLength(Kob_WideInt number) { return DigitsOf(MagnitudeOf(number)) + (number < 0); }

// Writes the digits of the magnitude so that they end at `end`, two at a time.
template <class Unsigned>
KOB_INLINE void PutDigits(char* end, Unsigned magnitude) {
    for (; magnitude >= 100; magnitude /= 100) {
        end -= 2;
        memcpy(end, &kDigitPairs[2 * (magnitude % 100)], 2);
    }
    if (magnitude >= 10) {
        memcpy(end - 2, &kDigitPairs[2 * magnitude], 2);
    } else {
        end[-1] = static_cast<char>('0' + magnitude);
    }
}

// The digits are written from the end once their number is known, in 32 bits where they fit, which divides faster.
Kob_Size KobFormatInt(char* buffer, Kob_WideInt value) {
    Kob_WideUInt magnitude = MagnitudeOf(value);
    char* out = buffer;
    if (value < 0) *out++ = '-';
    char* end = out + DigitsOf(magnitude);
    *end = '\0';
    if (magnitude <= UINT32_MAX) {
        PutDigits(end, static_cast<uint32_t>(magnitude));
    } else {
        PutDigits(end, magnitude);
    }
    return static_cast<Kob_Size>(end - buffer);
}

Kob_Size KobFormatDouble(char* buffer, double value) {
    char* end = PutMagnitude(Put(buffer, std::signbit(value) ? "-" : ""), value);
    *end = '\0';
    return static_cast<Kob_Size>(end - buffer);
}

void Kob_PrintDouble(Kob_Interp*, double number, char* buffer) { KobFormatDouble(buffer, number); }

// Each division of the whole number yields as many decimal digits as fit in one of its own.
std::string KobFormatBignum(const mp_int* big) {
    int chunkDigits = 0;
    mp_digit chunkScale = 1;
    for (; chunkScale <= MP_MASK / 10; chunkDigits++) chunkScale *= 10;

    std::string reversed;
    for (BigInt rest = BigInt::CopyOf(big); !rest.isZero();) {
        mp_digit chunk;
        CheckMp(mp_div_d(rest, chunkScale, rest, &chunk));
        for (int i = 0; i < chunkDigits && (chunk > 0 || !rest.isZero()); i++, chunk /= 10) {
            reversed += static_cast<char>('0' + chunk % 10);
        }
    }
    if (reversed.empty()) return "0";
    if (mp_isneg(big)) reversed += '-';
    return {reversed.rbegin(), reversed.rend()};
}

char* KobDoubleDigits(double value, int count, int flags, int* exponent, int* negative, char** end) {
    constexpr int kSpecialExponent = 9999;
    char buffer[2 * kMostDigits];
    Decimal number = std::isfinite(value) ? LimitedDecimal(buffer, value, count, flags)
                                          : Decimal{std::isnan(value) ? "NaN" : "Infinity", kSpecialExponent};
    char* digits = KobCopyText(number.digits);
    *exponent = number.exponent;
    *negative = std::signbit(value);
    if (end) *end = digits + number.digits.size();
    return digits;
}

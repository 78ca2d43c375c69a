// Numbers as text: the one parser of numeric syntax, and the printing of integers and doubles.
#pragma once

#include <optional>
#include <string>
#include "base/kobUtf.h"

#include "values/kobBigInt.h"

inline constexpr int KOB_PARSE_DECIMAL_ONLY = 0x01;      // a leading 0 is never a radix prefix
inline constexpr int KOB_PARSE_OCTAL_ONLY = 0x02;        // the digits are octal
inline constexpr int KOB_PARSE_HEXADECIMAL_ONLY = 0x04;  // the digits are hexadecimal, with or without 0x
inline constexpr int KOB_PARSE_INTEGER_ONLY = 0x08;      // no fraction, exponent, Inf or NaN
inline constexpr int KOB_PARSE_SCAN_PREFIXES = 0x10;     // 0x is hexadecimal, any other leading 0 octal
inline constexpr int KOB_PARSE_NO_WHITESPACE = 0x20;     // none before or after the number
inline constexpr int KOB_PARSE_BINARY_ONLY = 0x40;       // the digits are binary
inline constexpr int KOB_PARSE_NO_UNDERSCORE = 0x80;     // no "_" between digits

// Parses `text` (up to `length` bytes, or to its NUL when that is negative), or the text of `obj` when `text` is null.
// On success the number becomes the internal form of `obj`, unless that is null. With `end`, the longest number at the
// start is taken and `end` says where it (or the attempt) stops; without, it must be the whole text. The failure
// message, left when there is an interpreter, says that `expected` was expected.
int KobParseNumber(Kob_Interp* interp, Kob_Obj* obj, const char* expected, const char* text, Kob_Size length,
                   const char** end, int flags);

// The most common number, a few decimal digits and nothing else, which every radix but the explicit ones reads alike
// (a lone 0 too). Too few digits to overflow.
inline std::optional<Kob_WideInt> PlainDecimal(std::string_view text, int flags = 0) {
    constexpr int kOtherRadix = KOB_PARSE_OCTAL_ONLY | KOB_PARSE_HEXADECIMAL_ONLY | KOB_PARSE_BINARY_ONLY;
    constexpr size_t kMaxDigits = 18;
    if (text.empty() || text.size() > kMaxDigits || (flags & kOtherRadix) || (text[0] == '0' && text.size() > 1)) {
        return std::nullopt;
    }
    Kob_WideInt value = 0;
    for (char digit : text) {
        if (!IsAsciiDigit(digit)) return std::nullopt;
        value = value * 10 + DigitValue(digit);
    }
    return value;
}

inline constexpr std::string_view kHexDigits = "0123456789abcdef";

// Takes a run of decimal digits, such as a field width, off a text: 0 when there is none, and at most INT64_MAX.
inline Kob_WideInt ReadDecimal(const char*& text) {
    Kob_WideInt number = 0;
    for (; IsAsciiDigit(*text); text++) {
        int digit = *text - '0';
        number = number > (INT64_MAX - digit) / 10 ? INT64_MAX : number * 10 + digit;
    }
    return number;
}

// The length of the decimal text of an integer, its sign included.
Kob_Size KobDecimalLength(Kob_WideInt number);

// Writes the decimal text and a NUL, KOB_INTEGER_SPACE bytes at most, and answers the length.
Kob_Size KobFormatInt(char* buffer, Kob_WideInt value);
// Kob_PrintDouble, answering the length.
Kob_Size KobFormatDouble(char* buffer, double value);
// The decimal text.
std::string KobFormatBignum(const mp_int* big);

inline constexpr int KOB_DIGITS_SIGNIFICANT = 2;  // at most `count` digits
inline constexpr int KOB_DIGITS_FRACTION = 3;     // `count` digits after the point
inline constexpr int KOB_DIGITS_SHORTEST = 4;     // no more than it takes to read back the same double

// The digits d1 d2 ... of |value| = d1.d2... x 10^exponent, without trailing zeros, in a block from Kob_Alloc. Infinity
// and NaN are spelt out, with the exponent 9999. `end` may be null.
char* KobDoubleDigits(double value, int count, int flags, int* exponent, int* negative, char** end);

// General categories and simple case mappings of Unicode 16.0. The classes themselves (Kob_UniCharIsAlpha and the
// rest) are in kob.h.
#pragma once

#include "base/kobUtf.h"
#include "kob.h"

// Every code point from here on is unassigned as far as the tables go.
inline constexpr Kob_UniChar kUnicodeTableEnd = 0x323C0;

// The case mappings with their ASCII path inline.
inline Kob_UniChar ToLower(Kob_UniChar ch) { return ch >= 0 && ch < 0x80 ? AsciiToLower(ch) : Kob_UniCharToLower(ch); }

inline Kob_UniChar ToUpper(Kob_UniChar ch) {
    if (ch < 0 || ch >= 0x80) return Kob_UniCharToUpper(ch);
    return ch >= 'a' && ch <= 'z' ? ch & ~0x20 : ch;
}

inline bool EqualNoCase(Kob_UniChar a, Kob_UniChar b) { return a == b || ToLower(a) == ToLower(b); }

// What the operands of strclass, clockRead and lreplace4 stand for.
#pragma once

#include "values/kobStringOps.h"

struct StringClassDesc {
    const char* name;
    CharTest* test;
};

// Indexed by the operand of strclass.
inline constexpr StringClassDesc kStringClasses[] = {
    {"alnum", Kob_UniCharIsAlnum},     {"alpha", Kob_UniCharIsAlpha}, {"ascii", IsAsciiChar},
    {"control", Kob_UniCharIsControl}, {"digit", Kob_UniCharIsDigit}, {"graph", Kob_UniCharIsGraph},
    {"lower", Kob_UniCharIsLower},     {"print", Kob_UniCharIsPrint}, {"punct", Kob_UniCharIsPunct},
    {"space", Kob_UniCharIsSpace},     {"upper", Kob_UniCharIsUpper}, {"word", Kob_UniCharIsWordChar},
    {"xdigit", IsXdigitChar},
};

enum class ClockReading { Clicks, Microseconds, Milliseconds, Seconds };

enum LreplaceFlags {
    kLreplaceEndIsLast = 1,    // "end" is the last element, not the place after it
    kLreplaceSingleIndex = 2,  // there is no last index, and nothing is removed
};

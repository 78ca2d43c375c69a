// The classes of characters that the operand of strclass names.
#pragma once

#include "values/kobStringOps.h"

struct StringClass {
    const char* name;
    CharTest* test;
};

inline constexpr StringClass kStringClassTable[] = {
    {"alnum", Kob_UniCharIsAlnum},     {"alpha", Kob_UniCharIsAlpha}, {"ascii", IsAsciiChar},
    {"control", Kob_UniCharIsControl}, {"digit", Kob_UniCharIsDigit}, {"graph", Kob_UniCharIsGraph},
    {"lower", Kob_UniCharIsLower},     {"print", Kob_UniCharIsPrint}, {"punct", Kob_UniCharIsPunct},
    {"space", Kob_UniCharIsSpace},     {"upper", Kob_UniCharIsUpper}, {"word", Kob_UniCharIsWordChar},
    {"xdigit", IsXdigitChar},
};

consteval int StringClassIndex(std::string_view name) {
    int index = 0;
    while (kStringClassTable[index].name != name) index++;
    return index;
}

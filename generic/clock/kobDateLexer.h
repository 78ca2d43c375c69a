// The words and numbers of a free-form date.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// The kinds are characters, so that the grammar can spell a form as a string. Punctuation, and the T of an ISO time,
// are tokens of their own kind.
enum DateTokenKind : char {
    DATE_END = '$',
    DATE_UNKNOWN = '?',
    DATE_NUMBER = 'n',
    DATE_SIX_DIGITS = '6',
    DATE_EIGHT_DIGITS = '8',
    DATE_LONG_ISO = 'L',  // the first eight of twelve or fourteen digits
    DATE_MONTH = 'M',
    DATE_WEEKDAY = 'W',
    DATE_MERIDIAN = 'P',  // 1 for the afternoon
    DATE_ZONE = 'Z',      // minutes west
    DATE_DAYLIGHT_ZONE = 'D',
    DATE_ZONE_AND_HOURS = '2',  // a zone that is followed by a sign and two digits, or by four
    DATE_ZONE_AND_HHMM = '4',
    DATE_DST = 'd',
    DATE_MONTH_UNIT = 'm',
    DATE_DAY_UNIT = 'y',
    DATE_SECOND_UNIT = 's',
    DATE_NEXT = 'N',
    DATE_AGO = 'A',
    DATE_EPOCH = 'E',
    DATE_STARDATE = 'S',
};

struct DateToken {
    char kind;
    int64_t value = 0;
    size_t digits = 0;           // of a number
    size_t first = 0, last = 0;  // where its first and its last character start
};

// The last token is DATE_END. White space and comments in parentheses give none.
std::vector<DateToken> LexDate(std::string_view text);

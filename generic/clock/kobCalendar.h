// The calendar: Julian day numbers to and from years, months, days and ISO weeks.
//
// Days before the changeover are in the Julian calendar, and the others in the Gregorian. Nothing here overflows while
// years stay within 40 bits, and every other field within 48.
#pragma once

#include <cstdint>

inline constexpr int64_t kSecondsPerDay = 86400;
inline constexpr int64_t kEpochJulianDay = 2440588;
inline constexpr int64_t kChangeover = 2361222;  // 14 September 1752

constexpr int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b < 0); }
constexpr int64_t FloorMod(int64_t a, int64_t b) { return a % b + (a % b < 0 ? b : 0); }

enum class Era { CE, BCE };

struct Date {
    int64_t julianDay = 0;
    bool gregorian = true;
    Era era = Era::CE;
    int64_t year = 0;  // within the era
    int64_t dayOfYear = 0;
    int64_t month = 0;
    int64_t dayOfMonth = 0;
    int64_t iso8601Year = 0;
    int64_t iso8601Week = 0;
    int64_t dayOfWeek = 0;  // Monday is 1 and Sunday 7

    // Every field of a day.
    static Date Of(int64_t julianDay, int64_t changeover = kChangeover);

    bool isLeapYear() const;
    int daysInYear() const { return 365 + isLeapYear(); }
    int daysInMonth() const;

    // Carries into the year; the other fields are left as they are.
    void addMonths(int64_t months);
};

bool IsGregorianLeapYear(int64_t year);

// Each sets julianDay from the era and the fields that it names, which need not be in their ranges. The first two also
// say which calendar that is.
void GetJulianDayFromEraYearMonthDay(Date& date, int64_t changeover = kChangeover);
void GetJulianDayFromEraYearDay(Date& date, int64_t changeover = kChangeover);
void GetJulianDayFromEraYearWeekDay(Date& date, int64_t changeover = kChangeover);

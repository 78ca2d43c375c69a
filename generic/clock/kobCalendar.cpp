// Calendar arithmetic. It is done in astronomical years, in which 1 BCE is 0, and with divisions that round down.
#include "clock/kobCalendar.h"

#include <algorithm>

namespace {

// The day before 1 January of the year 1, in each calendar.
constexpr int64_t kGregorianOrigin = 1721425;
constexpr int64_t kJulianOrigin = 1721423;

constexpr int64_t kDaysIn400Years = 146097;
// A century has 24 leap days, so four of them fall a day short of the 400 years, whose last year
// is a leap year as well.
constexpr int64_t kDaysIn100Years = 36524;
constexpr int64_t kDaysIn4Years = 1461;

// Month 13 is allowed and gives the length of the year, which lets callers subtract neighbouring
// entries for December too.
int DaysBeforeMonth(int64_t month, bool leap) {
    static constexpr int kCommonYear[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
    return kCommonYear[month - 1] + (leap && month > 2);
}

// Converts in either direction.
int64_t Astronomical(Era era, int64_t year) { return era == Era::BCE ? 1 - year : year; }

void SetYear(Date& date, int64_t astronomical) {
    date.era = astronomical <= 0 ? Era::BCE : Era::CE;
    date.year = Astronomical(date.era, astronomical);
}

// The year 0 shows why the divisions round down: `past` is -1, and both calendars come out 366
// days before their origin, since that year is a leap year.
int64_t DayBeforeYear(int64_t astronomical, bool gregorian) {
    int64_t past = astronomical - 1;
    int64_t days = 365 * past + FloorDiv(past, 4);
    return gregorian ? kGregorianOrigin + days - FloorDiv(past, 100) + FloorDiv(past, 400) : kJulianOrigin + days;
}

// Tries the Gregorian calendar, and falls back on the Julian. `dayOfYear` depends on which of them the date is in.
template <class DayOfYear>
void PlaceInCalendar(Date& date, int64_t changeover, DayOfYear dayOfYear) {
    // A date that the changeover skips ends up Julian. With the default, 10 September 1752 is day
    // 2361218 as Gregorian, which is too early, so it becomes Julian day 2361229, although that
    // lies past the changeover.
    for (bool gregorian : {true, false}) {
        // Must be set before `dayOfYear` runs, which may ask for the leap year of this calendar.
        date.gregorian = gregorian;
        date.julianDay = DayBeforeYear(Astronomical(date.era, date.year), gregorian) + dayOfYear();
        if (date.julianDay >= changeover) return;
    }
}

// Takes whole periods off a number of days, and returns how many. The last period may be a day longer.
int64_t TakePeriods(int64_t& days, int64_t length, int64_t most = INT64_MAX) {
    int64_t count = std::min(FloorDiv(days, length), most);
    days -= count * length;
    return count;
}

void GetGregorianEraYearDay(Date& date, int64_t changeover) {
    date.gregorian = date.julianDay >= changeover;
    int64_t days = date.julianDay - (date.gregorian ? kGregorianOrigin : kJulianOrigin) - 1;
    int64_t year = 1;
    if (date.gregorian) {
        year += 400 * TakePeriods(days, kDaysIn400Years);
        // The limits of 3 keep the last day of a long period in its own year. For 31 December
        // 2000, 146096 days remain here; taking 3 centuries, 24 four-year periods and 3 years
        // leaves 365, hence day 366.
        year += 100 * TakePeriods(days, kDaysIn100Years, 3);
    }
    year += 4 * TakePeriods(days, kDaysIn4Years);
    year += TakePeriods(days, 365, 3);
    SetYear(date, year);
    date.dayOfYear = days + 1;
}

void GetMonthDay(Date& date) {
    bool leap = date.isLeapYear();
    // This guess is never too late, as no month is longer than 31 days, so stepping forward is
    // enough. Day 60 of a common year starts at February and moves on to 1 March.
    date.month = date.dayOfYear / 32 + 1;
    while (date.dayOfYear > DaysBeforeMonth(date.month + 1, leap)) date.month++;
    date.dayOfMonth = date.dayOfYear - DaysBeforeMonth(date.month, leap);
}

// Week 1 is the one that holds 4 January. Julian day 0 was a Monday.
int64_t MondayOfWeekOne(int64_t astronomical, int64_t changeover) {
    // The era stays CE, under which a year of 0 or less passes through unchanged.
    Date fourth{.year = astronomical, .dayOfYear = 4};
    GetJulianDayFromEraYearDay(fourth, changeover);
    return fourth.julianDay - FloorMod(fourth.julianDay, 7);
}

// Going back 3 days makes the following year the latest candidate: 31 December 2024 already
// belongs to week 1 of 2025, while 1 January 2021 falls back to 2020.
void GetIso8601WeekFromJulianDay(Date& date, int64_t changeover) {
    Date earlier{.julianDay = date.julianDay - 3};
    GetGregorianEraYearDay(earlier, changeover);
    int64_t year = Astronomical(earlier.era, earlier.year) + 1;
    if (date.julianDay < MondayOfWeekOne(year, changeover)) year--;

    // Expressed in the era of the date itself, so it can be 0 or less near the turn of the era.
    date.iso8601Year = Astronomical(date.era, year);
    date.iso8601Week = (date.julianDay - MondayOfWeekOne(year, changeover)) / 7 + 1;
    date.dayOfWeek = FloorMod(date.julianDay, 7) + 1;
}

}  // namespace

bool IsGregorianLeapYear(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

Date Date::Of(int64_t julianDay, int64_t changeover) {
    Date date{.julianDay = julianDay};
    GetGregorianEraYearDay(date, changeover);
    GetMonthDay(date);
    GetIso8601WeekFromJulianDay(date, changeover);
    return date;
}

bool Date::isLeapYear() const {
    int64_t astronomical = Astronomical(era, year);
    return gregorian ? IsGregorianLeapYear(astronomical) : astronomical % 4 == 0;
}

int Date::daysInMonth() const {
    return DaysBeforeMonth(month + 1, isLeapYear()) - DaysBeforeMonth(month, isLeapYear());
}

void Date::addMonths(int64_t months) {
    int64_t fromJanuary = month - 1 + months;
    SetYear(*this, Astronomical(era, year) + FloorDiv(fromJanuary, 12));
    month = FloorMod(fromJanuary, 12) + 1;
}

void GetJulianDayFromEraYearMonthDay(Date& date, int64_t changeover) {
    // Brings the month into 1 to 12 before it indexes the table: month 14 becomes February of the
    // next year. The day needs no such care, as day 0 simply lands on the day before the first.
    date.addMonths(0);
    PlaceInCalendar(date, changeover, [&] { return DaysBeforeMonth(date.month, date.isLeapYear()) + date.dayOfMonth; });
}

void GetJulianDayFromEraYearDay(Date& date, int64_t changeover) {
    PlaceInCalendar(date, changeover, [&] { return date.dayOfYear; });
}

void GetJulianDayFromEraYearWeekDay(Date& date, int64_t changeover) {
    int64_t monday = MondayOfWeekOne(Astronomical(date.era, date.iso8601Year), changeover);
    date.julianDay = monday + 7 * (date.iso8601Week - 1) + date.dayOfWeek - 1;
}

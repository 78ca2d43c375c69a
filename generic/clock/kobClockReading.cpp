// From the parts of a date to seconds: filling in what was left out, validating, and applying relative offsets.
#include "clock/kobClockReading.h"

namespace {

// It bounds each time term and offset so that their sums cannot overflow: the three terms of
// ToSeconds and relative.seconds together come to about 2^58, well inside 64 bits.
constexpr int64_t kLargestOffset = int64_t{1} << 56;

bool Within(int64_t value, int64_t least, int64_t most) { return value >= least && value <= most; }

// The remainder by 12 sends hour 12 to the start of its half day: 12:30 AM gives 1800 and 12:30 PM
// gives 45000.
int64_t ToSeconds(const DateReading& time) {
    int64_t hour =
        time.meridian == Meridian::None ? time.hour : time.hour % 12 + (time.meridian == Meridian::PM ? 12 : 0);
    return (hour * 60 + time.minutes) * 60 + time.second;
}

// With a yearCentury of 2000 and a centurySwitch of 38, year 37 becomes 2037 and year 38 becomes
// 1938.
int64_t WithCentury(const ClockClientData& clock, int64_t year) {
    return year + clock.yearCentury - (year >= clock.centurySwitch ? 100 : 0);
}

// The Failure returned serves both kinds of caller: those that return an int status and those that
// return an empty optional.
Failure FailInvalid(Interp* interp, const char* complaint, const char* item) {
    return Fail(interp, {"CLOCK", "invInpStr", item}, "unable to convert input string: %s", complaint);
}

int ValidateYears(Interp* interp, const ClockClientData& clock, const DateReading& date) {
    if (date.has(PART_ISO_YEAR) && !Within(date.iso8601Year, clock.minYear, clock.maxYear)) {
        return FailInvalid(interp, "invalid iso year", "iso year");
    }
    if (date.has(PART_YEAR) && !Within(date.year, clock.minYear, clock.maxYear)) {
        return FailInvalid(interp, "invalid year", "year");
    }
    // CompleteYears copies one year into the other without marking it as given, so this compares
    // only two years that the text itself holds.
    if (date.hasAll(PART_YEAR | PART_ISO_YEAR) && date.year != date.iso8601Year) {
        return FailInvalid(interp, "ambiguous year", "year");
    }
    return KOB_OK;
}

int ValidateDays(Interp* interp, const DateReading& date) {
    if (date.has(PART_MONTH) && !Within(date.month, 1, 12)) return FailInvalid(interp, "invalid month", "month");
    if (date.has(PART_DAY) && !Within(date.dayOfMonth, 1, 31)) return FailInvalid(interp, "invalid day", "day");

    // The conversions write into their argument, so they work on copies and the reading keeps its
    // own day. Parts that the text lacks come from the base time.
    Date byMonth = date, byYear = date;
    GetJulianDayFromEraYearMonthDay(byMonth);
    GetJulianDayFromEraYearDay(byYear);
    // The range check above lets 30 February through; the length of the month depends on the year
    // as well.
    if (date.hasAll(PART_MONTH | PART_DAY) && date.dayOfMonth > byMonth.daysInMonth()) {
        return FailInvalid(interp, "invalid day", "");
    }
    if (date.has(PART_DAY_OF_YEAR) && !Within(date.dayOfYear, 1, byYear.daysInYear())) {
        return FailInvalid(interp, "invalid day of year", "day of year");
    }
    // In 2024, 1 March agrees only with day of year 61; in 2023 it would be 60.
    if (date.hasAll(PART_MONTH | PART_DAY | PART_DAY_OF_YEAR) && byMonth.julianDay != byYear.julianDay) {
        return FailInvalid(interp, "ambiguous day", "day");
    }
    return KOB_OK;
}

int ValidateTime(Interp* interp, const DateReading& time) {
    if (!time.has(PART_TIME)) return KOB_OK;
    if (!Within(time.hour, 0, time.meridian == Meridian::None ? 23 : 12)) {
        return FailInvalid(interp, "invalid time (hour)", "hour");
    }
    if (time.minutes > 59) return FailInvalid(interp, "invalid time (minutes)", "minutes");
    if (!Within(time.second, 0, 59) || ToSeconds(time) < 0) return FailInvalid(interp, "invalid time", "seconds");
    return KOB_OK;
}

// The chain stops at the first failure, so a single complaint is left. Years come first because
// the checks of days calculate with them.
bool ClockValidDate(Interp* interp, const ClockClientData& clock, const DateReading& date) {
    return ValidateYears(interp, clock, date) == KOB_OK && ValidateDays(interp, date) == KOB_OK &&
           ValidateTime(interp, date) == KOB_OK;
}

// `namedDay` is the day that a weekday in the text must agree with.
std::optional<int64_t> ClockAssembleSeconds(Interp* interp, ClockClientData& clock, const DateReading& date,
                                            int64_t namedDay, bool validate) {
    auto local = LocalSecondsOf(interp, date.julianDay, date.secondOfDay);
    if (!local) return std::nullopt;
    // A local time in an hour that a clock change repeats stands for two UTC times, so an
    // unchanged base time keeps its own seconds instead of being converted back. A zone in the
    // text makes the same local time another moment. Local seconds in the text have replaced the
    // base's, so the comparison would hold while date.seconds is still the base's.
    bool unchanged = *local == date.localSeconds && !date.has(PART_ZONE | PART_LOCAL_SECONDS);
    auto utc = unchanged ? UtcTime{date.seconds} : ConvertLocalToUTC(interp, clock, *local, date.zone);
    if (!utc) return std::nullopt;

    // Such a time lies in the gap when clocks go forward, as 02:30 does when 02:00 becomes 03:00.
    if (validate && !utc->exists) {
        return FailInvalid(interp, "invalid time (does not exist in this time-zone)", "out-of-time");
    }
    // Julian day 0 is a Monday, which counts as 1. Day 2440588, 1 January 1970, leaves 3 and so
    // gives 4, Thursday.
    if (validate && date.has(PART_WEEKDAY) && date.dayOfWeek != FloorMod(namedDay, 7) + 1) {
        return FailInvalid(interp, "invalid day of week", "day of week");
    }
    return utc->seconds;
}

void CompleteYears(const ClockClientData& clock, DateReading& date) {
    auto complete = [&](int64_t& year, DatePart part, DatePart century) {
        // A century of 19 makes 98 into 1998. The four-digit groups mark the century as given but
        // leave it at 0, so 0050 stays year 50.
        if (date.has(part) && year < 100)
            year = date.has(century) ? year + 100 * date.century : WithCentury(clock, year);
    };
    complete(date.year, PART_YEAR, PART_CENTURY);
    complete(date.iso8601Year, PART_ISO_YEAR, PART_ISO_CENTURY);
    // The copying comes after both completions, so the year that was left out receives a full one.
    if (!date.has(PART_YEAR) && date.has(PART_ISO_YEAR)) date.year = date.iso8601Year;
    if (date.has(PART_YEAR) && !date.has(PART_ISO_YEAR)) date.iso8601Year = date.year;
}

bool GoesByWeek(const DateReading& date) {
    bool weekdayAlone = date.has(PART_WEEKDAY) && !date.has(PART_DAY | PART_MONTH | PART_DAY_OF_YEAR);
    bool fullDate = date.hasAll(PART_DATE) || date.hasAll(PART_YEAR | PART_DAY_OF_YEAR);
    // A two-digit ISO year next to a plain year with its century does not count as full, so the
    // plain date wins.
    bool fullIsoYear = date.has(PART_ISO_YEAR) && (date.has(PART_ISO_CENTURY) || !date.has(PART_CENTURY));
    // Year, ISO week and weekday go by the week. A full year, month and day given with an ISO week
    // but no ISO year go by month and day.
    return (weekdayAlone || date.has(PART_ISO_WEEK)) && (!fullDate || fullIsoYear);
}

void ChooseJulianDay(DateReading& date) {
    if (GoesByWeek(date)) return GetJulianDayFromEraYearWeekDay(date);
    // A day of the month outranks the day of the year; ResolveFormattedReading has already dropped
    // one that came without a month.
    if (date.has(PART_DAY_OF_YEAR) && !date.has(PART_DAY)) return GetJulianDayFromEraYearDay(date);
    GetJulianDayFromEraYearMonthDay(date);
}

bool IsBeyondLastDay(const ClockClientData& clock, const DateReading& date) {
    constexpr int64_t kNoon = kSecondsPerDay / 2;
    // Julian days begin at noon, so midnight lies half a day before the whole number and 18:00 a
    // quarter after it.
    double fromNoon = static_cast<double>(date.secondOfDay - kNoon) / kSecondsPerDay;
    return static_cast<double>(date.julianDay) + fromNoon > clock.maxJulianDay;
}

// Free-form text has numbers of up to 64 bits in every place. The parts of a date must fit 32 bits; those of a time
// may be larger, as long as the time of day stays within the offsets that can be added to it.
bool HasSensibleSizes(const DateReading& date) {
    for (int64_t field : {date.year, date.month, date.dayOfMonth, date.weekdayOrdinal, date.monthOrdinal}) {
        if (!Within(field, INT32_MIN, INT32_MAX)) return false;
    }
    // With a meridian only this remainder enters ToSeconds, so only it needs a bound.
    int64_t hour = date.meridian == Meridian::None ? date.hour : date.hour % 12;
    if (!Within(hour, -kLargestOffset / 3600, kLargestOffset / 3600) ||
        !Within(date.minutes, -kLargestOffset / 60, kLargestOffset / 60) ||
        !Within(date.second, -kLargestOffset, kLargestOffset)) {
        return false;
    }
    return !date.overflowed && Within(date.relative.seconds, -kLargestOffset, kLargestOffset) &&
           Within(date.relative.days, -kLargestOffset, kLargestOffset) &&
           Within(date.relative.months, -kLargestOffset, kLargestOffset);
}

int UseNamedZone(Interp* interp, ClockClientData& clock, DateReading& date) {
    bool isGmt = date.zoneOffset == 0 && !date.daylightZone;
    // An offset of -18000 with daylight time is named for -14400. Offset 0 with daylight time is
    // an hour east, hence not GMT.
    date.zone = isGmt ? clock.gmt.get() : NewString(OffsetName(date.zoneOffset + (date.daylightZone ? 3600 : 0)));
    return ClockSetupTimeZone(interp, clock, date.zone);
}

// Seconds that stay within the day are left to be added to the UTC time; those that leave it become days.
bool ApplyOffsets(Interp* interp, DateReading& date) {
    Offsets& by = date.relative;
    int64_t total = date.secondOfDay + by.seconds;
    // 23:00 plus 7200 seconds makes 90000: one day more, 3600 seconds left, counted from midnight.
    // Division truncates toward zero, so 01:00 less two hours gives -3600, which still counts as
    // day 0 and is left for the UTC time. ResolveFreeReading later adds whatever remains in
    // by.seconds.
    if (total / kSecondsPerDay != date.secondOfDay / kSecondsPerDay) {
        by.days += total / kSecondsPerDay;
        by.seconds = total % kSecondsPerDay;
        date.secondOfDay = 0;
    }
    auto day = ShiftJulianDay(interp, date.julianDay, by.months, by.days);
    date.julianDay = day.value_or(0);
    return day.has_value();
}

bool ApplyOrdinalMonth(Interp* interp, DateReading& date) {
    int64_t direction = date.monthOrdinal > 0 ? 1 : -1;
    // The distance is 1 to 12 months, so the present month never counts as the nearest. From March
    // forward to January it is 10, and from March to March 12. Each further ordinal adds a year.
    int64_t toNearest = FloorMod(direction * (date.ordinalMonth - Date::Of(date.julianDay).month) - 1, 12) + 1;
    auto day = ShiftJulianDay(interp, date.julianDay, direction * toNearest + 12 * (date.monthOrdinal - direction), 0);
    date.julianDay = day.value_or(0);
    return day.has_value();
}

// The first such weekday is the one on or after the date.
void ApplyOrdinalWeekday(DateReading& date) {
    // Ordinals 0 and 1 both mean no extra week, 2 means one more and -1 one week back. From
    // Thursday, day 2440588, the first Monday is 4 days on.
    int64_t weeks = date.weekdayOrdinal - (date.weekdayOrdinal > 0);
    date.julianDay += FloorMod(date.dayOfWeek - 1 - date.julianDay, 7) + 7 * weeks;
}

bool ClockApplyRelative(Interp* interp, DateReading& date) {
    if (!ApplyOffsets(interp, date)) return false;
    if (date.has(PART_ORDINAL_MONTH) && !ApplyOrdinalMonth(interp, date)) return false;
    // Next to a written date the weekday moves nothing; ClockAssembleSeconds checks it instead.
    if (date.has(PART_WEEKDAY) && !date.has(PART_DATE)) ApplyOrdinalWeekday(date);
    return true;
}

}  // namespace

std::optional<int64_t> ShiftJulianDay(Interp* interp, int64_t julianDay, int64_t months, int64_t days) {
    if (months != 0) {
        Date date = Date::Of(julianDay);
        date.addMonths(months);
        if (date.year > INT32_MAX) return FailDateTooLarge(interp);
        GetJulianDayFromEraYearMonthDay(date);
        date.dayOfMonth = std::min<int64_t>(date.dayOfMonth, date.daysInMonth());
        // The first conversion used the unclamped day. 31 January plus one month is cut to the
        // last of February, and only this second call gives that day's number.
        GetJulianDayFromEraYearMonthDay(date);
        julianDay = date.julianDay;
    }
    if (Date::Of(julianDay + days).year > INT32_MAX) return FailDateTooLarge(interp);
    return julianDay + days;
}

std::optional<int64_t> ResolveFormattedReading(Interp* interp, ClockClientData& clock, DateReading& date,
                                               bool validate) {
    constexpr uint32_t kCalendarParts =
        PART_DATE | PART_DAY_OF_YEAR | PART_WEEKDAY | PART_ISO_YEAR | PART_ISO_WEEK | PART_ERA;
    // This must precede validation and the choice of the day, or the stray day would be checked
    // and would outrank the day of the year.
    if (date.has(PART_DAY_OF_YEAR) && !date.has(PART_MONTH)) date.given &= ~PART_DAY;
    CompleteYears(clock, date);
    if (validate && !ClockValidDate(interp, clock, date)) return std::nullopt;
    // UTC seconds outrank every other part, though validation has still looked at the others.
    if (date.has(PART_SECONDS)) return date.seconds;

    if (date.has(PART_LOCAL_SECONDS)) {
        // Flooring keeps the second of the day positive before the epoch: -1 becomes second 86399
        // of the day before.
        date.julianDay = kEpochJulianDay + FloorDiv(date.localSeconds, kSecondsPerDay);
        date.secondOfDay = FloorMod(date.localSeconds, kSecondsPerDay);
    }
    if (date.has(kCalendarParts) && !date.has(PART_JULIAN_DAY)) ChooseJulianDay(date);
    // A written time wins, then a second of the day already set by a Julian day, stardate or local
    // seconds; otherwise the day starts at midnight.
    if (date.has(PART_TIME) || !date.has(PART_SECOND_OF_DAY | PART_LOCAL_SECONDS)) {
        date.secondOfDay = date.has(PART_TIME) ? ToSeconds(date) : 0;
    }
    if (date.has(PART_JULIAN_DAY) && IsBeyondLastDay(clock, date)) {
        return Fail(interp, {"CLOCK", "dateTooLarge"}, "requested date too large to represent");
    }
    return ClockAssembleSeconds(interp, clock, date, date.julianDay, validate);
}

std::optional<int64_t> ResolveFreeReading(Interp* interp, ClockClientData& clock, DateReading& date, bool validate) {
    if (date.has(PART_YEAR) && date.year < 100) date.year = WithCentury(clock, date.year);
    if (date.has(PART_ZONE) && UseNamedZone(interp, clock, date) != KOB_OK) return std::nullopt;
    // Fields out of their ranges are invalid before they are too large.
    if (validate && !ClockValidDate(interp, clock, date)) return std::nullopt;
    if (!HasSensibleSizes(date)) return FailDateTooLarge(interp);

    if (date.has(PART_TIME)) {
        // An offset of seconds alone reaches neither branch, so it counts from the base's own time
        // of day.
        date.secondOfDay = ToSeconds(date);
    } else if (date.has(PART_DATE | PART_WEEKDAY | PART_ORDINAL_MONTH) || date.relative.months || date.relative.days) {
        date.secondOfDay = 0;
    }
    if (date.has(PART_DATE)) GetJulianDayFromEraYearMonthDay(date);
    // Kept before the offsets move the day, because a weekday in the text must agree with the date
    // as written.
    int64_t writtenDay = date.julianDay;
    if (!ClockApplyRelative(interp, date)) return std::nullopt;

    auto seconds =
        ClockAssembleSeconds(interp, clock, date, date.has(PART_DATE) ? writtenDay : date.julianDay, validate);
    // Added after the conversion, these are elapsed seconds, so a clock change in between does not
    // stretch or shorten them.
    if (seconds) *seconds += date.relative.seconds;
    return seconds;
}

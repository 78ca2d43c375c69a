// What the two scanners find in a text, and how that becomes a time.
#pragma once

#include "clock/kobClockZone.h"

// The parts that a text can give.
enum DatePart : uint32_t {
    PART_YEAR = 1 << 0,
    PART_MONTH = 1 << 1,
    PART_DAY = 1 << 2,
    PART_DAY_OF_YEAR = 1 << 3,
    PART_WEEKDAY = 1 << 4,
    PART_ISO_YEAR = 1 << 5,
    PART_ISO_WEEK = 1 << 6,
    PART_ERA = 1 << 7,
    PART_CENTURY = 1 << 8,  // of the year, and the next of the ISO year
    PART_ISO_CENTURY = 1 << 9,
    PART_JULIAN_DAY = 1 << 10,
    PART_TIME = 1 << 11,
    PART_SECOND_OF_DAY = 1 << 12,
    PART_LOCAL_SECONDS = 1 << 13,
    PART_SECONDS = 1 << 14,
    PART_ZONE = 1 << 15,
    PART_RELATIVE = 1 << 16,
    PART_ORDINAL_MONTH = 1 << 17,
    PART_DATE = PART_YEAR | PART_MONTH | PART_DAY,
};

enum class Meridian { AM, PM, None };

struct Offsets {
    int64_t months = 0, days = 0, seconds = 0;
};

// It starts as the base time, and the fields that the text gives replace the base's.
struct DateReading : ClockDateFields {
    uint32_t given = 0;
    ObjRef zone;
    int64_t century = 0;
    int64_t hour = 0, minutes = 0, second = 0;
    Meridian meridian = Meridian::None;
    int64_t ignored = 0;

    // From free-form text only.
    int64_t zoneOffset = 0;  // seconds east
    bool daylightZone = false;
    Offsets relative;
    bool overflowed = false;  // while they were summed
    int64_t weekdayOrdinal = 0;
    int64_t monthOrdinal = 0, ordinalMonth = 0;

    bool has(uint32_t anyPart) const { return given & anyPart; }
    bool hasAll(uint32_t parts) const { return (given & parts) == parts; }
};

// These fill in the reading, or leave an error. The second's message is that of the parser alone.
int ClockScan(Interp* interp, ClockClientData& clock, Catalog& catalog, Kob_Obj* format, Kob_Obj* input,
              DateReading& reading);
int ClockFreeScan(Interp* interp, std::string_view input, DateReading& reading);

// The time that a reading of either kind stands for.
std::optional<int64_t> ResolveFormattedReading(Interp* interp, ClockClientData& clock, DateReading& reading,
                                               bool validate);
std::optional<int64_t> ResolveFreeReading(Interp* interp, ClockClientData& clock, DateReading& reading, bool validate);

// The day that lies so many months and then days away. A day that the month lacks becomes its last.
std::optional<int64_t> ShiftJulianDay(Interp* interp, int64_t julianDay, int64_t months, int64_t days);

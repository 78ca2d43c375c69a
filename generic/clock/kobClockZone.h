// Time zones. A zone is an element of ::kob::clock::TZData: rows {start offset isDst name} in order of their start, or
// no rows at all for the system's local time.
#pragma once

#include "clock/kobClockState.h"
#include "values/kobListObj.h"

// A moment as the calendar and the clocks of one zone show it.
struct ClockDateFields : Date {
    int64_t seconds = 0;       // UTC, since the epoch
    int64_t localSeconds = 0;  // the same count by the wall clock
    int64_t secondOfDay = 0;
    int tzOffset = 0;
    ObjRef tzName;
};

// Moves whenever KOB_TZ or TZ has come to name another zone.
uint32_t ClockGetTZEpoch();

// The zone that applies when none is named. Null after an error.
ObjRef ClockSystemZone(Interp* interp, ClockClientData& clock);

// Has the library supply the zone's rows, if they are not there yet.
int ClockSetupTimeZone(Interp* interp, ClockClientData& clock, Kob_Obj* zone);

// An offset as a sign, hours and minutes, and seconds when there are any.
std::string OffsetName(int64_t secondsEast);

std::optional<ClockDateFields> GetDateFields(Interp* interp, ClockClientData& clock, int64_t seconds, Kob_Obj* zone,
                                             int64_t changeover = kChangeover);

struct UtcTime {
    int64_t seconds;
    bool exists = true;  // false when the wall clock skipped that reading
};

std::optional<UtcTime> ConvertLocalToUTC(Interp* interp, ClockClientData& clock, int64_t localSeconds, Kob_Obj* zone,
                                         int64_t changeover = kChangeover);

// The wall-clock count of a time on a day; an error when it is beyond any sensible range.
std::optional<int64_t> LocalSecondsOf(Interp* interp, int64_t julianDay, int64_t secondOfDay);

// A row of a table whose rows begin with the time from which they apply.
struct Transition {
    ListView row;
    int64_t start, end;
};

// The last row that has started by then, or the first of all. There must be a row; it needs `width` elements.
std::optional<Transition> LookupLastTransition(Interp* interp, const ListView& rows, int64_t time, Kob_Size width);

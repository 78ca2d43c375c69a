// Converts between UTC and local time. The two periods that were used last are remembered, and a local time that
// occurs twice is read as lying in one of them if it can: so a date that is worked out from another stays on its side.
#include "clock/kobClockZone.h"

#include <algorithm>
#include <vector>

#include "base/kobDString.h"
#include "base/kobPlatform.h"
#include "fs/kobEnv.h"
#include "values/kobNumberObj.h"

namespace {

// Finds the period of a zone that covers a moment and applies its offset, in either direction.
// Both directions first try the two periods in ClockClientData, then read the zone's rows from the
// table; a zone without rows is left to the platform, and :GMT has offset zero.
// LookupLastTransition does the search for a known UTC time, and the way back from local time
// repeats it with guessed offsets. Except for :GMT, ClockSetupTimeZone has to come before a
// conversion, as the conversions only read the table. The text of KOB_TZ or TZ is cached with a
// counter that tells when a system zone chosen earlier is out of date.
constexpr Kob_Size kRowWidth = 4;
constexpr size_t kMostOffsetsTried = 8;
// Keeps LocalSecondsOf within 64 bits: a day has 86400 seconds, less than 2^17, so 2^46 days come
// to less than 2^63 seconds.
constexpr int64_t kLargestJulianDay = int64_t{1} << 46;

// The epoch starts at 1 while a new ClockClientData holds 0, so a state that has not chosen a
// system zone yet does not match.
struct ZoneEnvironment {
    std::optional<std::string> zone;
    uint32_t epoch = 1;
    uint32_t envEpochSeen = 0;
    std::optional<int64_t> readAt;
};

// The variables are read again once a second, for the sake of an embedder that changes them behind our back.
const ZoneEnvironment& CurrentZoneEnvironment() {
    static ZoneEnvironment environment;
    Kob_Time now;
    Kob_GetTime(&now);
    if (environment.readAt == now.sec && environment.envEpochSeen == KobEnvEpoch) return environment;
    environment.readAt = now.sec;
    environment.envEpochSeen = KobEnvEpoch;

    DString buffer;
    const char* text = KobGetEnv("KOB_TZ", buffer);
    if (!text) text = KobGetEnv("TZ", buffer);
    auto zone = text ? std::optional<std::string>(text) : std::nullopt;
    // The exchange stores the new text and yields the old one, so the epoch moves only when the
    // text differs; setting the variable to the same value again leaves chosen zones valid.
    if (std::exchange(environment.zone, zone) != zone) environment.epoch++;
    return environment;
}

// The pointer leads into the cached string and is good only until the environment is read again,
// so use it at once.
const char* SystemZoneRule() {
    const auto& zone = CurrentZoneEnvironment().zone;
    return zone ? zone->c_str() : nullptr;
}

bool IsGmt(Kob_Obj* zone) { return Str(zone) == ":GMT"; }
bool IsPosixTime(int64_t seconds) { return seconds >= 0 && seconds <= UINT32_MAX; }

Failure FailNotPosixTime(Interp* interp) {
    return Fail(interp, {"CLOCK", "argTooLarge"}, "number too large to represent as a Posix time");
}

std::optional<ListView> ZoneRows(Interp* interp, ClockClientData& clock, Kob_Obj* zone) {
    Kob_Obj* rows = Kob_GetVarByObjs(interp, clock.zoneTable, zone, KOB_GLOBAL_ONLY | KOB_LEAVE_ERR_MSG);
    return rows ? ListElements(interp, rows) : std::nullopt;
}

// The width is checked before any element is read, so callers may index up to it. The end is
// provisional: only LookupLastTransition knows where the next row starts.
std::optional<Transition> ReadTransition(Interp* interp, Kob_Obj* value, Kob_Size width) {
    auto row = ListElements(interp, value);
    if (!row) return std::nullopt;
    if (row->size() < width) return Fail(interp, {"CLOCK", "badRow"}, "malformed time table row \"%s\"", value);
    auto start = GetWide(interp, row->front());
    if (!start) return std::nullopt;
    return Transition{*row, *start, INT64_MAX};
}

std::optional<ZonePeriod> PeriodAt(Interp* interp, const ListView& rows, int64_t seconds) {
    auto found = LookupLastTransition(interp, rows, seconds, kRowWidth);
    auto offset = found ? GetInt(interp, found->row[1]) : std::nullopt;
    if (!offset) return std::nullopt;
    return ZonePeriod{.start = found->start, .end = found->end, .offset = *offset, .name = ObjRef(found->row[3])};
}

// Greenwich has no offset, whatever its rows say; it takes only its name from the first.
std::optional<ZonePeriod> GmtPeriod(Interp* interp, const ListView& rows) {
    if (rows.empty()) return Fail(interp, {"CLOCK", "badRow"}, "malformed time table row \"\"");
    auto first = ReadTransition(interp, rows[0], kRowWidth);
    if (!first) return std::nullopt;
    return ZonePeriod{.start = INT64_MIN, .end = INT64_MAX, .name = ObjRef(first->row[3])};
}

// Zones are compared by their text, so another object with the same name matches too. A slot that
// was never filled has no zone and matches nothing.
bool IsOfZone(const ZonePeriod& period, Kob_Obj* zone, int64_t changeover) {
    return period.zone && period.changeover == changeover && Str(period.zone) == Str(zone);
}

// The newest period goes to the front, the former front moves to the second slot and the former
// second is dropped.
void RememberPeriod(ClockClientData& clock, ZonePeriod period, Kob_Obj* zone, int64_t changeover) {
    period.zone = zone;
    period.changeover = changeover;
    clock.periods[1] = std::exchange(clock.periods[0], std::move(period));
}

// Start and end both stay 0, so this period holds no moment at all. It is not remembered either,
// and the platform is asked on every call.
std::optional<ZonePeriod> SystemPeriodAt(Interp* interp, int64_t seconds) {
    if (!IsPosixTime(seconds)) return FailNotPosixTime(interp);
    auto local = KobpUtcToLocal(SystemZoneRule(), seconds);
    if (!local) {
        return Fail(interp, {"CLOCK", "localtimeFailed"},
                    "localtime failed (clock value may be too large/small to represent)");
    }
    int offset = static_cast<int>(*local - seconds);
    return ZonePeriod{.offset = offset, .name = ObjRef(NewString(OffsetName(offset)))};
}

std::optional<ZonePeriod> ConvertUTCToLocal(Interp* interp, ClockClientData& clock, int64_t seconds, Kob_Obj* zone,
                                            int64_t changeover) {
    for (const ZonePeriod& period : clock.periods) {
        if (IsOfZone(period, zone, changeover) && period.holds(seconds)) return period;
    }
    auto rows = ZoneRows(interp, clock, zone);
    if (!rows) return std::nullopt;
    // :GMT is excepted, so that it is not taken for local time when its entry is empty; GmtPeriod
    // then reports the malformed table.
    if (rows->empty() && !IsGmt(zone)) return SystemPeriodAt(interp, seconds);

    auto period = IsGmt(zone) ? GmtPeriod(interp, *rows) : PeriodAt(interp, *rows, seconds);
    if (period) RememberPeriod(clock, *period, zone, changeover);
    return period;
}

// Guesses an offset and looks up the row that it leads to, until an offset comes up for the second time.
std::optional<ZonePeriod> ConvertLocalToUTCUsingTable(Interp* interp, const ListView& rows, int64_t localSeconds) {
    std::vector<int> tried;
    // Take offset 0 before 1000000 and 3600 from then on, with the skipped local time 1001800. The
    // row at 1001800 gives 3600, the one at 998200 gives 0, and 1001800 gives 3600 again, which
    // ends the search with that period. For an ordinary time the second lookup mostly confirms the
    // first.
    for (int offset = 0; tried.size() <= kMostOffsetsTried; tried.push_back(offset)) {
        auto period = PeriodAt(interp, rows, localSeconds - offset);
        if (!period || std::find(tried.begin(), tried.end(), period->offset) != tried.end()) return period;
        offset = period->offset;
    }
    return Fail(interp, {"CLOCK", "badRow"}, "loop in ConvertLocalToUTCUsingTable");
}

// Whether any offset can be added or taken away without overflow.
bool HasRoomForOffset(int64_t seconds) { return seconds > INT64_MIN - INT32_MIN && seconds < INT64_MAX - INT32_MAX; }

}  // namespace

uint32_t ClockGetTZEpoch() { return CurrentZoneEnvironment().epoch; }

ObjRef ClockSystemZone(Interp* interp, ClockClientData& clock) {
    if (clock.systemZone && clock.systemZoneEpoch == ClockGetTZEpoch()) return clock.systemZone;
    // The slot is emptied first because the library procedure may fill it itself through the
    // configure command. What it stored there takes precedence over what it returns.
    clock.systemZone.reset();
    ObjRef zone = CallClockLibrary(interp, "GetSystemTimeZone");
    if (!zone) return nullptr;
    if (!clock.systemZone) clock.systemZone = zone;
    clock.systemZoneEpoch = ClockGetTZEpoch();
    return clock.systemZone;
}

int ClockSetupTimeZone(Interp* interp, ClockClientData& clock, Kob_Obj* zone) {
    if (IsGmt(zone)) return KOB_OK;
    // Holds the zone while the library procedure runs, as that may release the caller's object.
    ObjRef held(zone);
    bool known = Kob_GetVarByObjs(interp, clock.zoneTable, zone, KOB_GLOBAL_ONLY);
    if (!known && !CallClockLibrary(interp, "SetupTimeZone", {zone})) return KOB_ERROR;
    clock.lastZone = zone;
    return KOB_OK;
}

// For example, -16200 gives "-0430", and 1172, which is 19 minutes and 32 seconds, gives
// "+001932". The sign is written separately so that the divisions work on a positive number.
std::string OffsetName(int64_t secondsEast) {
    int64_t size = std::abs(secondsEast);
    std::string name = StrFormat("%s%02d%02d", secondsEast < 0 ? "-" : "+", size / 3600, size / 60 % 60);
    return size % 60 == 0 ? name : name + StrFormat("%02d", size % 60);
}

std::optional<ClockDateFields> GetDateFields(Interp* interp, ClockClientData& clock, int64_t seconds, Kob_Obj* zone,
                                             int64_t changeover) {
    auto period = ConvertUTCToLocal(interp, clock, seconds, zone, changeover);
    if (!period) return std::nullopt;
    int64_t local;
    if (__builtin_add_overflow(seconds, period->offset, &local)) return FailDateTooLarge(interp);
    // Division rounds down, so times before the epoch fall on the right day: local second -1 is
    // second 86399 of the day before, not second -1 of the epoch's day.
    return ClockDateFields{Date::Of(kEpochJulianDay + FloorDiv(local, kSecondsPerDay), changeover),
                           seconds,
                           local,
                           FloorMod(local, kSecondsPerDay),
                           period->offset,
                           period->name};
}

std::optional<UtcTime> ConvertLocalToUTC(Interp* interp, ClockClientData& clock, int64_t localSeconds, Kob_Obj* zone,
                                         int64_t changeover) {
    if (IsGmt(zone)) return UtcTime{localSeconds};
    // Rules out overflow in the subtractions below and in the table search, which try offsets
    // before the right one is known.
    if (!HasRoomForOffset(localSeconds)) return FailDateTooLarge(interp);
    auto readIn = [&](const ZonePeriod& period) {
        return UtcTime{localSeconds - period.offset, period.holds(localSeconds - period.offset)};
    };
    for (const ZonePeriod& period : clock.periods) {
        if (!IsOfZone(period, zone, changeover)) continue;
        // A skipped reading lies outside the period that was found for it, so it is recognised by
        // the local time stored with the period and gets the same answer again. For a reading that
        // occurs twice, the newer matching period decides.
        if (readIn(period).exists || period.localSeconds == localSeconds) return readIn(period);
    }

    auto rows = ZoneRows(interp, clock, zone);
    if (!rows) return std::nullopt;
    if (rows->empty()) {
        auto seconds = KobpLocalToUtc(SystemZoneRule(), localSeconds);
        if (!seconds || !IsPosixTime(*seconds)) return FailNotPosixTime(interp);
        return UtcTime{*seconds};
    }
    auto period = ConvertLocalToUTCUsingTable(interp, *rows, localSeconds);
    if (!period) return std::nullopt;
    // Stored before the period is remembered, as RememberPeriod receives a copy.
    period->localSeconds = localSeconds;
    RememberPeriod(clock, *period, zone, changeover);
    return readIn(*period);
}

std::optional<int64_t> LocalSecondsOf(Interp* interp, int64_t julianDay, int64_t secondOfDay) {
    if (julianDay > kLargestJulianDay || julianDay < -kLargestJulianDay) return FailDateTooLarge(interp);
    return (julianDay - kEpochJulianDay) * kSecondsPerDay + secondOfDay;
}

std::optional<Transition> LookupLastTransition(Interp* interp, const ListView& rows, int64_t time, Kob_Size width) {
    // Row low has started by the given time, unless it is row 0; row high, if there is one, starts
    // later and gives the end. With starts 10, 20, 30 and time 25, row 1 becomes low, then row 2
    // becomes high with end 30, so the answer is row 1 from 20 to 30.
    Kob_Size low = 0, high = rows.size();
    int64_t end = INT64_MAX;
    while (high - low > 1) {
        Kob_Size middle = low + (high - low) / 2;
        auto candidate = ReadTransition(interp, rows[middle], 1);
        if (!candidate) return std::nullopt;
        (candidate->start <= time ? low : high) = middle;
        if (high == middle) end = candidate->start;
    }
    auto found = ReadTransition(interp, rows[low], width);
    if (found) found->end = end;
    // The first row also stands for all the time before it.
    if (found && low == 0) found->start = INT64_MIN;
    return found;
}

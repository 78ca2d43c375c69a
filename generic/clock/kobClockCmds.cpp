// clock format, clock scan and clock add: their common options, and the arithmetic of the last.
#include "clock/kobClockCmds.h"

#include "clock/kobClockFormat.h"
#include "clock/kobClockLocale.h"
#include "clock/kobClockReading.h"
#include "values/kobChoice.h"
#include "values/kobNumberObj.h"

namespace {

// The bound for clock values on either side of zero. It lies far enough below the limit of int64_t
// that Adder can let a total reach twice this value, and add a clock value to it, without
// overflow.
constexpr int64_t kLargestTime = int64_t{0xF00000} << 32;

enum Option { BASE, FORMAT, GMT, LOCALE, TIMEZONE, VALIDATE, OPTION_COUNT };

constexpr auto kOptions = Choices<Option>({{"-base", BASE},
                                           {"-format", FORMAT},
                                           {"-gmt", GMT},
                                           {"-locale", LOCALE},
                                           {"-timezone", TIMEZONE},
                                           {"-validate", VALIDATE}});

// What sets the three commands apart while they share one parser. `optionList` must name just the
// options that `refused` leaves open, since it is what the error message offers.
struct Syntax {
    const char* usage;
    const char* optionList;
    unsigned refused;  // a bit for each option
    bool takesOffsets = false;
};

constexpr Syntax kFormatSyntax = {
    "clock format clockval|now ?-format string? ?-gmt boolean? ?-locale LOCALE? ?-timezone ZONE?",
    "-format, -gmt, -locale, or -timezone", 1 << BASE | 1 << VALIDATE};
constexpr Syntax kScanSyntax = {
    "clock scan string ?-base seconds? ?-format string? ?-gmt boolean? ?-locale LOCALE? ?-timezone ZONE? "
    "?-validate boolean?",
    "-base, -format, -gmt, -locale, -timezone or -validate", 0};
constexpr Syntax kAddSyntax = {
    "clock add clockval|now ?number units?...?-gmt boolean? ?-locale LOCALE? ?-timezone ZONE?",
    "-gmt, -locale, or -timezone", 1 << BASE | 1 << FORMAT | 1 << VALIDATE, true};

struct Request {
    // Must stay the first member, because the initializer of `validate` reads through it. The
    // reference also keeps the clock's data alive if a script run on the way deletes the command.
    ClockRef clock;
    // Indexed by Option; null where the option was not given. The words are borrowed from the
    // caller's objv.
    Kob_Obj* options[OPTION_COUNT] = {};
    bool gmt = false;
    bool validate = clock->validate;
    ObjRef zone;
    ClockDateFields date;  // of the clock value, or of the base
};

// Bignums count as well, so that `clock add` reports them as too large and not as a bad option.
bool IsOffsetCount(Kob_Obj* word) { return GetWide(nullptr, word) || IsBignum(word); }

// Stores the value of one option, and for the two boolean ones its meaning too. An option that the
// command refuses gets the same message as an unknown one.
int ReadOption(Interp* interp, Request& request, const Syntax& syntax, Kob_Obj* word, Kob_Obj* value) {
    auto option = Choose(nullptr, word, kOptions, "option");
    if (!option || (syntax.refused & 1 << *option)) {
        return Fail(interp, {"CLOCK", "badOption", word}, "bad option \"%s\": must be %s", word, syntax.optionList);
    }
    // The exchange stores the new value and yields the old one, so a non-null result means that
    // the option came before.
    if (std::exchange(request.options[*option], value)) {
        return Fail(interp, {"CLOCK", "badOption", word}, "bad option \"%s\": doubly present", word);
    }
    if (*option != GMT && *option != VALIDATE) return KOB_OK;
    auto flag = GetBool(interp, value);
    if (!flag) return KOB_ERROR;
    (option == GMT ? request.gmt : request.validate) = *flag;
    return KOB_OK;
}

ObjRef ChooseZone(Interp* interp, const Request& request) {
    Kob_Obj* named = request.options[TIMEZONE];
    // The mere presence of -gmt clashes with -timezone, even when its value is false.
    if (named && request.options[GMT]) {
        return Fail(interp, {"CLOCK", "gmtWithTimezone"}, "cannot use -gmt and -timezone in same call");
    }
    if (request.gmt) return request.clock->gmt;
    // An empty -timezone counts as not given. The zone must be set up before GetDateFields uses
    // it, so a zone that fails here ends the command.
    ObjRef zone = named && !Str(named).empty() ? ObjRef(named) : ClockSystemZone(interp, *request.clock);
    return zone && ClockSetupTimeZone(interp, *request.clock, zone) == KOB_OK ? zone : nullptr;
}

// Null stands for now.
std::optional<int64_t> ReadClockValue(Interp* interp, Kob_Obj* word) {
    // A word that already is an integer skips the comparisons of text.
    if (!word || (!IsInt(word) && (Str(word) == "now" || Str(word) == "-now"))) {
        Kob_Time now;
        Kob_GetTime(&now);
        return now.sec;
    }
    // The conversion is silent, because the two messages below tell an integer out of range from a
    // word that is no integer.
    auto seconds = GetWide(nullptr, word);
    if (seconds && *seconds >= -kLargestTime && *seconds <= kLargestTime) return seconds;
    if (seconds || IsBignum(word))
        return Fail(interp, {"CLOCK", "badOption", word}, "integer value too large to represent");
    return Fail(interp, {"CLOCK", "badOption", word}, "bad seconds \"%s\": must be now or integer", word);
}

// Does the work that precedes each of the three commands: reads the options, settles the zone,
// then splits the clock value or the base into date fields. The order matters, since the fields
// depend on the zone and the zone on the options.
std::optional<Request> ClockParseFmtScnArgs(void* clientData, Interp* interp, const Syntax& syntax, Kob_Size objc,
                                            Kob_Obj* const objv[]) {
    // The command name and its first argument make two words, and the rest come in pairs. Past
    // this test objv[1] exists, and so does objv[i + 1] for each even i below objc.
    if (objc % 2 != 0) {
        Usage(interp, 0, objv, syntax.usage);
        SetErrorCode(interp, {"CLOCK", "wrongNumArgs"});
        return std::nullopt;
    }
    Request request{ClockRef(static_cast<ClockClientData*>(clientData))};
    for (Kob_Size i = 2; i < objc; i += 2) {
        // Tested before the options, so that -5 is read as a count and not as an option.
        // ClockAddObjCmd visits the skipped pairs later; options may therefore stand between
        // offsets and still apply to the whole command.
        if (syntax.takesOffsets && IsOffsetCount(objv[i])) continue;
        if (ReadOption(interp, request, syntax, objv[i], objv[i + 1]) != KOB_OK) return std::nullopt;
    }

    request.zone = ChooseZone(interp, request);
    if (!request.zone) return std::nullopt;
    // Only `clock scan` takes its moment from -base, as its objv[1] is the text to scan; without a
    // base it gets null, which means now. The test compares addresses, so callers must pass
    // kScanSyntax itself and not a copy.
    auto seconds = ReadClockValue(interp, &syntax == &kScanSyntax ? request.options[BASE] : objv[1]);
    auto date = seconds ? GetDateFields(interp, *request.clock, *seconds, request.zone) : std::nullopt;
    if (!date) return std::nullopt;
    request.date = std::move(*date);
    return request;
}

// ClockScan fills `reading` from the input, and ResolveFormattedReading turns it into seconds.
// Only this way of scanning needs the locale's catalog.
std::optional<int64_t> ScanByFormat(Interp* interp, const Request& request, Kob_Obj* input, DateReading& reading) {
    CatalogRef catalog = ClockMCDict(interp, *request.clock, request.options[LOCALE]);
    if (!catalog || ClockScan(interp, *request.clock, *catalog, request.options[FORMAT], input, reading) != KOB_OK) {
        return std::nullopt;
    }
    return ResolveFormattedReading(interp, *request.clock, reading, request.validate);
}

std::optional<int64_t> ScanFreely(Interp* interp, const Request& request, Kob_Obj* input, DateReading& reading) {
    if (request.options[LOCALE]) {
        return Fail(interp, {"CLOCK", "flagWithLegacyFormat"}, "legacy [clock scan] does not support -locale");
    }
    if (ClockFreeScan(interp, Str(input), reading) != KOB_OK) {
        // The parser's own message is still the interpreter's result at this point, and becomes
        // the tail of the new one.
        return Fail(interp, "unable to convert date-time string \"%s\": %s", input, Kob_GetObjResult(interp));
    }
    return ResolveFreeReading(interp, *request.clock, reading, request.validate);
}

// How a unit's count enters the pending offsets: multiplied by `size` and added to the member that
// `total` points to. Years become 12 months each, weeks 7 days.
struct Unit {
    int64_t Offsets::*total;
    int64_t size;  // 0 for weekdays
};

constexpr auto kUnits = Choices<Unit>({
    {"years", {&Offsets::months, 12}},
    {"months", {&Offsets::months, 1}},
    {"week", {&Offsets::days, 7}},
    {"weeks", {&Offsets::days, 7}},
    {"days", {&Offsets::days, 1}},
    {"weekdays", {&Offsets::days, 0}},
    {"hours", {&Offsets::seconds, 3600}},
    {"minutes", {&Offsets::seconds, 60}},
    {"seconds", {&Offsets::seconds, 1}},
});

// A weekend day counts as the Friday before it.
int64_t DaysForWeekdays(int64_t count, int64_t dayOfWeek) {
    // Whole weeks of five weekdays become seven days. A negative remainder gets two more days
    // back, as if it crossed a weekend: -1 gives -3, which is right from Monday to Friday.
    int64_t days = count / 5 * 7 + count % 5 - (count % 5 < 0 ? 2 : 0);
    int64_t start = std::min<int64_t>(dayOfWeek, 5);
    // Takes the day back to Friday if it was a weekend day, and adds 2 if the target would fall
    // past Friday. Thursday (4) plus 3: 4 + 3 > 5, so 3 + 2 = 5 days, a Tuesday. Wednesday (3)
    // minus 1: days is -3, 3 + 4 > 5, so -3 + 2 = -1, a Tuesday.
    return days - (dayOfWeek - start) + (start + FloorMod(days, 7) > 5 ? 2 : 0);
}

// Months and days move the calendar and keep the time of day; hours, minutes and seconds are time that passes.
class Adder {
public:
    // `date_` refers to the date inside the request, so adding changes that date in place.
    Adder(Interp* interp, Request& request) : interp_(interp), request_(request), date_(request.date) {}

    // Time that carries the clock into another day is counted first, so that the calendar moves from that day.
    bool add(int64_t count, Unit unit) {
        // At 23:00 with two hours pending this is 82800 + 7200 = 90000, beyond the 86400 seconds
        // of a day.
        int64_t timeOfDay = pending_.seconds + date_.secondOfDay;
        bool leavesDay = timeOfDay < 0 || timeOfDay >= kSecondsPerDay;
        // Earlier months or days must land before the next offset, because their order matters: a
        // month and then a day can end elsewhere than a day and then a month. Weekdays need the
        // exact day they start from. Seconds that stay within the day can wait.
        if ((unit.size == 0 || pending_.months || pending_.days || leavesDay) && !ApplyPending()) return false;

        // Julian day 0 was a Monday, so the remainder plus 1 runs from 1 for Monday to 7 for
        // Sunday: 2451545 leaves 5, a Saturday (6). It has to be read after ApplyPending, which
        // may move the day.
        int64_t amount = unit.size == 0 ? DaysForWeekdays(count, FloorMod(date_.julianDay, 7) + 1) : 0;
        // A count of hours may be as large as kLargestTime, and 3600 times that does not fit in 64
        // bits.
        if (unit.size != 0 && __builtin_mul_overflow(count, unit.size, &amount)) return TooLarge();
        int64_t& total = pending_.*unit.total;
        // On overflow `total` holds a wrapped value, so after a failure the adder must not be used
        // again; ClockAddObjCmd returns at once.
        if (__builtin_add_overflow(total, amount, &total) || total < -2 * kLargestTime || total > 2 * kLargestTime) {
            return TooLarge();
        }
        return true;
    }

    // The calendar moves first, then the new local time becomes UTC, and only then are the elapsed
    // seconds added. They stay pending here; ApplyPending clears them itself.
    std::optional<int64_t> finish() {
        if (!ApplyDays() || !SettleInUtc()) return std::nullopt;
        return date_.seconds + pending_.seconds;
    }

private:
    bool TooLarge() {
        FailDateTooLarge(interp_);
        return false;
    }

    bool ApplyDays() {
        if (!pending_.months && !pending_.days) return true;
        // The exchanges clear the offsets as they are used, so a second call does nothing. On
        // failure the day becomes 0, but callers stop on the false result.
        auto day = ShiftJulianDay(interp_, date_.julianDay, std::exchange(pending_.months, 0),
                                  std::exchange(pending_.days, 0));
        date_.julianDay = day.value_or(0);
        dayMoved_ = true;
        return day.has_value();
    }

    bool SettleInUtc() {
        // While the day has not moved, the seconds already in `date_` hold and are kept.
        // Converting them again could change a local time that occurs twice when clocks go back.
        if (!std::exchange(dayMoved_, false)) return true;
        auto local = LocalSecondsOf(interp_, date_.julianDay, date_.secondOfDay);
        auto utc = local ? ConvertLocalToUTC(interp_, *request_.clock, *local, request_.zone) : std::nullopt;
        if (utc) date_.seconds = utc->seconds;
        return utc.has_value();
    }

    // Brings `date_` up to date with what is pending. With no seconds pending, moving the day is
    // enough and UTC waits for a later step; otherwise the new moment has to be split into fields
    // again in the request's zone.
    bool ApplyPending() {
        if (!ApplyDays()) return false;
        if (pending_.seconds == 0) return true;
        // finish() adds the pending seconds, so they may be cleared only after it.
        auto seconds = finish();
        pending_.seconds = 0;
        auto date = seconds ? GetDateFields(interp_, *request_.clock, *seconds, request_.zone) : std::nullopt;
        if (!date) return false;
        date_ = std::move(*date);
        return date_.year <= INT32_MAX || TooLarge();
    }

    Interp* interp_;
    Request& request_;
    ClockDateFields& date_;  // of which only the day, the time of day and, unless the day has moved, the seconds hold
    Offsets pending_;
    bool dayMoved_ = false;
};

int AddOffset(Interp* interp, Adder& adder, Kob_Obj* countWord, Kob_Obj* unitWord) {
    // A bignum gives no value here and is reported below as too large. The unit is checked first,
    // so a bad unit wins over a bad count, and is reported even when the count is 0.
    auto count = GetWide(nullptr, countWord);
    auto unit = Choose(interp, unitWord, kUnits, "unit");
    if (!unit) return KOB_ERROR;
    // Units of time may count up to the largest clock value, while calendar units are held to 32
    // bits, which keeps their products with 12 or 7 small.
    int64_t limit = unit->total == &Offsets::seconds ? kLargestTime : INT32_MAX;
    if (!count || *count < -limit || *count > limit) return FailDateTooLarge(interp);
    return *count == 0 || adder.add(*count, *unit) ? KOB_OK : KOB_ERROR;
}

}  // namespace

int ClockFormatObjCmd(void* clientData, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    auto request = ClockParseFmtScnArgs(clientData, interp, kFormatSyntax, objc, objv);
    if (!request) return KOB_ERROR;
    CatalogRef catalog = ClockMCDict(interp, *request->clock, request->options[LOCALE]);
    if (!catalog) return KOB_ERROR;
    Kob_Obj* format = request->options[FORMAT] ? request->options[FORMAT] : request->clock->defaultFormat.get();
    return SucceedUnlessNull(interp, ClockFormat(interp, *catalog, format, request->date));
}

int ClockScanObjCmd(void* clientData, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    auto request = ClockParseFmtScnArgs(clientData, interp, kScanSyntax, objc, objv);
    if (!request) return KOB_ERROR;
    // The fields of the base are the starting point, which the scan then overwrites with what it
    // finds in the input.
    DateReading reading{request->date};
    reading.zone = request->zone;
    auto seconds = (request->options[FORMAT] ? ScanByFormat : ScanFreely)(interp, *request, objv[1], reading);
    return seconds ? Succeed(interp, *seconds) : KOB_ERROR;
}

int ClockAddObjCmd(void* clientData, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    auto request = ClockParseFmtScnArgs(clientData, interp, kAddSyntax, objc, objv);
    if (!request) return KOB_ERROR;
    Adder adder(interp, *request);
    for (Kob_Size i = 2; i < objc; i += 2) {
        // The second pass over the pairs. Options were dealt with by the parser and are passed
        // over; offsets are applied from left to right.
        if (IsOffsetCount(objv[i]) && AddOffset(interp, adder, objv[i], objv[i + 1]) != KOB_OK) return KOB_ERROR;
    }
    auto seconds = adder.finish();
    return seconds ? Succeed(interp, *seconds) : KOB_ERROR;
}

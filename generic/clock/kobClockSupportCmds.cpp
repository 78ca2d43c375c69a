// The commands that open the clock's settings and its calendar to a script library.
#include "base/kobDString.h"
#include "clock/kobClockCmds.h"
#include "clock/kobClockLocale.h"
#include "clock/kobClockZone.h"
#include "commands/kobControlCmds.h"
#include "fs/kobEnv.h"
#include "interp/kobResult.h"
#include "values/kobChoice.h"
#include "values/kobDictObj.h"
#include "values/kobNumberObj.h"

namespace {

// Serves the script library's clock commands: each checks its arguments, hands them to the
// calendar or zone functions and gives back a dictionary or a plain result. The two Julian-day
// commands share AddJulianDay and differ only in the fields they read and the function that
// computes. ClockConfigureObjCmd walks over pairs of option and value and picks a function of one
// common signature for each from kSettings. The settings live in the ClockClientData that the zone
// commands also use, so a change affects later conversions. Numbers are read from the arguments
// before a zone is set up, since that step can run library procedures.
constexpr auto kEras = Choices<Era>({{"CE", Era::CE}, {"BCE", Era::BCE}});

// The dictionary is the caller's argument and may have other holders, so the key goes into what
// Unshared gives back. Each caller has already read the argument as a dictionary, which is why the
// put gets no interpreter for a message.
int SucceedWithKey(Interp* interp, Kob_Obj* dict, std::string_view key, int64_t number) {
    Kob_Obj* result = Unshared(dict);
    KobDictPutWithString(nullptr, result, key, NewInt(number));
    return Succeed(interp, result);
}

// Null means that the message is already in the interpreter, so a caller has only to return
// KOB_ERROR.
Kob_Obj* RequiredKey(Interp* interp, const DictView& fields, std::string_view key) {
    if (Kob_Obj* value = fields.find(key)) return value;
    return Fail(interp, "expected key(s) not found in dictionary");
}

struct NamedField {
    const char* key;
    int64_t Date::*field;
};

// Reads the era, then the wanted fields in their order, then the changeover, and stops at the
// first that is missing or malformed, so the message is about that one.
int AddJulianDay(Interp* interp, Kob_Size objc, Kob_Obj* const objv[], std::initializer_list<NamedField> wanted,
                 void (*compute)(Date&, int64_t changeover)) {
    if (objc != 3) return Usage(interp, 1, objv, "dict changeover");
    auto fields = DictPairs(interp, objv[1]);
    Kob_Obj* eraName = fields ? RequiredKey(interp, *fields, "era") : nullptr;
    auto era = eraName ? Choose(interp, eraName, kEras, "era", KOB_INDEX_EXACT) : std::nullopt;
    if (!era) return KOB_ERROR;

    // Fields that are not in the wanted list keep the defaults of Date, so the list has to name
    // whatever compute reads besides the era.
    Date date{.era = *era};
    for (auto [key, field] : wanted) {
        Kob_Obj* value = RequiredKey(interp, *fields, key);
        auto number = value ? GetInt(interp, value) : std::nullopt;
        if (!number) return KOB_ERROR;
        date.*field = *number;
    }
    auto changeover = GetInt(interp, objv[2]);
    if (!changeover) return KOB_ERROR;
    compute(date, *changeover);
    return SucceedWithKey(interp, objv[1], "julianDay", date.julianDay);
}

// A setting takes a new value unless that is null, and answers its present one (null after an error).
using Setting = Kob_Obj* (*)(Interp* interp, ClockClientData& clock, Kob_Obj* value);

// A setting that has no value yet answers an empty object, because null would be taken for an
// error.
Kob_Obj* OrEmpty(Kob_Obj* value) { return value ? value : NewObj(); }

// One function both asks and sets: without a new value the present one goes into the optional and
// is stored back unchanged. With "-century-switch 40" Read gives 40, which is stored and shown;
// with "abc" Read gives nothing, the field keeps its value and null reports the error.
template <auto Field, auto Read, auto Show>
Kob_Obj* Plain(Interp* interp, ClockClientData& clock, Kob_Obj* value) {
    auto number = value ? Read(interp, value) : clock.*Field;
    if (!number) return nullptr;
    clock.*Field = *number;
    return Show(*number);
}

Kob_Obj* DefaultLocale(Interp*, ClockClientData& clock, Kob_Obj* locale) {
    // Only a new locale leads to ClockForgetCatalog; a mere query leaves the catalogs as they are.
    if (locale) ClockForgetCatalog(clock, clock.defaultLocale = locale);
    return clock.defaultLocale ? clock.defaultLocale.get() : NewString("C");
}

Kob_Obj* CurrentLocale(Interp*, ClockClientData& clock, Kob_Obj* locale) {
    if (locale) clock.currentLocale = locale;
    return OrEmpty(clock.currentLocale);
}

// Drops what was learnt from the library but keeps the default locale and the plain settings such
// as the century switch. The periods have to go too, as the conversions would otherwise answer
// from them without looking at the zone's rows again.
Kob_Obj* Clear(Interp*, ClockClientData& clock, Kob_Obj*) {
    clock.catalogs.clear();
    clock.currentLocale = clock.systemLocale = clock.systemZone = clock.lastZone = ObjRef();
    clock.periods[0] = clock.periods[1] = {};
    return NewObj();
}

Kob_Obj* InitComplete(Interp* interp, ClockClientData&, Kob_Obj*) {
    Command* ensemble = Kob_FindCommand(interp, "::clock", nullptr, KOB_LEAVE_ERR_MSG);
    int flags;
    // The present flags are read first so that the new one is added to them rather than replacing
    // them.
    if (!ensemble || Kob_GetEnsembleFlags(interp, ensemble, &flags) != KOB_OK ||
        Kob_SetEnsembleFlags(interp, ensemble, flags | KOB_ENSEMBLE_COMPILE) != KOB_OK) {
        return nullptr;
    }
    return NewObj();
}

Kob_Obj* SetupZone(Interp* interp, ClockClientData& clock, Kob_Obj* zone) {
    if (zone && ClockSetupTimeZone(interp, clock, zone) != KOB_OK) return nullptr;
    // ClockSetupTimeZone returns early for :GMT without noting it as the last zone, so it is noted
    // here for every zone.
    if (zone) clock.lastZone = zone;
    return OrEmpty(clock.lastZone);
}

// The zone is stored together with the epoch of the environment. Once KOB_TZ or TZ names another
// zone the epochs differ and the answer is empty, although the old zone is still stored.
Kob_Obj* SystemZone(Interp*, ClockClientData& clock, Kob_Obj* zone) {
    if (zone) {
        clock.systemZone = zone;
        clock.systemZoneEpoch = ClockGetTZEpoch();
    }
    return OrEmpty(clock.systemZoneEpoch == ClockGetTZEpoch() ? clock.systemZone.get() : nullptr);
}

constexpr auto kSettings = Choices<Setting>({
    {"-default-locale", DefaultLocale},
    {"-clear", Clear},
    {"-current-locale", CurrentLocale},
    {"-year-century", Plain<&ClockClientData::yearCentury, GetInt, NewInt>},
    {"-century-switch", Plain<&ClockClientData::centurySwitch, GetInt, NewInt>},
    {"-min-year", Plain<&ClockClientData::minYear, GetInt, NewInt>},
    {"-max-year", Plain<&ClockClientData::maxYear, GetInt, NewInt>},
    {"-max-jdn", Plain<&ClockClientData::maxJulianDay, GetDouble, NewDouble>},
    {"-validate", Plain<&ClockClientData::validate, GetBool, NewBool>},
    {"-init-complete", InitComplete},
    {"-setup-tz", SetupZone},
    {"-system-tz", SystemZone},
});

// The interpreter's state, with the variables standing in for an error that it no longer holds.
SavedState SaveWithErrorVariables(Interp* interp, bool* variablesRead) {
    // A value that the interpreter holds wins. The global variable is read only in its absence,
    // and variablesRead records that at least one was found that way.
    auto heldOrVariable = [&](const ObjRef& held, Kob_Obj* name) {
        ObjRef value(held ? held.get() : Kob_GetVarByObjs(interp, name, nullptr, KOB_GLOBAL_ONLY));
        *variablesRead |= value && !held;
        return value;
    };
    // Both values have to be in place while SavedState is built. The return statement builds it
    // before the locals are destroyed, so the order holds.
    ScopedValue info(interp->errorInfo, heldOrVariable(interp->errorInfo, interp->eiVar));
    ScopedValue code(interp->errorCode, heldOrVariable(interp->errorCode, interp->ecVar));
    return SavedState(interp);
}

}  // namespace

int ClockConfigureObjCmd(void* clientData, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    // A setting such as -setup-tz can run library procedures, which may do anything, so a counted
    // reference keeps the state alive until the command returns.
    ClockRef clock(static_cast<ClockClientData*>(clientData));
    for (Kob_Size i = 1; i < objc; i += 2) {
        auto setting = Choose(interp, objv[i], kSettings, "option");
        if (!setting) {
            SetErrorCode(interp, {"CLOCK", "badOption", objv[i]});
            return KOB_ERROR;
        }
        // A last option without a value is a query: "-min-year 1 -max-year" sets the first and
        // answers the second. Every step overwrites the result, so the last one is what the caller
        // sees, and settings made before a failing one stay changed.
        Kob_Obj* given = i + 1 < objc ? objv[i + 1] : nullptr;
        ObjRef value((*setting)(interp, *clock, given));
        if (!value) return KOB_ERROR;
        // A value that was given is answered as it was written, so "-validate yes" answers "yes",
        // while a query shows the stored value through NewBool.
        SetResult(interp, given ? given : value.get());
    }
    return KOB_OK;
}

int ClockGetenvObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return Usage(interp, 1, objv, "name");
    DString buffer;
    return Succeed(interp, Text(KobGetEnv(CStr(objv[1]), buffer)));
}

// Runs the ordinary catch, but puts the interpreter's earlier state back afterwards, so that an
// error being handled by the caller is not replaced by one that was caught in here.
int ClockCatchObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    bool variablesRead = false;
    SavedState interrupted = SaveWithErrorVariables(interp, &variablesRead);
    // When catch itself does not succeed, its outcome is passed on and the earlier state is not
    // restored.
    if (int code = Kob_NRCallObjProc(interp, KobNRCatchObjCmd, nullptr, objc, objv); code != KOB_OK) return code;

    // The result has to be taken out before the restore, which would replace it with the earlier
    // one.
    ObjRef caught = TakeResult(interp);
    interrupted.restore(interp);
    if (variablesRead) interp->flags |= ERR_INFO_APPENDED;
    return Succeed(interp, caught);
}

int ClockConvertLocalToUTCObjCmd(void* clientData, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 4) return Usage(interp, 1, objv, "dict timezone changeover");
    ClockRef clock(static_cast<ClockClientData*>(clientData));
    auto fields = DictPairs(interp, objv[1]);
    if (!fields) return KOB_ERROR;
    Kob_Obj* value = fields->find("localSeconds");
    if (!value) return Fail(interp, "key \"localseconds\" not found in dictionary");

    // Both numbers are read before the zone is set up, so a malformed one is reported without
    // running the library.
    auto local = GetWide(interp, value);
    auto changeover = local ? GetInt(interp, objv[3]) : std::nullopt;
    if (!changeover || ClockSetupTimeZone(interp, *clock, objv[2]) != KOB_OK) return KOB_ERROR;
    auto utc = ConvertLocalToUTC(interp, *clock, *local, objv[2], *changeover);
    return utc ? SucceedWithKey(interp, objv[1], "seconds", utc->seconds) : KOB_ERROR;
}

int ClockGetDateFieldsObjCmd(void* clientData, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 4) return Usage(interp, 1, objv, "seconds timezone changeover");
    ClockRef clock(static_cast<ClockClientData*>(clientData));
    auto seconds = GetWide(interp, objv[1]);
    auto changeover = seconds ? GetInt(interp, objv[3]) : std::nullopt;
    if (!changeover || ClockSetupTimeZone(interp, *clock, objv[2]) != KOB_OK) return KOB_ERROR;
    auto date = GetDateFields(interp, *clock, *seconds, objv[2], *changeover);
    if (!date) return KOB_ERROR;

    // The keys are those that the other commands here read, and the era is written by its name in
    // kEras, so this dictionary can be passed on to them as it is.
    return Succeed(interp, NewDict({
                               {"localSeconds", NewInt(date->localSeconds)},
                               {"seconds", NewInt(date->seconds)},
                               {"tzName", date->tzName},
                               {"tzOffset", NewInt(date->tzOffset)},
                               {"julianDay", NewInt(date->julianDay)},
                               {"gregorian", NewBool(date->gregorian)},
                               {"era", NewString(kEras.nameOf(date->era))},
                               {"year", NewInt(date->year)},
                               {"dayOfYear", NewInt(date->dayOfYear)},
                               {"month", NewInt(date->month)},
                               {"dayOfMonth", NewInt(date->dayOfMonth)},
                               {"iso8601Year", NewInt(date->iso8601Year)},
                               {"iso8601Week", NewInt(date->iso8601Week)},
                               {"dayOfWeek", NewInt(date->dayOfWeek)},
                           }));
}

int ClockJulianDayFromMonthDayObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    return AddJulianDay(interp, objc, objv,
                        {{"year", &Date::year}, {"month", &Date::month}, {"dayOfMonth", &Date::dayOfMonth}},
                        GetJulianDayFromEraYearMonthDay);
}

// Works like the command for month and day, but from the ISO year, week and weekday; the plain
// year is not looked at.
int ClockJulianDayFromWeekDayObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    return AddJulianDay(
        interp, objc, objv,
        {{"iso8601Year", &Date::iso8601Year}, {"iso8601Week", &Date::iso8601Week}, {"dayOfWeek", &Date::dayOfWeek}},
        GetJulianDayFromEraYearWeekDay);
}

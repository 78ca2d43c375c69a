// What the clock commands of one interpreter share: the settings, and what has been learnt from the script library.
//
// The zones and the message catalogs are not part of the program. It asks procedures of ::kob::clock for them, by
// name, and those may do anything at all; so a call holds everything that it goes on to use.
#pragma once

#include <string>

#include "base/kobHashTable.h"
#include "base/kobRef.h"
#include "clock/kobCalendar.h"
#include "interp/kobInterp.h"
#include "values/kobOutcome.h"

template <class T>
void DeleteWithLastRef(T* record) {
    if (--record->refCount == 0) delete record;
}

// The messages of one locale, to which the clock adds what it derives from them.
struct Catalog {
    int32_t refCount = 0;
    ObjRef locale;
    ObjRef entries;  // a dictionary, unless the library is at fault
};

using CatalogRef = Ref<Catalog, DeleteWithLastRef<Catalog>>;

// A stretch of time in which a zone has one offset.
struct ZonePeriod {
    ObjRef zone;
    int64_t changeover = 0;
    int64_t start = 0, end = 0;  // UTC; the end is not part of it
    int offset = 0;              // seconds east
    ObjRef name;
    std::optional<int64_t> localSeconds;  // the local time that it was found for

    bool holds(int64_t seconds) const { return seconds >= start && seconds < end; }
};

struct ClockClientData {
    int32_t refCount = 0;

    int yearCentury = 2000;
    int centurySwitch = 38;
    int minYear = INT32_MIN;
    int maxYear = INT32_MAX;
    double maxJulianDay = 5373484.499999994;
    bool validate = true;

    const ObjRef gmt{NewString(":GMT")};
    const ObjRef zoneTable{NewString("::kob::clock::TZData")};
    const ObjRef defaultFormat{NewString("%a %b %d %H:%M:%S %Z %Y")};

    ObjRef systemZone;
    uint32_t systemZoneEpoch = 0;  // of the environment that it was chosen in
    ObjRef lastZone;
    ZonePeriod periods[2];  // the newer first

    ObjRef defaultLocale, currentLocale, systemLocale;
    HashTable<std::string_view, CatalogRef> catalogs;  // by the locale's name in lower case
};

using ClockRef = Ref<ClockClientData, DeleteWithLastRef<ClockClientData>>;

// Calls a procedure of the library. Null after an error.
ObjRef CallClockLibrary(Interp* interp, const char* procedure, std::initializer_list<Kob_Obj*> arguments = {});

// "integer value too large to represent", for a field of a date.
Failure FailDateTooLarge(Interp* interp);

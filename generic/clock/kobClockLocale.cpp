// The library is asked once for each locale's catalog, and once for the current and the system locale.
#include "clock/kobClockLocale.h"

#include "base/kobUtf.h"
#include "values/kobDictObj.h"

namespace {

// Locale names differing only in case share a catalog: "en_US" and "EN_us" both give "en_us". The
// resize follows the length that the conversion in place returns.
std::string CatalogKey(Kob_Obj* locale) {
    std::string key(Str(locale));
    key.resize(Kob_UtfToLower(key.data()));
    return key;
}

// The caller passes the member of the clock that remembers the answer. After a failure that stays
// null, so the next call asks again.
ObjRef AskOnce(Interp* interp, ObjRef& answer, const char* procedure) {
    if (!answer) answer = CallClockLibrary(interp, procedure);
    return answer;
}

ObjRef ResolveLocale(Interp* interp, ClockClientData& clock, Kob_Obj* locale) {
    auto is = [&](std::string_view name) { return CompareTextNoCase(Str(locale), name) == 0; };
    // The null test must come first, as `is` reads the text of `locale`. Without a default locale,
    // "C" goes on to be used as a name like any other.
    if (clock.defaultLocale && (!locale || is("C"))) return clock.defaultLocale;
    if (!locale) return Fail(interp, {"CLOCK", "badOption"}, "locale not specified and no default locale set");
    if (is("current")) return AskOnce(interp, clock.currentLocale, "mclocale");
    if (is("system")) return AskOnce(interp, clock.systemLocale, "GetSystemLocale");
    return ObjRef(locale);
}

}  // namespace

// Finds the catalog by the resolved name, so "current" and the locale it stands for share one
// entry. The library is called only for a name not yet in the map.
CatalogRef ClockMCDict(Interp* interp, ClockClientData& clock, Kob_Obj* locale) {
    ObjRef name = ResolveLocale(interp, clock, locale);
    if (!name) return nullptr;
    std::string key = CatalogKey(name);
    if (CatalogRef* known = clock.catalogs.find(key)) return *known;

    ObjRef entries = CallClockLibrary(interp, "mcget", {name});
    // A result that is no dictionary is refused before it is stored, so a bad answer is not
    // remembered.
    if (!entries || !GetDictFromObj(interp, entries)) return nullptr;
    return clock.catalogs[key] = new Catalog{.locale = name, .entries = entries};
}

void ClockForgetCatalog(ClockClientData& clock, Kob_Obj* locale) { clock.catalogs.erase(CatalogKey(locale)); }

Kob_Obj* ClockMCFind(Catalog& catalog, Kob_Obj* key) { return ClockMCFind(catalog, Str(key)); }

Kob_Obj* ClockMCFind(Catalog& catalog, std::string_view key) {
    // The entries are an ordinary value whose type may have changed since, so the dictionary is
    // asked for anew. Null stands for a missing key, and no error is set.
    return GetDictFromObj(nullptr, catalog.entries) ? DictGet(catalog.entries, key) : nullptr;
}

Kob_Obj* ClockMCGet(Interp* interp, Catalog& catalog, std::string_view key) {
    if (Kob_Obj* value = ClockMCFind(catalog, key)) return value;
    return Fail(interp, {"CLOCK", "badCatalog", key}, "no %s in the message catalog of \"%s\"", key, catalog.locale);
}

// Empty both when the key is missing and when its value is not a list.
std::optional<ListView> ClockMCGetList(Interp* interp, Catalog& catalog, std::string_view key) {
    Kob_Obj* value = ClockMCGet(interp, catalog, key);
    return value ? ListElements(interp, value) : std::nullopt;
}

void ClockMCSet(Catalog& catalog, Kob_Obj* key, Kob_Obj* value) {
    // The dictionary came from a script, which may still hold it; a shared one is replaced by a
    // copy first, so that the new key shows up only in this catalog.
    catalog.entries = Unshared(catalog.entries);
    Kob_DictObjPut(nullptr, catalog.entries, key, value);
}

// Locales: finding the message catalog of one, and reading and extending it.
#pragma once

#include "clock/kobClockState.h"
#include "values/kobListObj.h"

// The catalog of a locale: a name, "current", "system", or null for the default one. Null after an error.
CatalogRef ClockMCDict(Interp* interp, ClockClientData& clock, Kob_Obj* locale);

// Forgets the catalog of a locale, so that the library is asked again.
void ClockForgetCatalog(ClockClientData& clock, Kob_Obj* locale);

// An entry that must be there, as it is or as a list; empty after an error.
Kob_Obj* ClockMCGet(Interp* interp, Catalog& catalog, std::string_view key);
std::optional<ListView> ClockMCGetList(Interp* interp, Catalog& catalog, std::string_view key);

// An entry that may be missing, and the storing of one. Neither reports a damaged catalog.
Kob_Obj* ClockMCFind(Catalog& catalog, Kob_Obj* key);
Kob_Obj* ClockMCFind(Catalog& catalog, std::string_view key);
void ClockMCSet(Catalog& catalog, Kob_Obj* key, Kob_Obj* value);

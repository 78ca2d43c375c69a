// Glob matching of values.
#pragma once

#include "kob.h"

// Matches in whichever form the two values already have.
int KobStringMatchObj(Kob_Obj* text, Kob_Obj* pattern, int nocase);

// Writing a moment as text.
#pragma once

#include "clock/kobClockZone.h"

// A new value; null after an error.
Kob_Obj* ClockFormat(Interp* interp, Catalog& catalog, Kob_Obj* format, const ClockDateFields& date);

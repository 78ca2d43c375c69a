// The clock, as the rest of the program sees it.
#pragma once

#include "kob.h"

// Creates the commands of ::kob::clock. The script library makes the `clock` ensemble of them.
void KobClockInit(Kob_Interp* interp);

// The pkgconfig commands, through which packages tell how they were built.
#pragma once

#include "kob.h"

// Creates ::kob::pkgconfig.
void KobRegisterCoreConfig(Kob_Interp* interp);

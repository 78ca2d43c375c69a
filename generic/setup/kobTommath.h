// The package "kob::tommath", which offers the big-integer functions to static packages.
#pragma once

#include "kob.h"

int KobTommathInit(Kob_Interp* interp);

int KobTommathReservedSlot();
int KobTommathReservedSlot2();

// The ::kob::prefix family.
#pragma once

#include "kob.h"

void KobInitPrefixCmd(Kob_Interp* interp);

// The encoding ensemble.
#pragma once

#include "kob.h"

void KobInitEncodingCmd(Kob_Interp* interp);

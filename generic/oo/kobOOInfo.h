// `info object` and `info class`.
#pragma once

#include "kob.h"

// Makes the two ensembles, and adds them to `info`.
void KobOOInitInfo(Kob_Interp* interp);

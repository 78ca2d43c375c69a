// The binary command.
#pragma once

#include "kob.h"

Kob_Command KobInitBinaryCmd(Kob_Interp* interp);

// The nested families `binary encode` and `binary decode`.
void KobInitBinaryCodecCmds(Kob_Interp* interp);

// The binary command.
#pragma once

#include "kob.h"

Kob_Command KobInitBinaryCmd(Kob_Interp* interp);

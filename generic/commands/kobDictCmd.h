// The dict command.
#pragma once

#include "kob.h"

Kob_Command KobInitDictCmd(Kob_Interp* interp);

// The string command.
#pragma once

#include "kob.h"

Kob_Command KobInitStringCmd(Kob_Interp* interp);

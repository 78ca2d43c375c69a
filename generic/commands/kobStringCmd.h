// The string command.
#pragma once

#include "kob.h"

Kob_Command KobInitStringCmd(Kob_Interp* interp);

// The one subcommand with a file of its own.
Kob_ObjCmdProc StringIsCmd;

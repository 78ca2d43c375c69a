// The commands that run other programs and ask after them.
#pragma once

#include "kob.h"

Kob_ObjCmdProc Kob_ExecObjCmd, Kob_PidObjCmd;

// The ::kob::process family.
Kob_Command KobInitProcessCmd(Kob_Interp* interp);

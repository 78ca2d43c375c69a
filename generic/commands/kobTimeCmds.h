// The commands that measure how long a script takes.
#pragma once

#include "kob.h"

Kob_ObjCmdProc Kob_TimeObjCmd, Kob_TimeRateObjCmd;

// The regexp and regsub commands.
#pragma once

#include "kob.h"

Kob_ObjCmdProc Kob_RegexpObjCmd;
Kob_ObjCmdProc Kob_RegsubObjCmd;

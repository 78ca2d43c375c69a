// The commands that schedule scripts and enter the event loop.
#pragma once

#include "kob.h"

Kob_ObjCmdProc Kob_AfterObjCmd;
Kob_ObjCmdProc Kob_UpdateObjCmd;
Kob_ObjCmdProc Kob_VwaitObjCmd;

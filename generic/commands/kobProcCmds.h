// The commands that run a body in a frame: apply and uplevel. Kob_ProcObjCmd is public; apply's own road is
// KobNRApplyCmd.
#pragma once

#include "kob.h"

Kob_ObjCmdProc ApplyObjCmd, UplevelObjCmd, UplevelNRCmd;

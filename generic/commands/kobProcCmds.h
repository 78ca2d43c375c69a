// The commands that run a body in a frame: apply and uplevel. Kob_ProcObjCmd is public.
#pragma once

#include "kob.h"

Kob_ObjCmdProc ApplyObjCmd, ApplyNRCmd, UplevelObjCmd, UplevelNRCmd;

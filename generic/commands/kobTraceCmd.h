// The trace command.
#pragma once

#include "kob.h"

Kob_ObjCmdProc Kob_TraceObjCmd;

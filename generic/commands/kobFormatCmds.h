// The format and scan commands.
#pragma once

#include "kob.h"

Kob_ObjCmdProc Kob_FormatObjCmd;
Kob_ObjCmdProc Kob_ScanObjCmd;

// The glob command.
#pragma once

#include "kob.h"

Kob_ObjCmdProc Kob_GlobObjCmd;

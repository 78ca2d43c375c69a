// The commands that make channels.
#pragma once

#include "kob.h"

Kob_ObjCmdProc Kob_OpenCmd, Kob_SocketObjCmd;

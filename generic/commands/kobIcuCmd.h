// ::kob::unsupported::loadIcu, which creates the commands of ::kob::unsupported::icu when it can load that library.
#pragma once

#include "kob.h"

Kob_ObjCmdProc KobLoadIcuObjCmd;

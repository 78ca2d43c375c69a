// Channels and transformations whose driver is a script: the subcommands of `chan` that make and serve them.
#pragma once

#include "kob.h"

Kob_ObjCmdProc KobChanCreateObjCmd, KobChanPostEventObjCmd, KobChanPushObjCmd, KobChanPopObjCmd;

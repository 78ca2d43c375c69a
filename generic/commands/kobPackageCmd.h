// The package command.
#pragma once

#include "kob.h"

Kob_ObjCmdProc Kob_PackageObjCmd, KobNRPackageObjCmd;

// The info command family.
#pragma once

#include "kob.h"

void KobInitInfoCmd(Kob_Interp* interp);

// The subcommands that have files of their own.
Kob_ObjCmdProc KobInfoCommandsCmd, KobInfoProcsCmd, KobInfoFunctionsCmd, KobInfoFrameCmd;
Kob_ObjCmdProc KobInfoVarsCmd, KobInfoGlobalsCmd, KobInfoLocalsCmd, KobInfoConstsCmd, KobInfoConstantCmd;

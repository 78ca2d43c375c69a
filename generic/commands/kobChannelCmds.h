// The commands that work on an open channel.
#pragma once

#include "kob.h"

Kob_ObjCmdProc Kob_CloseObjCmd, Kob_EofObjCmd, Kob_FblockedObjCmd, Kob_FconfigureObjCmd, Kob_FcopyObjCmd,
    Kob_FileEventObjCmd, Kob_FlushObjCmd, Kob_GetsObjCmd, Kob_PutsObjCmd, Kob_ReadObjCmd, Kob_SeekObjCmd,
    Kob_TellObjCmd;

// Both `chan names` and `file channels`.
Kob_ObjCmdProc KobChannelNamesCmd;

Kob_Command KobInitChanCmd(Kob_Interp* interp);

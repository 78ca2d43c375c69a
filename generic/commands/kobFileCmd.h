// The file ensemble. The subcommands that change things are in kobFileOpsCmd and kobFileCopyCmd.
#pragma once

#include "kob.h"

void KobInitFileCmd(Kob_Interp* interp);

// Each gets its subcommand word as objv[0].
Kob_ObjCmdProc KobFileCopyCmd, KobFileRenameCmd, KobFileDeleteCmd;
Kob_ObjCmdProc KobFileMakeDirsCmd, KobFileAttrsCmd, KobFileLinkCmd, KobFileReadLinkCmd;
Kob_ObjCmdProc KobFileTemporaryCmd, KobFileTempDirCmd, KobFileHomeCmd, KobFileTildeExpandCmd;

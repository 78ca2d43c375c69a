// The commands of ::kob::unsupported that show and build compiled code.
#pragma once

#include "kob.h"

// With null client data it is `disassemble`, with any other `getbytecode`.
Kob_ObjCmdProc Kob_DisassembleObjCmd;

Kob_ObjCmdProc Kob_AssembleObjCmd, KobNRAssembleObjCmd;

// The commands behind expressions: the functions of ::kob::mathfunc, the operators of ::kob::mathop, and fpclassify.
#pragma once

#include "kob.h"

// Each makes its namespace, and exports the commands that it creates there.
void KobInitMathFuncCmds(Kob_Interp* interp);
void KobInitMathOpCmds(Kob_Interp* interp);

Kob_ObjCmdProc FpclassifyObjCmd;

// The commands that read, write, link and watch variables.
#pragma once

#include "kob.h"

Kob_ObjCmdProc Kob_SetObjCmd, Kob_AppendObjCmd, Kob_LappendObjCmd, Kob_UnsetObjCmd, Kob_ConstObjCmd;
Kob_ObjCmdProc Kob_UpvarObjCmd, Kob_GlobalObjCmd, Kob_VariableObjCmd;

void KobInitArrayCmd(Kob_Interp* interp);

// trace add|remove|info variable ...: each takes all the words of the command.
int KobTraceAddVariable(Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]);
int KobTraceRemoveVariable(Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]);
int KobTraceInfoVariable(Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]);

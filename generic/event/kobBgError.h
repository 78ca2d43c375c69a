// Errors that have no caller to return to: queued per interpreter, and reported at idle time.
#pragma once

#include "kob.h"

// The command prefix that is called with the message and the return options. The getter's value is borrowed.
void KobSetBgErrorHandler(Kob_Interp* interp, Kob_Obj* prefix);
Kob_Obj* KobGetBgErrorHandler(Kob_Interp* interp);

// ::kob::Bgerror, the handler until another is set.
Kob_ObjCmdProc KobDefaultBgErrorHandlerObjCmd;

// The lists of procedures to run when the process or its thread ends. Each list runs newest first.
#pragma once

#include "kob.h"

// Late handlers run only in the full finalisation, after the thread's.
void KobCreateLateExitHandler(Kob_ExitProc* proc, void* clientData);

// True from the moment that the process's, or the thread's, handlers start to run.
int KobInExit();
int KobInThreadExit();

// Each empties its list, including the handlers that are added meanwhile.
void KobInvokeExitHandlers();
void KobInvokeThreadExitHandlers();
void KobInvokeLateExitHandlers();
bool KobHasExitHandlers();

// load and unload, and the process's registry of the libraries that can be attached to an interpreter.
#pragma once

#include "kob.h"

Kob_ObjCmdProc Kob_LoadObjCmd, Kob_UnloadObjCmd;

// The result of `info loaded`. Either name may be null.
int KobListLoadedLibraries(Kob_Interp* interp, const char* targetName, const char* prefix);

// Part of the full finalisation: forgets every library.
void KobFinalizeLoad();

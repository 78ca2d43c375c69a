// The process environment in UTF-8, and the env array that mirrors it.
#pragma once

#include "base/kobCommon.h"

// Raised by every change made through the env array or Kob_PutEnv.
extern uint32_t KobEnvEpoch;

// Initialises `value` with a variable's text and returns that, or returns null when it is not set.
const char* KobGetEnv(const char* name, Kob_DString* value);

// Fills the global array env, and sets the trace that keeps it true.
void KobSetupEnv(Kob_Interp* interp);

void KobFinalizeEnvironment();

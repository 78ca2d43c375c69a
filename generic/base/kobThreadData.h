// Per-thread data and synchronisation objects, for a program with exactly one thread.
#pragma once

#include "kob.h"

// The key's block, or null when Kob_GetThreadData has not made it yet.
void* KobThreadDataKeyGet(Kob_ThreadDataKey* key);
// Frees every block and resets its key.
void KobFinalizeThreadData();

void KobRememberMutex(Kob_Mutex* mutex);
void KobRememberCondition(Kob_Condition* condition);

// With one thread there is nothing to set up or take down.
inline void KobInitThreadStorage() {}
inline void KobFinalizeSynchronization(bool /*quick*/) {}

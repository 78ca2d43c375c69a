// Per-thread data and synchronisation objects, for a program with exactly one thread.
#pragma once

#include "kob.h"

// Frees every block and resets its key.
void KobFinalizeThreadData();

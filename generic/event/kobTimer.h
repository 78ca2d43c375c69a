// Timers and idle callbacks, beyond what kob.h offers.
#pragma once

#include "kob.h"

Kob_TimerToken KobCreateAbsoluteTimerHandler(const Kob_Time* time, Kob_TimerProc* proc, void* clientData);

// Runs the idle callbacks queued so far; answers whether there were any.
int KobServiceIdle();

// Kob_DoWhenIdle for callers with many callbacks: one that has not run yet can be deleted without a search.
struct IdleHandler;
IdleHandler* KobCreateIdleHandler(Kob_IdleProc* proc, void* clientData);
void KobDeleteIdleHandler(IdleHandler* handler);

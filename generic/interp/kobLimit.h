// What can stop a running script from outside: asynchronous handlers, cancellation, and the limits on commands and
// time.
#pragma once

#include "interp/kobInterp.h"

// A bit of ResourceLimits::active and exceeded: the limits of a safe ancestor, which bind its descendants too.
inline constexpr uint32_t kLimitInherited = 0x4;

KOB_INLINE bool KobPollNeeded(const Interp* interp) {
    return *interp->asyncReadyPtr | (interp->flags & INTERP_CANCEL_FLAGS) | interp->limit.active;
}

// A safe point: runs the ready asynchronous handlers with the code, and then, if that is KOB_OK, tests for
// cancellation and the limits. Returns the code to go on with.
int KobPollInterp(Interp* interp, int code);

// Clears the cancellation flags, when forced or when no evaluation is active.
int KobResetCancellation(Interp* interp, int force);

// The earliest moment at which a time limit may stop the interpreter, which a sleep must not pass.
std::optional<Kob_Time> KobLimitDeadline(Interp* interp);

// The time limit fires through a timer set for a moment in time. Timers live in the event layer, above this one, so
// process start hands that layer's procedure over; the timer is taken down with Kob_DeleteTimerHandler.
using KobAbsoluteTimerProc = Kob_TimerToken(const Kob_Time* time, Kob_TimerProc* proc, void* clientData);
void KobSetLimitTimerProc(KobAbsoluteTimerProc* proc);

// Kob_LimitCheck, whatever the granularities.
int KobLimitCheckNow(Interp* interp);

// Gives a new child its parent's active limits.
void KobInheritLimits(Interp* parent, Interp* child);

// Tells the descendants that the interpreter's limits, or its being safe, have changed.
void KobUpdateInheritedLimits(Interp* interp);

// The script, or null for none, that `installer` evaluates when another interpreter reaches a limit.
void SetScriptLimitCallback(Interp* installer, int type, Interp* limited, Kob_Obj* script);
Kob_Obj* GetScriptLimitCallback(Interp* installer, int type, Interp* limited);

// Parts of the creation and the deletion of an interpreter.
void KobInitCancellation(Interp* interp);
void KobDeleteCancellation(Interp* interp);
void KobLimitRemoveAllHandlers(Interp* interp);
void KobRemoveScriptLimitCallbacks(Interp* interp);

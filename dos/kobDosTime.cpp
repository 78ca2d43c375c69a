// The clock of the whole system with its hooks, sleeping, and the primitives of a program with one thread.

#include <cstdlib>

#include "base/kobPlatform.h"
#include "base/kobTime.h"
#include "dos/runtime/dosMachine.h"

namespace {

// Serves the time through two replaceable hooks, which start out as the machine's own clock and no
// scaling. The hooks and their data are one shared state: Kob_SetTimeProc replaces all three
// together, and each hook call is handed the data.
void NativeGetTime(Kob_Time* time, void*) { *time = DosTimeOfDay(); }
void NativeScaleTime(Kob_Time*, void*) {}

// Both are called without a null test, so whoever replaces them must supply the two.
Kob_GetTimeProc* getTimeHook = NativeGetTime;
Kob_ScaleTimeProc* scaleTimeHook = NativeScaleTime;
void* timeHookData;

}  // namespace

void Kob_SetTimeProc(Kob_GetTimeProc* getProc, Kob_ScaleTimeProc* scaleProc, void* clientData) {
    getTimeHook = getProc;
    scaleTimeHook = scaleProc;
    timeHookData = clientData;
}

void Kob_QueryTimeProc(Kob_GetTimeProc** getProc, Kob_ScaleTimeProc** scaleProc, void** clientData) {
    if (getProc) *getProc = getTimeHook;
    if (scaleProc) *scaleProc = scaleTimeHook;
    if (clientData) *clientData = timeHookData;
}

void Kob_GetTime(Kob_Time* time) { getTimeHook(time, timeHookData); }

Kob_Time KobpScaleTime(Kob_Time interval) {
    // A zero interval stays zero without asking the hook.
    if (interval != Kob_Time{}) scaleTimeHook(&interval, timeHookData);
    return interval;
}

// Reads the machine's clock directly, so a replaced hook has no effect here.
Kob_WideInt KobpGetSeconds() { return DosTimeOfDay().sec; }
Kob_WideInt KobpGetMicroseconds() { return InMicroseconds(CurrentTime()); }
Kob_WideInt KobpClickCount() { return KobpGetMicroseconds(); }

void Kob_Sleep(int milliseconds) {
    Kob_Time now = CurrentTime();
    // The end is fixed once and the rest is measured anew after each wait, so a wait cut short
    // does not shorten the sleep.
    for (Kob_Time end = AddMilliseconds(now, milliseconds);; now = CurrentTime()) {
        Kob_Time remaining = KobpScaleTime(end - now);
        if (remaining <= Kob_Time{}) return;
        DosSelect({}, &remaining);
    }
}

int KobpCpuId(uint32_t leaf, uint32_t registers[4]) { return DosCpuId(leaf, registers) ? KOB_OK : KOB_ERROR; }
uintptr_t KobpStackLimit() { return DosStackLimit(); }

Kob_ThreadId Kob_GetCurrentThread() { return nullptr; }
void KobpThreadExit(int status) { exit(status); }
int KobpThreadStubOk() { return KOB_OK; }
int KobpThreadStubError() { return KOB_ERROR; }

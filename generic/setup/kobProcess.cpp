// Bringing the subsystems up, and taking them down: quickly at exit, or in full for those who look for leaks.

#include "setup/kobProcess.h"

#include <cstdlib>

#include "base/kobAlloc.h"
#include "base/kobDString.h"
#include "base/kobExitHandlers.h"
#include "base/kobMachineStack.h"
#include "base/kobPlatform.h"
#include "base/kobPreserve.h"
#include "base/kobThreadData.h"
#include "channel/kobIOClose.h"
#include "commands/kobLoadCmds.h"
#include "compile/kobByteCode.h"
#include "encoding/kobEncoding.h"
#include "event/kobAsync.h"
#include "event/kobNotify.h"
#include "event/kobTimer.h"
#include "fs/kobEnv.h"
#include "fs/kobFilesystem.h"
#include "interp/kobCallFrame.h"
#include "interp/kobCallback.h"
#include "interp/kobCommand.h"
#include "interp/kobLimit.h"
#include "interp/kobProc.h"
#include "regex/kobRegexp.h"
#include "values/kobDictObj.h"
#include "values/kobListObj.h"
#include "values/kobStringObj.h"

namespace {

bool subsystemsInitialized;
Kob_ExitHookProc* exitHook;

// Registration makes these types known by name.
void RegisterObjTypes() {
    const Kob_ObjType* const types[] = {&kobByteCodeType, &kobCmdNameType,  &kobDictType,   &kobDoubleType,
                                        &kobListType,     &kobProcBodyType, &kobRegexpType, &kobStringType};
    for (const Kob_ObjType* type : types) Kob_RegisterObjType(type);
    kobWaitingListType = {&kobErrorStackType, KobMakeErrorStackList};
}

// Runs on the first Kob_InitSubsystems, and again on the first one after a Kob_Finalize, which
// clears the flag.
void InitProcess() {
    KobInitMachineStack();
    KobpInitPlatform();
    RegisterObjTypes();
    KobInitEncodingSubsystem();
    // Limits receive the function that creates timers as a pointer.
    KobSetLimitTimerProc(KobCreateAbsoluteTimerHandler);
}

// An environment variable that is set, to anything but 0.
bool SettingIsOn(const char* name) {
    DString setting;
    return KobGetEnv(name, setting) && setting.view() != "0";
}

// The exit handlers come first, while channels and the notifier still work, so a handler can still
// write output.
void FinalizeThread() {
    KobInvokeThreadExitHandlers();
    KobFinalizeIOSubsystem(SettingIsOn("KOB_FLUSH_NONBLOCKING_ON_EXIT"));
    KobFinalizeNotifier();
    KobFinalizeAsync();
}

// Frees what the whole process shares. The memory subsystem goes last, because the steps before it
// still release memory.
void FreeProcessTables() {
    KobFinalizeCommandTypes();
    KobFinalizeCallbacks();
    KobFinalizeExecEnvs();
    KobFinalizeEnvironment();
    KobFinalizeFilesystem();
    KobFinalizeObjects();
    KobFinalizeEncodingSubsystem();
    // The late handlers have already run, so a handler registered since then would never be
    // called; stopping here makes that visible.
    if (KobHasExitHandlers()) Panic("exit handlers were created during Kob_Finalize");

    KobFinalizePreserve();
    KobFinalizeThreadData();
    KobFinalizeLoad();
    KobResetFilesystem();
    KobFinalizeMemorySubsystem();
}

// The quick way skips FreeProcessTables and leaves the memory to the operating system.
void FinalizeForExit() {
    if (KobFullFinalizationRequested()) return Kob_Finalize();
    KobInvokeExitHandlers();
    FinalizeThread();
}

}  // namespace

const char* Kob_InitSubsystems() {
    if (KobInExit()) Panic("Kob_InitSubsystems called while exiting");
    if (!std::exchange(subsystemsInitialized, true)) InitProcess();
    // Outside the flag, so the notifier is set up on every call and not just the first.
    KobInitNotifier();
    return kBuildString;
}

bool KobFullFinalizationRequested() { return SettingIsOn("KOB_FINALIZE_ON_EXIT"); }

// Returns the previous hook, so a caller can restore it. Null brings back the normal exit.
Kob_ExitHookProc* Kob_SetExitProc(Kob_ExitHookProc* hook) { return std::exchange(exitHook, hook); }

// Does not return. An installed hook replaces the finalization altogether, and a process that
// never initialized the subsystems has nothing to finalize.
void Kob_Exit(int status) {
    if (exitHook) {
        exitHook(status);
    } else if (subsystemsInitialized) {
        FinalizeForExit();
    }
    // Reached even when the hook returns.
    exit(status);
}

// The exit handlers run even if nothing was initialized. The rest runs once per initialization,
// because the flag is cleared before the work starts, so a nested or second call stops there.
void Kob_Finalize() {
    KobInvokeExitHandlers();
    if (!std::exchange(subsystemsInitialized, false)) return;
    Kob_FinalizeThread();
    KobInvokeLateExitHandlers();
    FreeProcessTables();
}

void Kob_FinalizeThread() { FinalizeThread(); }

void Kob_ExitThread(int status) {
    Kob_FinalizeThread();
    KobpThreadExit(status);
}

// Coroutines: commands whose bodies run on execution environments of their own. To suspend or resume one is to
// exchange a few of the interpreter's pointers; nothing is copied.
#pragma once

#include "interp/kobCommand.h"

// The part of an interpreter's state that each coroutine has its own of.
struct CoroutineContext {
    CallFrame* framePtr = nullptr;
    CallFrame* varFramePtr = nullptr;
    CmdFrame* cmdFramePtr = nullptr;
    Namespace* rootNsPtr = nullptr;  // the root frame's, which an unknown handler may have been lent another for
};

enum class YieldKind { Yield, YieldTo };

struct CoroutineData {
    CommandRef cmdPtr;
    ExecEnv* eePtr = nullptr;  // null once the body has finished
    ExecEnv* callerEEPtr = nullptr;
    CoroutineContext caller;   // while it runs
    CoroutineContext running;  // while it is suspended
    int stackLevel = 0;        // the depth of the driver that resumed it; 0 while it is suspended
    int auxNumLevels = 0;      // the caller's nesting level while it runs, its own depth while it is suspended
    YieldKind suspendedBy = YieldKind::Yield;
};

// Whether the running code may `yield`, or `yieldto`: it is an error outside a coroutine.
int KobCheckYield(Interp* interp, YieldKind kind);

// After that check: suspend the running coroutine; the code goes to the driver at once. The resume returns the present
// result, or runs `call` (a list as for KobSpliceTailcall, which gains a reference).
int KobNRYield(Interp* interp);
int KobNRYieldTo(Interp* interp, Kob_Obj* call);

// A fresh value with the running coroutine's full name; empty when there is none, or it is being deleted.
Kob_Obj* KobNewCoroutineNameObj(Interp* interp);

// The non-recursive procedure of every coroutine's command.
Kob_ObjCmdProc NRInterpCoroutine;

Kob_ObjCmdProc KobNRCoroutineObjCmd;
Kob_ObjCmdProc KobNRYieldObjCmd;
Kob_ObjCmdProc KobNRYieldToObjCmd;
Kob_ObjCmdProc KobNRCoroInjectObjCmd;
Kob_ObjCmdProc KobNRCoroProbeObjCmd;
Kob_ObjCmdProc KobCoroTypeObjCmd;
Kob_ObjCmdProc KobInfoCoroutineCmd;

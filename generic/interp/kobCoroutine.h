// Coroutines: commands whose bodies run on execution environments of their own. To suspend or resume one is to
// exchange a few of the interpreter's pointers; nothing is copied.
#pragma once

#include "interp/kobCmdName.h"
#include "interp/kobCommand.h"
#include "interp/kobExecEnv.h"

struct RunRecord;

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
    RunRecord* directCaller = nullptr;  // while it runs for compiled code that switched to it directly
    RunRecord* waitingRun = nullptr;    // while it is suspended by a direct switch back, which pushed no callback
};

// Whether the running code may `yield`, or `yieldto`: it is an error outside a coroutine.
int KobCheckYieldInFull(Interp* interp, YieldKind kind);
KOB_INLINE int KobCheckYield(Interp* interp, YieldKind kind) {
    if (kind == YieldKind::Yield && interp->execEnvPtr->corPtr) [[likely]]
        return KOB_OK;
    return KobCheckYieldInFull(interp, kind);
}

// After that check: suspend the running coroutine; the code goes to the driver at once. The resume returns the present
// result, or runs `call` (a list as for KobSpliceTailcall, which gains a reference).
int KobNRYield(Interp* interp);
int KobNRYieldTo(Interp* interp, Kob_Obj* call);

// Compiled code that resumes a coroutine waiting at a yield or yieldto instruction switches to it directly, and the
// coroutine's next yield instruction switches straight back. On the caller's side, this leaves out the callbacks that a
// resumption pushes, which nothing looks at while the coroutine runs: they are pushed, as they would have been, only
// when the coroutine returns in any other way (its end, an error, `yieldto`, a yield that cannot be direct). So too on
// the coroutine's side: the run that waits at the yield is pushed as a callback only when it is resumed in another way.

// The coroutine that the words resume, when nothing stands in the way of doing so directly; else null.
CoroutineData* KobDirectlyResumable(Interp* interp, ObjSpan words);

// What the words that resume a suspended coroutine hand to the code that waits in it, fresh or one of the words; null
// for the empty result.
Kob_Obj* KobResumptionValue(const CoroutineData* coroutine, ObjSpan words);

// Makes that coroutine the running one, for the caller's run that waits in `caller`.
void KobEnterCoroutine(Interp* interp, CoroutineData* coroutine, RunRecord* caller);

// After the yield check: when the running coroutine can go straight back to a run that switched to it directly,
// suspends it, with its own run waiting in `waiting`, and answers the caller's record. Else null, and nothing has
// changed.
RunRecord* KobLeaveCoroutine(Interp* interp, RunRecord* waiting);

// A fresh value with the running coroutine's full name; empty when there is none, or it is being deleted.
Kob_Obj* KobNewCoroutineNameObj(Interp* interp);

// The non-recursive procedure of every coroutine's command.
Kob_ObjCmdProc NRInterpCoroutine;

// Whether the word names a coroutine, as far as can be told without looking it up.
KOB_INLINE bool KobMayNameCoroutine(const Kob_Obj* word) {
    return HasType(word, kobCmdNameType) && Rep<ResolvedCmdName>(word)->cmdPtr->nreProc == NRInterpCoroutine;
}

Kob_ObjCmdProc KobNRCoroutineObjCmd;
Kob_ObjCmdProc KobNRYieldObjCmd;
Kob_ObjCmdProc KobNRYieldToObjCmd;
Kob_ObjCmdProc KobNRCoroInjectObjCmd;
Kob_ObjCmdProc KobNRCoroProbeObjCmd;
Kob_ObjCmdProc KobCoroTypeObjCmd;
Kob_ObjCmdProc KobInfoCoroutineCmd;

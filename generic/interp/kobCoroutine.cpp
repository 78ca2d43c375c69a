// Coroutines, and the commands that make, suspend and inspect them.
//
// A switch only changes which list of callbacks the driver takes its next one from. So a coroutine can be suspended
// only by the driver that resumed it: a driver nested inside that one is waiting for the coroutine's own callbacks.
#include "interp/kobCoroutine.h"

#include "execute/kobExecute.h"
#include "interp/kobCallFrame.h"
#include "interp/kobEval.h"
#include "interp/kobLimit.h"
#include "interp/kobResult.h"
#include "values/kobListObj.h"

namespace {

constexpr int kCoroutineStackWords = 200;

CoroutineContext ContextOf(const Interp* interp) {
    return {interp->framePtr, interp->varFramePtr, interp->cmdFramePtr, interp->rootFramePtr->nsPtr};
}

void Install(Interp* interp, const CoroutineContext& context) {
    interp->framePtr = context.framePtr;
    interp->varFramePtr = context.varFramePtr;
    interp->cmdFramePtr = context.cmdFramePtr;
    interp->rootFramePtr->nsPtr = context.rootNsPtr;
}

bool IsRunning(const CoroutineData* coroutine) { return coroutine->stackLevel != 0; }

const char* NameOf(YieldKind kind) { return kind == YieldKind::Yield ? "yield" : "yieldto"; }

void Kill(Interp* interp, CoroutineData* coroutine);

// What follows a resumption on the caller's side: the end of a coroutine that has completed, or was deleted as it ran.
void PushResumptionEnd(Interp* interp, CoroutineData* coroutine) {
    Then(interp, [coroutine](Interp* interp, int code) {
        if (!coroutine->eePtr) {
            delete coroutine;
        } else if (coroutine->cmdPtr->flags & CMD_DYING) {
            Kill(interp, coroutine);
        }
        return code;
    });
}

void SwitchIn(Interp* interp, CoroutineData* coroutine) {
    coroutine->stackLevel = interp->driverDepth;
    interp->numLevels += std::exchange(coroutine->auxNumLevels, interp->numLevels);
    coroutine->caller = ContextOf(interp);
    Install(interp, coroutine->running);
    coroutine->callerEEPtr = std::exchange(interp->execEnvPtr, coroutine->eePtr);
}

void SwitchOut(Interp* interp, CoroutineData* coroutine) {
    int callerLevels = coroutine->auxNumLevels;
    coroutine->stackLevel = 0;
    coroutine->auxNumLevels = std::exchange(interp->numLevels, callerLevels) - callerLevels;
    coroutine->running = ContextOf(interp);
    Install(interp, coroutine->caller);
    interp->execEnvPtr = coroutine->callerEEPtr;
}

// In the coroutine's environment: a run that waits in the record, after a direct switch back, goes into the callback
// that every other road looks for.
void PushWaitingRun(Interp* interp, CoroutineData* coroutine) {
    if (RunRecord* waiting = std::exchange(coroutine->waitingRun, nullptr)) KobAwaitRun(interp, waiting);
}

// Must be called by the driver, which goes on with the coroutine's callbacks.
void Resume(Interp* interp, CoroutineData* coroutine) {
    PushResumptionEnd(interp, coroutine);
    SwitchIn(interp, coroutine);
    PushWaitingRun(interp, coroutine);
}

// A caller that switched directly gets the callbacks of its resumption now, in the order in which it would have pushed
// them: its run's own, the end of the resuming command, and the end of the resumption.
void ReturnToCaller(Interp* interp, CoroutineData* coroutine) {
    SwitchOut(interp, coroutine);
    if (RunRecord* caller = std::exchange(coroutine->directCaller, nullptr)) {
        KobAwaitRun(interp, caller);
        KobPushCommandEnd(interp);
        PushResumptionEnd(interp, coroutine);
    }
}

// Every evaluation inside a rewinding environment fails, so the body unwinds to its end.
void Kill(Interp* interp, CoroutineData* coroutine) {
    KeepState keep(interp);
    coroutine->eePtr->rewind = true;
    RunToCompletion(interp, [&] {
        Then(interp, [coroutine](Interp* interp, int code) {
            Resume(interp, coroutine);
            return code;
        });
        return KOB_OK;
    });
}

void DeleteCoroutine(void* clientData) {
    auto* coroutine = static_cast<CoroutineData*>(clientData);
    if (!IsRunning(coroutine)) Kill(coroutine->eePtr->interp, coroutine);
}

// The body has completed. The record itself is freed on the caller's side.
void Finish(Interp* interp, CoroutineData* coroutine) {
    coroutine->cmdPtr->deleteProc = nullptr;
    Kob_DeleteCommandFromToken(interp, coroutine->cmdPtr);
    ReturnToCaller(interp, coroutine);
    coroutine->eePtr->corPtr = nullptr;
    KobDeleteExecEnv(std::exchange(coroutine->eePtr, nullptr));
}

// The body's command takes the place of `coroutine`, and so does not nest below it.
void QueueBody(Interp* interp, ObjSpan words, Namespace* ns) {
    Then(interp, [](Interp* interp, int code) {
        interp->numLevels++;
        Finish(interp, interp->execEnvPtr->corPtr);
        return code;
    });
    interp->lookupNsPtr = ns;
    interp->ensembleRewrite.end();  // it describes the words of `coroutine`, not those of the body
    interp->numLevels--;
    KobNREvalWords(interp, words, {}, 0);
}

int YieldStep(Interp* interp, YieldKind kind) {
    CoroutineData* coroutine = interp->execEnvPtr->corPtr;
    if (coroutine->stackLevel != interp->driverDepth) {
        return Fail(interp, {"KOB", "COROUTINE", "CANT_YIELD"}, "cannot yield: C stack busy");
    }
    if (coroutine->eePtr->rewind) return KOB_ERROR;
    coroutine->suspendedBy = kind;
    ReturnToCaller(interp, coroutine);
    return KOB_OK;
}

// A coroutine that waits at a `yield` takes one word after its name at most; one that waits at a `yieldto` any number.
bool AcceptsWords(const CoroutineData* coroutine, ObjSpan words) {
    return coroutine->suspendedBy == YieldKind::YieldTo || words.size() <= 2;
}

CoroutineData* FindCoroutine(Interp* interp, Kob_Obj* name, const char* action) {
    Command* command = Kob_GetCommandFromObj(interp, name);
    if (command && command->nreProc == NRInterpCoroutine) return static_cast<CoroutineData*>(command->objClientData);
    return Fail(interp, {"KOB", "LOOKUP", "COROUTINE", name}, "can only %s a coroutine", action);
}

// The coroutine that `coroinject` or `coroprobe` names.
CoroutineData* FindSuspended(Interp* interp, Kob_Size objc, Kob_Obj* const objv[], const char* action) {
    if (objc < 3) return Usage(interp, 1, objv, "coroName cmd ?arg1 arg2 ...?");
    CoroutineData* coroutine = FindCoroutine(interp, objv[1], action);
    if (!coroutine || !IsRunning(coroutine)) return coroutine;
    return Fail(interp, {"KOB", "COROUTINE", "ACTIVE"}, "can only %s a suspended coroutine", action);
}

}  // namespace

int KobCheckYieldInFull(Interp* interp, YieldKind kind) {
    if (!interp->execEnvPtr->corPtr) {
        return Fail(interp, {"KOB", "COROUTINE", "ILLEGAL_YIELD"}, "%s can only be called in a coroutine",
                    NameOf(kind));
    }
    if (kind == YieldKind::YieldTo && KobNamespaceDeleted(interp->varFramePtr->nsPtr)) {
        return Fail(interp, {"KOB", "COROUTINE", "YIELDTO_IN_DELETED"}, "yieldto called in deleted namespace");
    }
    return KOB_OK;
}

int KobNRYield(Interp* interp) { return YieldStep(interp, YieldKind::Yield); }

CoroutineData* KobDirectlyResumable(Interp* interp, ObjSpan words) {
    Command* command = KobDirectCommand(interp, words[0]);
    if (!command || command->nreProc != NRInterpCoroutine) return nullptr;
    auto* coroutine = static_cast<CoroutineData*>(command->objClientData);
    if (!AcceptsWords(coroutine, words)) return nullptr;
    if (coroutine->waitingRun) return coroutine;  // a direct switch back leaves it only when all of the below holds
    return !IsRunning(coroutine) && coroutine->eePtr && !coroutine->eePtr->rewind ? coroutine : nullptr;
}

Kob_Obj* KobResumptionValue(const CoroutineData* coroutine, ObjSpan words) {
    if (words.size() < 2) return nullptr;
    return coroutine->suspendedBy == YieldKind::YieldTo ? NewList(words.subspan(1)) : words[1];
}

void KobEnterCoroutine(Interp* interp, CoroutineData* coroutine, RunRecord* caller) {
    coroutine->directCaller = caller;
    SwitchIn(interp, coroutine);
}

// The end of the resuming command runs here, as for a command that the loop entered: no tail call can have reached it,
// and no poll is due.
RunRecord* KobLeaveCoroutine(Interp* interp, RunRecord* waiting) {
    CoroutineData* coroutine = interp->execEnvPtr->corPtr;
    bool direct = coroutine->directCaller && coroutine->stackLevel == interp->driverDepth &&
                  !coroutine->eePtr->rewind && !(coroutine->cmdPtr->flags & CMD_DYING) && !KobPollNeeded(interp);
    if (!direct) return nullptr;
    coroutine->suspendedBy = YieldKind::Yield;
    coroutine->waitingRun = waiting;
    SwitchOut(interp, coroutine);
    KobFinishEnteredCommand(interp, KOB_OK);
    return std::exchange(coroutine->directCaller, nullptr);
}

int KobNRYieldTo(Interp* interp, Kob_Obj* call) {
    ObjRef held(call);
    if (YieldStep(interp, YieldKind::YieldTo) != KOB_OK) return KOB_ERROR;
    KobSpliceTailcall(interp, held.release());
    return KOB_OK;
}

Kob_Obj* KobNewCoroutineNameObj(Interp* interp) {
    const CoroutineData* coroutine = interp->execEnvPtr->corPtr;
    return coroutine && !(coroutine->cmdPtr->flags & CMD_DYING) ? KobNewCommandNameObj(coroutine->cmdPtr) : NewObj();
}

// coroutine name cmd ?arg ...?
int KobNRCoroutineObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 3) return Usage(interp, 1, objv, "name cmd ?arg ...?");
    QualifiedName place = ResolveQualifiedName(interp, Str(objv[1]));
    if (!place.ns) {
        return Fail(interp, {"KOB", "VALUE", "COMMAND", objv[1]}, "can't create procedure \"%s\": unknown namespace",
                    objv[1]);
    }
    if (place.simple.empty()) {
        return Fail(interp, {"KOB", "VALUE", "COMMAND", objv[1]}, "can't create procedure \"%s\": bad procedure name",
                    objv[1]);
    }
    auto coroutine = std::make_unique<CoroutineData>();
    coroutine->cmdPtr = KobNRCreateCommandInNs(interp, place.simple.data(), place.ns, nullptr, NRInterpCoroutine,
                                               coroutine.get(), DeleteCoroutine);
    if (!coroutine->cmdPtr) return KobInterpReady(interp);

    coroutine->eePtr = KobCreateExecEnv(interp, kCoroutineStackWords);
    coroutine->eePtr->corPtr = coroutine.get();
    coroutine->running = {interp->rootFramePtr, interp->rootFramePtr, nullptr, interp->globalNsPtr};
    Namespace* creatorNs = interp->varFramePtr->nsPtr;
    Resume(interp, coroutine.release());
    QueueBody(interp, ObjSpan(objv + 2, objc - 2), creatorNs);
    return KOB_OK;
}

// NAME ?arg?
int NRInterpCoroutine(void* clientData, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    auto* coroutine = static_cast<CoroutineData*>(clientData);
    if (IsRunning(coroutine)) {
        return Fail(interp, {"KOB", "COROUTINE", "BUSY"}, "coroutine \"%s\" is already running", objv[0]);
    }
    ObjSpan words(objv, objc);
    if (!AcceptsWords(coroutine, words)) return Usage(interp, 1, objv, "?arg?");
    if (Kob_Obj* value = KobResumptionValue(coroutine, words)) SetResult(interp, value);
    Resume(interp, coroutine);
    return KOB_OK;
}

// yield ?returnValue?
int KobNRYieldObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc > 2) return Usage(interp, 1, objv, "?returnValue?");
    if (KobCheckYield(interp, YieldKind::Yield) != KOB_OK) return KOB_ERROR;
    if (objc == 2) SetResult(interp, objv[1]);
    return KobNRYield(interp);
}

// yieldto command ?arg ...?
int KobNRYieldToObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 2) return Usage(interp, 1, objv, "command ?arg ...?");
    if (KobCheckYield(interp, YieldKind::YieldTo) != KOB_OK) return KOB_ERROR;
    return KobNRYieldTo(interp, KobNewTailcallList(interp, ObjSpan(objv, objc)));
}

// coroinject coroName cmd ?arg ...?
int KobNRCoroInjectObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    CoroutineData* coroutine = FindSuspended(interp, objc, objv, "inject a command into");
    if (!coroutine) return KOB_ERROR;

    ScopedValue inside(interp->execEnvPtr, coroutine->eePtr);
    PushWaitingRun(interp, coroutine);
    Then(interp,
         [call = ObjRef(NewList(ObjSpan(objv + 2, objc - 2))), kind = coroutine->suspendedBy](Interp* interp, int) {
             Kob_Obj* resumption[] = {NewString(NameOf(kind)), interp->objResultPtr};
             return KobNREvalWords(interp, ElementsOf(call), resumption, 0);
         });
    return KOB_OK;
}

// coroprobe coroName cmd ?arg ...?
int KobNRCoroProbeObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    CoroutineData* coroutine = FindSuspended(interp, objc, objv, "inject a probe command into");
    if (!coroutine) return KOB_ERROR;

    Resume(interp, coroutine);
    Then(interp, [coroutine, kind = coroutine->suspendedBy](Interp* interp, int code) {
        if (coroutine->eePtr->rewind) return code;
        if (code == KOB_ERROR) AddErrorLine(interp, "(injected coroutine probe command)");
        coroutine->suspendedBy = kind;
        ReturnToCaller(interp, coroutine);
        return code;
    });
    return KobNREvalWords(interp, ObjSpan(objv + 2, objc - 2), {}, 0);
}

// ::kob::unsupported::corotype coroName
int KobCoroTypeObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return Usage(interp, 1, objv, "coroName");
    const CoroutineData* coroutine = FindCoroutine(interp, objv[1], "get coroutine type of");
    if (!coroutine) return KOB_ERROR;
    return Succeed(interp, IsRunning(coroutine) ? "active" : NameOf(coroutine->suspendedBy));
}

// info coroutine
int KobInfoCoroutineCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 1) return Usage(interp, 1, objv);
    return Succeed(interp, KobNewCoroutineNameObj(interp));
}

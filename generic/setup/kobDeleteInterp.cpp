// Taking an interpreter apart, once it has been deleted and nobody preserves it any more.
#include "base/kobExitHandlers.h"
#include "base/kobMachineStack.h"
#include "base/kobPreserve.h"
#include "interp/kobAssocData.h"
#include "interp/kobCallFrame.h"
#include "interp/kobCommand.h"
#include "interp/kobExecEnv.h"
#include "interp/kobLimit.h"
#include "interp/kobPackage.h"
#include "values/kobOutcome.h"

namespace {

void CheckThat(bool invariant, const char* panic) {
    if (!invariant && !KobInExit()) Kob_Panic("%s", panic);
}

void DeleteHiddenCommands(Interp* interp) {
    while (Kob_HashEntry* entry = interp->hiddenCmdTable.firstEntry()) {
        Kob_DeleteCommandFromToken(interp, interp->hiddenCmdTable.ValueOf(entry));
    }
}

// When the process exits from inside a procedure, nothing returns to its frames, so their variables go here, while
// the frames of a coroutine still have its stack to live on.
void AbandonFrames(Interp* interp) {
    CheckThat(interp->framePtr == interp->rootFramePtr,
              "DeleteInterpProc: popping rootCallFrame with other frames on top");
    while (interp->framePtr != interp->rootFramePtr) {
        if (Kob_Obj* tailcall = std::exchange(interp->framePtr->tailcallPtr, nullptr)) DecrRef(tailcall);
        KobPopCallFrame(interp);
    }
}

void LeaveGlobalNamespace(Interp* interp) {
    NamespaceRef global(interp->globalNsPtr);
    interp->varFramePtr = interp->rootFramePtr;
    KobPopCallFrame(interp);
    if (!(global->flags & NS_DEAD)) Kob_DeleteNamespace(global);
    delete interp->rootFramePtr;
    interp->globalNsPtr = nullptr;
}

void TearDown(Interp* interp) {
    CheckThat(interp->numLevels == 0, "DeleteInterpProc called with active evals");
    CheckThat(interp->flags & INTERP_DELETED, "DeleteInterpProc called on interpreter not marked deleted");

    AbandonFrames(interp);
    KobDeleteCancellation(interp);
    KobRemoveScriptLimitCallbacks(interp);
    KobLimitRemoveAllHandlers(interp);
    KobHandleFree(std::exchange(interp->handle, nullptr));
    KobTeardownNamespace(interp->globalNsPtr);
    DeleteHiddenCommands(interp);
    KobDeleteAllAssocData(interp);
    LeaveGlobalNamespace(interp);

    KobFreePackageInfo(interp);
    while (interp->tracePtr) Kob_DeleteTrace(interp, interp->tracePtr);
    DecrRef(interp->objResultPtr);
    KobDeleteExecEnv(std::exchange(interp->execEnvPtr, nullptr));
    KobFreeInterpResolvers(interp);
    KobDeleteLiteralTable(interp->literalTable);
    CheckThat(!interp->directWords, "Argument location tracking table not empty");
    Kob_DeleteHashTable(&interp->varTraces);
    delete interp;
}

// A parent's teardown includes its children's. A line of them too long for the machine stack is finished in stages.
void DeleteInterpProc(void* block) {
    static int depth = 0;
    static std::vector<Interp*> postponed;

    postponed.push_back(static_cast<Interp*>(block));
    if (depth > 0 && KobMachineStackIsLow()) return;
    ScopedValue nested(depth, depth + 1);
    do {
        Interp* interp = postponed.back();
        postponed.pop_back();
        TearDown(interp);
    } while (depth == 1 && !postponed.empty());
}

}  // namespace

void Kob_DeleteInterp(Interp* interp) {
    if (interp->flags & INTERP_DELETED) return;
    interp->flags |= INTERP_DELETED;
    interp->compileEpoch++;
    // The interpreter may be running the command that deletes it: the outermost call in use lets go (kobInUse.h).
    if (interp->callsInUse > 0) {
        interp->heldForCalls = true;
        Kob_Preserve(interp);
    }
    Kob_EventuallyFree(interp, DeleteInterpProc);
}

int Kob_InterpDeleted(Interp* interp) { return (interp->flags & INTERP_DELETED) != 0; }

int Kob_InterpActive(Interp* interp) { return interp->numLevels > 0; }

// What happens next. Work that must follow an evaluation is pushed on the execution environment's list of callbacks,
// and a driver runs that list, so that scripts nest without using the machine stack.
#pragma once

#include <new>

#include "base/kobPoison.h"
#include "interp/kobExecEnv.h"
#include "interp/kobInterp.h"

struct NRE_callback {
    Kob_NRPostProc* procPtr;
    NRE_callback* nextPtr;
    void* data[4];
};

extern NRE_callback* kobFreeCallbacks;
void KobAllocCallbackBlock();

KOB_INLINE NRE_callback* TopCallback(Interp* interp) { return interp->execEnvPtr->callbackPtr; }

// Pushes a record whose data words are for the caller to fill.
KOB_INLINE NRE_callback* PushCallback(Interp* interp, Kob_NRPostProc* proc) {
    if (!kobFreeCallbacks) [[unlikely]]
        KobAllocCallbackBlock();
    NRE_callback* callback = kobFreeCallbacks;
    KobUnpoisonRecord(callback);
    kobFreeCallbacks = callback->nextPtr;
    callback->procPtr = proc;
    callback->nextPtr = std::exchange(interp->execEnvPtr->callbackPtr, callback);
    return callback;
}

KOB_INLINE void RecycleCallback(NRE_callback* callback) {
    callback->nextPtr = std::exchange(kobFreeCallbacks, callback);
    KobPoisonRecord(callback);
}

// Takes back the top record without running it. It must own nothing.
KOB_INLINE void DropTopCallback(Interp* interp) {
    NRE_callback* callback = TopCallback(interp);
    interp->execEnvPtr->callbackPtr = callback->nextPtr;
    RecycleCallback(callback);
}

template <class Closure>
int RunClosure(void* data[], Interp* interp, int code) {
    Closure* closure = std::launder(reinterpret_cast<Closure*>(data));
    code = (*closure)(interp, code);
    closure->~Closure();
    return code;
}

// Arranges for `closure(interp, code)` to run, exactly once, when whatever is started next has completed; what it
// returns is the code from then on. It may capture four words. They are destroyed when it returns, which is before any
// evaluation that it starts: a `mutable` closure moves them on to the next one.
template <class Closure>
KOB_INLINE void Then(Interp* interp, Closure closure) {
    static_assert(sizeof(Closure) <= sizeof(NRE_callback::data), "a callback holds four words");
    static_assert(alignof(Closure) <= alignof(void*));
    new (PushCallback(interp, RunClosure<Closure>)->data) Closure(std::move(closure));
}

// The closure that waits in a record, when it has this type; else null.
template <class Closure>
KOB_INLINE Closure* ClosureIn(NRE_callback* callback) {
    if (callback->procPtr != RunClosure<Closure>) return nullptr;
    return std::launder(reinterpret_cast<Closure*>(callback->data));
}

// The driver: runs callbacks, each with the code of the one before, until `root` is on top again. Whoever runs a
// callback in its place (the instruction loop does) must stop at the innermost driver's root too.
int KobNRRunCallbacks(Interp* interp, int code, NRE_callback* root);

// One step of the driver: takes the top record off the list, runs it with the code, and answers its code.
KOB_INLINE int RunTopCallback(Interp* interp, int code) {
    NRE_callback* callback = TopCallback(interp);
    interp->execEnvPtr->callbackPtr = callback->nextPtr;
    code = callback->procPtr(callback->data, interp, code);
    RecycleCallback(callback);
    return code;
}

// Runs to completion whatever `start()` begins.
template <class Start>
int RunToCompletion(Interp* interp, Start start) {
    NRE_callback* root = TopCallback(interp);
    int code = start();
    return KobNRRunCallbacks(interp, code, root);
}

// The plain form of a non-recursive command procedure.
template <Kob_ObjCmdProc* NonRecursive>
int PlainForm(void* clientData, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    return Kob_NRCallObjProc(interp, NonRecursive, clientData, objc, objv);
}

// Part of the full finalisation: frees the records.
void KobFinalizeCallbacks();

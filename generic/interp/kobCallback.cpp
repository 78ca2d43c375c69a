// The callback driver, and the free list of its records.
#include "interp/kobCallback.h"
#include "interp/kobInUse.h"

// Pending work waits in records that come from a free list, refilled 100 at a time from heap
// blocks. A caller notes the top record as its root, pushes work above it and gives the root to
// the driver, which runs records until that root is on top again. Nested runs therefore leave the
// outer callbacks waiting.
NRE_callback* kobFreeCallbacks = nullptr;

namespace {

struct CallbackBlock {
    CallbackBlock* previous;
    NRE_callback records[100];
};

CallbackBlock* newestBlock = nullptr;

}  // namespace

void KobAllocCallbackBlock() {
    newestBlock = new CallbackBlock{newestBlock};
    for (NRE_callback& record : newestBlock->records) RecycleCallback(&record);
}

void KobFinalizeCallbacks() {
    kobFreeCallbacks = nullptr;
    while (CallbackBlock* block = newestBlock) {
        newestBlock = block->previous;
        // RecycleCallback poisoned the records on the free list, so the block is unpoisoned before
        // its memory is given back.
        KobUnpoisonRecord(block);
        delete block;
    }
}

int KobNRRunCallbacks(Interp* interp, int code, NRE_callback* root) {
    interp->driverDepth++;
    // A nested driver puts its own root here and restores the outer one, so driverRoot names the
    // innermost run.
    NRE_callback* outerRoot = std::exchange(interp->driverRoot, root);
    while (TopCallback(interp) != root) code = RunTopCallback(interp, code);
    interp->driverRoot = outerRoot;
    interp->driverDepth--;
    return code;
}

void Kob_NRAddCallback(Interp* interp, Kob_NRPostProc* proc, void* data0, void* data1, void* data2, void* data3) {
    if (!proc) Kob_Panic("Adding a callback without an objProc?!");
    void** data = PushCallback(interp, proc)->data;
    data[0] = data0;
    data[1] = data1;
    data[2] = data2;
    data[3] = data3;
}

int Kob_NRCallObjProc(Interp* interp, Kob_ObjCmdProc* proc, void* clientData, Kob_Size objc, Kob_Obj* const objv[]) {
    InterpInUse inUse(interp);
    // The root is read before Then pushes; read afterwards, it would be the new record itself and
    // the driver would stop without running proc.
    NRE_callback* root = TopCallback(interp);
    Then(interp, [=](Interp* interp, int) {
        interp->cmdCount++;
        return proc(clientData, interp, objc, objv);
    });
    return KobNRRunCallbacks(interp, KOB_OK, root);
}

int Kob_NRCallObjProc2(Interp* interp, Kob_ObjCmdProc2* proc, void* clientData, Kob_Size objc, Kob_Obj* const objv[]) {
    return Kob_NRCallObjProc(interp, proc, clientData, objc, objv);
}

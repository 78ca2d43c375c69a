// Calling methods. A context is one call on its way along a chain; a method's frame points at it.
#pragma once

#include "execute/kobObjectHooks.h"
#include "interp/kobEval.h"
#include "oo/kobOOChain.h"

// Lives on the evaluation stack, and keeps everything alive that the chain points at.
struct CallContext {
    ObjectRef oPtr;
    ChainRef callPtr;
    Kob_Size index = 0;  // the entry that is running
    Kob_Size skip = 2;   // how many words precede the arguments

    const CallEntry& entry() const { return callPtr->entries[index]; }
    Method* method() const { return entry().mPtr; }
    Kob_Obj* methodName() const { return callPtr->nameOf(method()); }
    ObjSpan arguments(Kob_Size objc, Kob_Obj* const objv[]) const { return {objv + skip, objv + objc}; }
};

// The call that runs in a frame, or in the current variable frame; null outside a method.
inline CallContext* ContextOf(const CallFrame* frame) {
    return frame && (frame->isProcCallFrame & FRAME_IS_METHOD) ? static_cast<CallContext*>(frame->clientData) : nullptr;
}
inline CallContext* CurrentContext(Interp* interp) { return ContextOf(interp->varFramePtr); }

// A context for a call from outside any method, which the caller must invoke; null when nothing would run.
CallContext* KobOOGetCallContext(Object* object, Kob_Obj* name, int flags);

// Starts the call, and frees the context when it has completed.
int KobOOInvokeContext(CallContext* context, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]);

// The same, to its end.
int KobOORunContext(CallContext* context, Interp* interp, ObjSpan words);

// Starts the implementation that follows the running one.
int KobNRObjectContextInvokeNext(Interp* interp, CallContext* context, Kob_Size objc, Kob_Obj* const objv[],
                                 Kob_Size skip);

// Starts the method that the second word names, from the first implementation or from that of `startClass`.
int KobOOObjectCmdCore(Object* object, Interp* interp, Kob_Size objc, Kob_Obj* const objv[], int flags,
                       Class* startClass);

// The same with the scope given as 1 (public), 2 (the object and its class) or anything else (as `my` has it).
int KobOOInvokeObject(Interp* interp, Object* object, Class* startClass, int scope, Kob_Size objc,
                      Kob_Obj* const objv[]);

// An object's command, and the `my` and `myclass` in its namespace; ObjectNRCmdProc and MyNRCmdProc come with the
// instruction loop's hooks.
Kob_ObjCmdProc ObjectCmdProc, MyCmdProc, MyClassCmdProc, MyClassNRCmdProc;

// The commands that methods find in ::oo::Helpers.
Kob_ObjCmdProc KobNRNextObjCmd, KobNRNextToObjCmd, KobSelfObjCmd;

// The running call, or the error that `command` makes sense only in one.
CallContext* RequireContext(Interp* interp, Text command);

// For a call whose context is yet to be made, of a method for which KobOOHasPlainBody holds: whether a call with these
// words on the object may begin its body at once (KobBodyIsReady), and then the call of that body, for
// KobPushBodyFrame and KobBeginCallRun.
bool KobOOReadyMethodCall(Interp* interp, Method* method, Object* object, Kob_Size objc, Kob_Obj* const objv[],
                          ProcCall* call);

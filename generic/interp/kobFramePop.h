// Linking and popping a call frame, inline for the roads where they are frequent: every call of a procedure links one
// and the end of its body pops it. Everything else calls KobLinkCallFrame and KobPopCallFrame, which are these.
#pragma once

#include "interp/kobEval.h"
#include "interp/kobExecEnv.h"
#include "interp/kobProc.h"
#include "interp/kobVar.h"

KOB_INLINE void KobLinkCallFrameInline(Interp* interp, CallFrame* frame) {
    frame->nsPtr->activationCount++;
    frame->callerPtr = std::exchange(interp->framePtr, frame);
    frame->callerVarPtr = std::exchange(interp->varFramePtr, frame);
    frame->level = frame->callerVarPtr ? frame->callerVarPtr->level + 1 : 0;
}

// What only some frames need when they are popped, out of line.
void KobDeleteNamedLocals(Interp* interp, CallFrame* frame);
void KobFinishDeletionIfLast(Namespace* ns);

// A link to a variable that holds a value gives up its reference and nothing more, as KobReleaseLinkTarget finds.
KOB_INLINE void KobReleaseLinkTargetInline(Interp* interp, Var* target) {
    if (target->isDefined()) [[likely]] {
        target->refCount--;
    } else {
        KobReleaseLinkTarget(interp, target);
    }
}

// What a pop does before its first step that may run a trace's script or a deletion's callbacks: nothing, unless the
// caller has something to put in place for them.
inline constexpr auto kNothingBeforeCallbacks = [] {};

// Most locals hold a plain value, or none, or a link, when their frame is popped; from the first other one on, the
// full deletion takes over, in the same order.
template <class BeforeCallbacks = decltype(kNothingBeforeCallbacks)>
KOB_INLINE void KobDeleteLocals(Interp* interp, CallFrame* frame,
                                const BeforeCallbacks& beforeCallbacks = kNothingBeforeCallbacks) {
    Kob_Size count = frame->numCompiledLocals;
    Kob_Size i = 0;
    for (Var* local = frame->compiledLocals; i < count; i++, local++) {
        if (local->flags == 0) [[likely]] {
            if (local->value) DecrRef(local->value);
        } else if (local->flags == VAR_LINK) {
            KobReleaseLinkTargetInline(interp, local->link);
        } else {
            beforeCallbacks();
            KobDeleteCompiledLocalVarsFrom(interp, frame, i);
            break;
        }
    }
    frame->numCompiledLocals = 0;
}

template <class BeforeCallbacks = decltype(kNothingBeforeCallbacks)>
KOB_INLINE void KobPopCallFrameInline(Interp* interp,
                                      const BeforeCallbacks& beforeCallbacks = kNothingBeforeCallbacks) {
    CallFrame* frame = interp->framePtr;
    if (frame->callerPtr) [[likely]] {
        interp->framePtr = frame->callerPtr;
        interp->varFramePtr = frame->callerVarPtr;
    }

    if (frame->varTablePtr) [[unlikely]] {
        beforeCallbacks();
        KobDeleteNamedLocals(interp, frame);
    }
    if (frame->localCachePtr) {
        KobDeleteLocals(interp, frame, beforeCallbacks);
        KobReleaseLocalCache(frame->localCachePtr);
    }

    Namespace* ns = frame->nsPtr;
    ns->activationCount--;
    if (KobNamespaceDeleted(ns)) [[unlikely]] {
        beforeCallbacks();
        KobFinishDeletionIfLast(ns);
    }
    if (frame->tailcallPtr) [[unlikely]]
        KobSpliceTailcall(interp, frame->tailcallPtr);
}

// Pops the executing frame of a procedure's body, and answers it; its memory is still to be freed.
template <class BeforeCallbacks = decltype(kNothingBeforeCallbacks)>
KOB_INLINE CallFrame* KobPopBodyFrame(Interp* interp,
                                      const BeforeCallbacks& beforeCallbacks = kNothingBeforeCallbacks) {
    CallFrame* frame = interp->framePtr;
    KobPopCallFrameInline(interp, beforeCallbacks);
    KobReleaseProc(frame->procPtr);
    return frame;
}

// The same for a frame that is one piece of the evaluation stack with its locals and its body's run, which goes too.
template <class BeforeCallbacks = decltype(kNothingBeforeCallbacks)>
KOB_INLINE void KobPopProcFrame(Interp* interp, const BeforeCallbacks& beforeCallbacks = kNothingBeforeCallbacks) {
    StackFree(interp->execEnvPtr, KobPopBodyFrame(interp, beforeCallbacks));
}

// How a procedure's frame pops. It pops quietly, running nothing (no trace, no deletion's callbacks) and leaving no
// tail call, when it has no table, its namespace is not being deleted, and its locals hold plain values or none or are
// links to variables that have values.
enum class FramePop { Full, Plain, WithLinks };

KOB_INLINE FramePop KobHowFramePops(const CallFrame* frame) {
    if (frame->varTablePtr || frame->tailcallPtr || KobNamespaceDeleted(frame->nsPtr)) return FramePop::Full;
    const Var* begin = frame->compiledLocals;
    const Var* end = begin + frame->numCompiledLocals;
    uint32_t flags = 0;
    for (const Var* local = begin; local < end; local++) flags |= local->flags;
    if (flags == 0) return FramePop::Plain;
    if (flags != VAR_LINK) return FramePop::Full;
    for (const Var* local = begin; local < end; local++) {
        if (local->flags && !local->link->isDefined()) return FramePop::Full;
    }
    return FramePop::WithLinks;
}

// The locals of a frame that pops quietly with links among them.
KOB_NOINLINE inline void KobReleaseLinkedLocals(CallFrame* frame) {
    Var* end = frame->compiledLocals + frame->numCompiledLocals;
    for (Var* local = frame->compiledLocals; local < end; local++) {
        if (local->flags) {
            local->link->refCount--;
        } else if (local->value) {
            DecrRef(local->value);
        }
    }
}

// KobPopProcFrame for a frame that pops quietly, as KobHowFramePops has said.
KOB_INLINE void KobPopQuietProcFrame(Interp* interp, FramePop how) {
    CallFrame* frame = interp->framePtr;
    interp->framePtr = frame->callerPtr;
    interp->varFramePtr = frame->callerVarPtr;
    if (how == FramePop::Plain) [[likely]] {
        Var* end = frame->compiledLocals + frame->numCompiledLocals;
        for (Var* local = frame->compiledLocals; local < end; local++) {
            if (local->value) DecrRef(local->value);
        }
    } else {
        KobReleaseLinkedLocals(frame);
    }
    KobReleaseLocalCache(frame->localCachePtr);
    frame->nsPtr->activationCount--;
    KobReleaseProc(frame->procPtr);
    StackFree(interp->execEnvPtr, frame);
}

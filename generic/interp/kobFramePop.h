// Linking and popping a call frame, inline for the roads where they are frequent: every call of a procedure links one
// and the end of its body pops it. Everything else calls KobLinkCallFrame and KobPopCallFrame, which are these.
#pragma once

#include "interp/kobEval.h"
#include "interp/kobExecEnv.h"
#include "interp/kobProc.h"
#include "interp/kobVar.h"

// Only the root frame has no frame below it, so a caller that links some other kind can say so.
template <bool kAboveAnother = false>
KOB_INLINE void KobLinkCallFrameInline(Interp* interp, CallFrame* frame) {
    frame->nsPtr->activationCount++;
    frame->callerPtr = std::exchange(interp->framePtr, frame);
    frame->callerVarPtr = std::exchange(interp->varFramePtr, frame);
    frame->level = kAboveAnother || frame->callerVarPtr ? frame->callerVarPtr->level + 1 : 0;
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
// full deletion takes over, in the same order. Those before `first` have gone already (KobReleasePlainLocals).
template <class BeforeCallbacks = decltype(kNothingBeforeCallbacks)>
KOB_INLINE void KobDeleteLocals(Interp* interp, CallFrame* frame,
                                const BeforeCallbacks& beforeCallbacks = kNothingBeforeCallbacks, Kob_Size first = 0) {
    Kob_Size count = frame->numCompiledLocals;
    Kob_Size i = first;
    for (Var* local = frame->compiledLocals + first; i < count; i++, local++) {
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

// A procedure's body's frame always has a caller and the names of its locals; another frame may have neither.
enum class FrameKind { Any, Body };

template <FrameKind kKind = FrameKind::Any, class BeforeCallbacks = decltype(kNothingBeforeCallbacks)>
KOB_INLINE void KobPopCallFrameInline(Interp* interp, const BeforeCallbacks& beforeCallbacks = kNothingBeforeCallbacks,
                                      Kob_Size firstLocal = 0) {
    constexpr bool kBody = kKind == FrameKind::Body;
    CallFrame* frame = interp->framePtr;
    if (kBody || frame->callerPtr) [[likely]] {
        interp->framePtr = frame->callerPtr;
        interp->varFramePtr = frame->callerVarPtr;
    }

    if (frame->varTablePtr) [[unlikely]] {
        beforeCallbacks();
        KobDeleteNamedLocals(interp, frame);
    }
    if (kBody || frame->localCachePtr) {
        KobDeleteLocals(interp, frame, beforeCallbacks, firstLocal);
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
KOB_INLINE CallFrame* KobPopBodyFrame(Interp* interp, const BeforeCallbacks& beforeCallbacks = kNothingBeforeCallbacks,
                                      Kob_Size firstLocal = 0) {
    CallFrame* frame = interp->framePtr;
    KobPopCallFrameInline<FrameKind::Body>(interp, beforeCallbacks, firstLocal);
    KobReleaseProc(frame->procPtr);
    return frame;
}

// The same for a frame that is one piece of the evaluation stack with its locals and its body's run, which goes too.
template <class BeforeCallbacks = decltype(kNothingBeforeCallbacks)>
KOB_INLINE void KobPopProcFrame(Interp* interp, const BeforeCallbacks& beforeCallbacks = kNothingBeforeCallbacks,
                                Kob_Size firstLocal = 0) {
    StackFree(interp->execEnvPtr, KobPopBodyFrame(interp, beforeCallbacks, firstLocal));
}

// The short road of a procedure's frame, which has a caller and the names of its locals (FrameKind::Body): whether it
// has no table and its namespace is not being deleted, and so it pops quietly, leaving no tail call, once its locals
// have (KobReleasePlainLocals).
KOB_INLINE bool KobFrameMayPopQuietly(const CallFrame* frame) {
    return !frame->varTablePtr && !frame->tailcallPtr && !KobNamespaceDeleted(frame->nsPtr);
}

// A local that holds a plain value or none, or links to a variable that has a value, gives it up, which is all that its
// deletion would do; false, with nothing released, for a local of another kind.
KOB_INLINE bool KobReleasePlainLocal(Var* local) {
    if (local->flags == 0) [[likely]] {
        if (local->value) ReleaseHeld(local->value);
    } else if (local->flags == VAR_LINK && local->link->isDefined()) {
        local->link->refCount--;
    } else {
        return false;
    }
    return true;
}

// Releases the locals, in order, while they are plain (KobReleasePlainLocal). Answers the first local of another kind,
// which is left for KobDeleteLocals with the rest; or null when all have gone. Most bodies have a few locals, and the
// last three go without the loop's own steps.
KOB_INLINE Var* KobReleasePlainLocals(CallFrame* frame) {
    Var* local = frame->compiledLocals;
    Var* end = local + frame->numCompiledLocals;
    switch (frame->numCompiledLocals) {
        default:
            for (; local != end - 3; local++) {
                if (!KobReleasePlainLocal(local)) return local;
            }
            [[fallthrough]];
        case 3:
            if (!KobReleasePlainLocal(end - 3)) return end - 3;
            [[fallthrough]];
        case 2:
            if (!KobReleasePlainLocal(end - 2)) return end - 2;
            [[fallthrough]];
        case 1:
            if (!KobReleasePlainLocal(end - 1)) return end - 1;
            [[fallthrough]];
        case 0: return nullptr;
    }
}

// The rest of the pop for such a frame, whose locals have gone; frees the frame too.
KOB_INLINE void KobPopQuietProcFrame(Interp* interp) {
    CallFrame* frame = interp->framePtr;
    interp->framePtr = frame->callerPtr;
    interp->varFramePtr = frame->callerVarPtr;
    KobReleaseLocalCache(frame->localCachePtr);
    frame->nsPtr->activationCount--;
    KobReleaseProc(frame->procPtr);
    StackFree(interp->execEnvPtr, frame);
}

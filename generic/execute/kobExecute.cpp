// The instruction loop, and the beginning and end of a run.
//
// A run never calls the evaluator recursively. An instruction that needs a command, a script or an expression evaluated
// pushes the run's callback, starts the evaluation and leaves the loop; the callback driver comes back when it is done.
// Where the driver's next step would only begin or resume a run, the loop takes that step itself.
#include "execute/kobExecute.h"

#include <cstdio>
#include <iterator>
#include <optional>

#include "execute/kobObjectHooks.h"
#include "execute/kobShortcuts.h"
#include "interp/kobCallback.h"
#include "interp/kobCoroutine.h"
#include "interp/kobEval.h"
#include "interp/kobFramePop.h"
#include "interp/kobLimit.h"
#include "interp/kobResult.h"

namespace {

constexpr int kPollInterval = 64;

constexpr Instruction* kInstructions[] = {
#define KOB_FUNCTION(op, ...) Exec##op,
    KOB_INSTRUCTIONS(KOB_FUNCTION)
#undef KOB_FUNCTION
};

// These only prepare for another instruction, so they do not count towards the next poll.
constexpr bool PassesPoll(Op op) { return op != Op::Push1 && op != Op::StartCommand && op != Op::Nop; }

// A jumpFalse that has been taken to a push1 and a pop steps over the two (Run::SkipDroppedPush), unless the poll
// would come between them. The answer is what they count towards it.
template <Op op>
KOB_INLINE int SkippedAfter(Run& run, int untilPoll) {
    if constexpr (op != Op::JumpFalse1 && op != Op::JumpFalse4) {
        return 0;
    } else {
        return run.next != run.pc + LengthOf(op) && untilPoll > 2 ? run.SkipDroppedPush() : 0;
    }
}

KOB_INLINE Step ExecuteInFull(Run& run) {
    run.record->checkInterp = true;
    Step step = kInstructions[*run.pc](run);
    return step == Step::Raise ? Unwind(run) : step;
}

// Lets asynchronous handlers, cancellation and the limits have their say before the instruction at `next`.
KOB_COLD Step Poll(Run& run) {
    run.record->checkInterp = true;
    if (KobPollInterp(run.interp, KOB_OK) != KOB_ERROR) return Step::Next;
    run.pc = run.next;
    run.Raise();
    return Unwind(run);
}

int BeginRun(void* data[], Interp* interp, int);

[[noreturn]] KOB_COLD void PanicBelowStack(ptrdiff_t offset, int32_t depth) {
    fputs(StrFormat("\nKobNRExecuteByteCode: abnormal return at pc %td: stack top %d < entry stack top %d\n", offset,
                    depth, 0)
              .c_str(),
          stderr);
    Kob_Panic("KobNRExecuteByteCode execution failure: end stack top < start stack top");
}

// Drops what the run leaves on its stack as it ends.
KOB_INLINE void DropOperands(Run& run) {
    if (run.Depth() < 0) PanicBelowStack(run.pc - run.record->code()->codeStart, run.Depth());
    run.DropTo(0);
}

// A body that has begun in its caller's loop has no callbacks below it: its caller's resumption and its command's end
// are the record's. A tail call looks for the end among the callbacks, so then both are pushed, before the frame that
// holds the tail call is popped, and the driver's road is taken from there.
KOB_COLD void DeferReturn(Interp* interp, RunRecord* caller) {
    KobAwaitRun(interp, caller);
    KobPushCommandEnd(interp);
}

// Whether the end of the run may go straight back to the caller's run: that of a body that began in its caller's loop,
// unless it leaves a tail call.
KOB_INLINE bool ReturnsToCaller(const Run& run) {
    return run.record->inCallersLoop && !run.interp->framePtr->tailcallPtr;
}

KOB_INLINE void ReleaseRecord(ExecEnv* env, RunRecord* record) {
    if (!record->inCallersLoop) StackFree(env, record);
}

// What a run holds beyond its room (RunRecord::heldMemory). Moved operands are the newest piece of the evaluation
// stack.
KOB_COLD void ReleaseHeldMemory(ExecEnv* env, RunRecord* record) {
    if (record->heldMemory & RunRecord::kHeldExpansions) Kob_Free(record->heldExpansions);
    if (record->operandsMoved()) StackFree(env, record->bottom + 1);
}

// Ends a run whose operands have gone, and answers its completion code, as its ending leaves it. The record may lie in
// the piece of the evaluation stack that its ending frees, so it goes first; a procedure's body that completes normally
// needs nothing of its ending but the popping of its frame, which is done here.
KOB_INLINE int EndRun(Interp* interp, RunRecord* record) {
    interp->cmdFramePtr = record->cmdFrame.nextPtr;
    KobReleaseByteCode(record->code());

    int code = record->completion;
    ExecEnv* env = interp->execEnvPtr;
    if (record->heldMemory) [[unlikely]]
        ReleaseHeldMemory(env, record);
    if (record->ending.procPtr == KobEndProcBody && code == KOB_OK) {
        ReleaseRecord(env, record);
        KobPopProcFrame(interp);
        return code;
    }
    NRE_callback ending = record->ending;
    ReleaseRecord(env, record);
    return ending.procPtr ? ending.procPtr(ending.data, interp, code) : code;
}

// Ends the run with its completion code. A body that began in its caller's loop goes straight back there: `run` is then
// the caller's, and the answer the step to take in it. Otherwise `code` is for whatever the driver would do next.
KOB_INLINE std::optional<Step> FinishRun(Run& run, int& code) {
    Interp* interp = run.interp;
    DropOperands(run);
    RunRecord* caller = run.record->caller();
    bool direct = ReturnsToCaller(run);
    if (caller && !direct) [[unlikely]]
        DeferReturn(interp, caller);
    code = EndRun(interp, run.record);
    if (!direct) return std::nullopt;
    return SwitchRun(run, caller, KobFinishEnteredCommand(interp, code));
}

// Where the driver would go next, once a run has ended or been suspended with this code. A run that is to begin or
// resume there is taken into `run`; other callbacks run here just as the driver would run them. Nothing is left to do
// here when the driver's stopping point is reached: it then has the code.
KOB_INLINE std::optional<Step> TakeNextRun(Run& run, int& code) {
    Interp* interp = run.interp;
    for (NRE_callback* next; (next = TopCallback(interp)) != interp->driverRoot;) {
        auto* record = static_cast<RunRecord*>(next->data[0]);
        if (next->procPtr == BeginRun) {
            DropTopCallback(interp);
            run = StartRun(interp, record);
            return Step::Next;
        }
        if (next->procPtr == KEBCresume) {
            DropTopCallback(interp);
            run = RunOf(interp, record);
            return ResumeRun(run, code);
        }
        code = RunTopCallback(interp, code);
    }
    return std::nullopt;
}

// Leaves a run that has finished or is suspended (`step`), for the next instruction that is to be executed: in a
// procedure's body that begins, say, or in the caller that it returns to. Answers false, with the code, when the driver
// is to have it first.
KOB_INLINE bool GoOnFrom(Run& run, Step step, int& code) {
    for (;;) {
        std::optional<Step> next;
        if (step == Step::Finish) {
            next = FinishRun(run, code);
        } else {
            code = std::exchange(run.record->completion, KOB_OK);
        }
        if (!next) next = TakeNextRun(run, code);
        if (!next) return false;
        step = *next == Step::Raise ? Unwind(run) : *next;
        if (step <= Step::Resumed) return true;
    }
}

[[noreturn]] KOB_COLD void PanicUnknownOpcode(uint8_t opcode) {
    Kob_Panic("KobNRExecuteByteCode: unrecognized opCode %u", unsigned{opcode});
}

// The step that the caller's run takes once it has been resumed, which is to poll first, as after any nested
// evaluation, even where it goes on in a catch.
KOB_INLINE Step Resumed(Run& run, Step step) {
    if (step == Step::Raise) step = Unwind(run);
    return step == Step::Next ? Step::Resumed : step;
}

// Whether a body that began in its caller's loop, and whose ending is this, ends with nothing for its ending to do but
// pop the frame (and for a method, release its call's context), and with a value that the caller is to have.
KOB_INLINE bool ReturnsPlainly(const Run& run, Kob_NRPostProc* ending) {
    const RunRecord& record = *run.record;
    return record.ending.procPtr == ending && record.completion == KOB_OK && !record.discardResult &&
           !record.heldMemory && run.Depth() > 0;
}

// The caller's resumption with the value of a body that has returned, once its frame has gone. When something is to
// be polled, the value is the result that the poll sees. Step::Next means that nothing was, so the caller's run need
// not poll.
KOB_INLINE Step GoBackWith(Run& run, RunRecord* caller, Kob_Obj* value) {
    Interp* interp = run.interp;
    run = RunOf(interp, caller);
    if (KobPollNeeded(interp)) [[unlikely]] {
        SetResult(interp, ObjRef::Adopt(value));
        return Resumed(run, ResumeRunInline(run, KobPollInterp(interp, KOB_OK)));
    }
    EmptyResult(interp);
    Step step = ResumeRunInline(run, KOB_OK, ObjRef::Adopt(value));
    return step == Step::Resumed ? Step::Next : step;
}

// Such a body's end: its value goes straight from its stack to the caller's, where the full road puts it through the
// interpreter's result. That is left empty, as the caller's resumption would leave it (GoBackWith). Where popping the
// frame runs a trace or a deletion's callbacks, the value is the result while they run, as on the full road; a
// method's frame goes with the value as the result. The locals before `firstLocal` have gone already.
template <bool kMethod>
KOB_INLINE Step ReturnValueToCaller(Run& run, RunRecord* caller, Kob_Size firstLocal = 0) {
    Interp* interp = run.interp;
    Kob_Obj* value = *run.top--;
    Kob_Obj* standingIn = nullptr;  // the result that the value replaces while it is the result
    auto beforeCallbacks = [&] {
        if (!standingIn) standingIn = std::exchange(interp->objResultPtr, value);
    };
    run.DropTo(0);
    RunRecord* record = run.record;
    void* context = record->ending.data[0];
    interp->cmdFramePtr = record->cmdFrame.nextPtr;
    KobReleaseByteCode(record->code());
    if constexpr (kMethod) {
        beforeCallbacks();
        KobOOPopEnteredFrame(interp, context);
    } else {
        KobPopProcFrame(interp, beforeCallbacks, firstLocal);
    }
    interp->numLevels--;
    if (standingIn) [[unlikely]]
        value = std::exchange(interp->objResultPtr, standingIn);
    return GoBackWith(run, caller, value);
}

// The rest of a short return, once the body's frame has gone: the value goes straight onto the caller's stack in place
// of the command's words. Answers the caller's record, to go on at once as after a poll.
KOB_INLINE RunRecord* GiveToCaller(Interp* interp, RunRecord* caller, Kob_Obj* value) {
    interp->numLevels--;
    EmptyResult(interp);

    CmdFrame& frame = caller->cmdFrame;
    if (frame.cmdObj) DecrRef(std::exchange(frame.cmdObj, nullptr));
    frame.cmd = nullptr;
    KobArgumentBCRelease(&frame);
    interp->cmdFramePtr = frame.nextPtr;
    caller->checkInterp = true;
    caller->completion = KOB_OK;
    Run run = RunOf(interp, caller);
    // The words go from the top down, as Drop takes them; those of a command with a few go without the loop's steps,
    // and the loop needs fewer registers than its count.
    Kob_Obj** below = run.top - caller->cleanup;
    KOB_ASSERT(caller->cleanup > 0);  // the command's name at least
    switch (caller->cleanup) {
        default:
            // Four words go without the loop too; a case of their own made calls of two words dearer.
            if (caller->cleanup == 4) {
                ReleaseOperand(below[4]);
            } else {
                for (Kob_Obj** word = run.top; word != below + 3; word--) ReleaseOperand(*word);
            }
            [[fallthrough]];
        case 3: ReleaseOperand(below[3]); [[fallthrough]];
        case 2: ReleaseOperand(below[2]); [[fallthrough]];
        case 1: ReleaseOperand(below[1]);
    }
    run.top = below;
    if (run.SkipPop()) {
        ReleaseOperand(value);
        caller->resumeAt = run.next;
    } else {
        *++run.top = value;
    }
    caller->top = run.top;
    return caller;
}

// A run that executes instructions is never in a rewinding environment: a rewind begins only in a coroutine that waits,
// and stops each of its runs as the run is resumed (ResumeRunInline), while no body begins in such an environment
// (KobIsUnhindered, KobInterpReady). So a short return need not ask, as the caller's resumption would.
KOB_INLINE void AssertNotRewinding(const Interp* interp) { KOB_ASSERT(!interp->execEnvPtr->rewind); }

// The short return of a method's body, as a procedure's (ReturnsShortly), where its frame and the call's context go
// quietly (KobOOPopsQuietly); null, with nothing changed, where the general return is needed.
KOB_INLINE RunRecord* ReturnMethodShortly(Interp* interp, RunRecord* record, Kob_Obj** top) {
    RunRecord* caller = record->caller();
    void* context = record->ending.data[0];
    if (record->ending.procPtr != KobOOEndEnteredMethod || top != record->bottom + 1 || record->completion != KOB_OK ||
        record->heldMemory || KobPollNeeded(interp) || !KobOOPopsQuietly(interp, context)) {
        return nullptr;
    }
    AssertNotRewinding(interp);
    Kob_Obj* value = *top;
    KobReleaseByteCode(record->code());
    KobOOPopQuietFrame(interp, context);
    return GiveToCaller(interp, caller, value);
}

// The end of a body that began in its caller's loop, as ExecDone and FinishRun do it, and the caller's resumption:
// `run` becomes the caller's, and the answer is the step to take in it, Step::Next only where the return has polled.
// Out of line, so that it leaves the loop's registers to the instructions.
KOB_NOINLINE Step ReturnToCaller(Run& run) {
    RunRecord* caller = run.record->caller();
    if (RunRecord* given = ReturnMethodShortly(run.interp, run.record, run.top)) {
        run = RunOf(run.interp, given);
        return Step::Next;
    }
    if (ReturnsPlainly(run, KobOOEndEnteredMethod)) return ReturnValueToCaller<true>(run, caller);
    if (ReturnsPlainly(run, KobEndProcBody)) return ReturnValueToCaller<false>(run, caller);
    DeliverResult(run);
    DropOperands(run);
    int code = KobFinishEnteredCommand(run.interp, EndRun(run.interp, run.record));
    run = RunOf(run.interp, caller);
    return Resumed(run, ResumeRunInline(run, code));
}

// The short return, for a body that began in its caller's loop: a procedure's body that completes normally with its
// value alone on its stack, whose frame may pop quietly (KobFrameMayPopQuietly), with nothing to be polled. Such a run
// never discards its result (KobBuildRun).
KOB_INLINE bool ReturnsShortly(const Interp* interp, const RunRecord* record, Kob_Obj* const* top) {
    if (record->ending.procPtr != KobEndProcBody) return false;
    KOB_ASSERT(record->inCallersLoop && !record->discardResult);  // only KobBuildRun gives a run that ending
    AssertNotRewinding(interp);
    return top == record->bottom + 1 && record->completion == KOB_OK && !record->heldMemory && !KobPollNeeded(interp) &&
           KobFrameMayPopQuietly(interp->framePtr);
}

// Its end, once the locals have gone (KobReleasePlainLocals): the value goes straight onto the caller's stack in place
// of the command's words, and the piece of the evaluation stack that holds the frame, the locals and the run goes.
// What ReturnValueToCaller does, less what cannot happen here. Answers the caller's record, to go on at once as after
// a poll, since nothing was to be polled.
KOB_INLINE RunRecord* ReturnQuietly(Interp* interp, RunRecord* record, Kob_Obj* value) {
    RunRecord* caller = record->callerInLoop();
    KobReleaseByteCode(record->code());
    KobPopQuietProcFrame(interp);
    return GiveToCaller(interp, caller, value);
}

// Its end where a local remains that is not plain, whose deletion may run a trace: ReturnValueToCaller takes over from
// that local on.
KOB_NOINLINE Step ReturnAfterLocals(Run& run, const Var* rest) {
    Kob_Size first = static_cast<Kob_Size>(rest - run.interp->framePtr->compiledLocals);
    return ReturnValueToCaller<false>(run, run.record->caller(), first);
}

// The instructions that the loop takes by a road of its own: a procedure's call and return need neither the
// instruction's function nor the driver. The call keeps the run in registers.
// A load may begin a group of instructions that the loop does at once (FuseAfterLoadBy).
enum class Road { Usual, Invoke, Done, Load };

constexpr Road RoadOf(Op op) {
    if (op == Op::InvokeStk1 || op == Op::InvokeStk4) return Road::Invoke;
    if (op == Op::LoadScalar1) return Road::Load;
    return op == Op::Done ? Road::Done : Road::Usual;
}

// Whether an instruction sets `next` as it begins, for its road or its shortcut to read or change (UsesNext). A load
// sets it where it is pushed alone, since each of its groups sets it anyway.
constexpr bool NextFirst(Op op) { return RoadOf(op) == Road::Usual ? UsesNext(op) : op != Op::LoadScalar1; }

// Makes the copy that everything out of line works on follow the loop's into another run: its pc, next and top are
// brought up to date only when it is used.
KOB_INLINE void Follow(Run& saved, const Run& run) {
    saved.record = run.record;
    saved.locals = run.locals;
    saved.literals = run.literals;
}

// The tables and labels by which a load in ExecuteInstructions finds the group that it begins: one jump on the opcode
// after it (AfterLoadBy), and for a load or a push after it, one more on the opcode after that (AfterTwoBy). Each
// opcode has a label of each kind, whose body is the group's one call; the tables name only those that begin a group.
#define KOB_AFTER_LOAD_ENTRY(op, ...)                                   \
    AfterLoadBy(Op::op) == AfterLoad::Group        ? &&afterLoad##op    \
    : AfterLoadBy(Op::op) == AfterLoad::SecondLoad ? &&afterTwoLoads    \
    : AfterLoadBy(Op::op) == AfterLoad::SecondPush ? &&afterLoadAndPush \
    : AfterLoadBy(Op::op) == AfterLoad::End        ? &&loadBeforeDone   \
                                                   : &&loadAlone,
#define KOB_AFTER_TWO_ENTRY(second, op)                                         \
    AfterTwoBy<Op::second>(Op::op) == AfterTwo::Group     ? &&after##second##op \
    : AfterTwoBy<Op::second>(Op::op) == AfterTwo::PushTwo ? &&push##second      \
                                                          : &&loadAlone,
#define KOB_AFTER_TWO_LOADS_ENTRY(op, ...) KOB_AFTER_TWO_ENTRY(LoadScalar1, op)
#define KOB_AFTER_LOAD_AND_PUSH_ENTRY(op, ...) KOB_AFTER_TWO_ENTRY(Push1, op)
#define KOB_ALONE4 &&loadAlone, &&loadAlone, &&loadAlone, &&loadAlone
#define KOB_ALONE16 KOB_ALONE4, KOB_ALONE4, KOB_ALONE4, KOB_ALONE4
#define KOB_ALONE65 KOB_ALONE16, KOB_ALONE16, KOB_ALONE16, KOB_ALONE16, &&loadAlone

#define KOB_AFTER_LOAD_LABEL(op, ...)                             \
    afterLoad##op : fused = FuseAfterLoadBy<Op::op>(run, loaded); \
    goto afterGroup;
#define KOB_AFTER_TWO_LABEL(second, op)                                           \
    after##second##op : fused = FuseOperationOf<Op::second, Op::op>(run, loaded); \
    if (fused == kPushTwo) goto push##second;                                     \
    goto afterGroup;
#define KOB_AFTER_TWO_LOADS_LABEL(op, ...) KOB_AFTER_TWO_LABEL(LoadScalar1, op)
#define KOB_AFTER_LOAD_AND_PUSH_LABEL(op, ...) KOB_AFTER_TWO_LABEL(Push1, op)

// Executes from `next` on, in this run and in those that it passes control to, until the driver is to go on with the
// code that this returns. `run` is the copy in registers, and `saved` the one that everything out of line works on:
// it has the same record, and its pc, next and top are brought up to date before it is used.
KOB_NOINLINE int ExecuteInstructions(Run& saved) {
    // A byte that is no opcode has a label too, so that dispatch needs no test.
#define KOB_LABEL(op, ...) &&at##op,
#define KOB_UNKNOWN4 &&unknown, &&unknown, &&unknown, &&unknown
#define KOB_UNKNOWN16 KOB_UNKNOWN4, KOB_UNKNOWN4, KOB_UNKNOWN4, KOB_UNKNOWN4
    static const void* const kLabels[] = {KOB_INSTRUCTIONS(KOB_LABEL) KOB_UNKNOWN16, KOB_UNKNOWN16, KOB_UNKNOWN16,
                                          KOB_UNKNOWN16, &&unknown};
#undef KOB_UNKNOWN16
#undef KOB_UNKNOWN4
#undef KOB_LABEL
    // A load finds the group that it begins by these (KOB_AFTER_LOAD_ENTRY and the others above).
    static const void* const kAfterLoad[] = {KOB_INSTRUCTIONS(KOB_AFTER_LOAD_ENTRY) KOB_ALONE65};
    static const void* const kAfterTwoLoads[] = {KOB_INSTRUCTIONS(KOB_AFTER_TWO_LOADS_ENTRY) KOB_ALONE65};
    static const void* const kAfterLoadAndPush[] = {KOB_INSTRUCTIONS(KOB_AFTER_LOAD_AND_PUSH_ENTRY) KOB_ALONE65};
    static_assert(std::size(kLabels) == 256 && std::size(kAfterLoad) == 256 && std::size(kAfterTwoLoads) == 256 &&
                  std::size(kAfterLoadAndPush) == 256);
    Run run = saved;
    Step step;
    int untilPoll;
    int code;
    int32_t count;
    Kob_Obj* loaded = nullptr;  // by the load that begins a group
    int fused = 0;              // what the group counts towards the poll, or 0 where it is not one

#define KOB_DISPATCH() \
    run.pc = run.next; \
    goto* kLabels[*run.pc]

poll:
    untilPoll = kPollInterval;
    if (KobPollNeeded(run.interp)) [[unlikely]] {
        saved.next = run.next;
        saved.top = run.top;
        if (Poll(saved) == Step::Finish) {
            if (!GoOnFrom(saved, Step::Finish, code)) return code;
        }
        run = saved;
    }
    KOB_DISPATCH();

#define KOB_CASE(op, ...)                                                           \
    at##op : if constexpr (NextFirst(Op::op)) run.next = run.pc + LengthOf(Op::op); \
    if constexpr (RoadOf(Op::op) == Road::Invoke) {                                 \
        count = FirstOperand<Op::op>(run);                                          \
        goto invoke;                                                                \
    }                                                                               \
    if constexpr (RoadOf(Op::op) == Road::Done) goto done;                          \
    if constexpr (RoadOf(Op::op) == Road::Load) goto load;                          \
    if (!TryShortcut<Op::op>(run)) {                                                \
        if constexpr (!NextFirst(Op::op)) run.next = run.pc + LengthOf(Op::op);     \
        goto inFull;                                                                \
    }                                                                               \
    if constexpr (!NextFirst(Op::op)) run.next = run.pc + LengthOf(Op::op);         \
    untilPoll -= SkippedAfter<Op::op>(run, untilPoll);                              \
    if (PassesPoll(Op::op) && __builtin_expect(--untilPoll == 0, 0)) goto poll;     \
    KOB_DISPATCH();
    KOB_INSTRUCTIONS(KOB_CASE)
#undef KOB_CASE

    // The run waits for the command, and a procedure's or a method's body begins at once when it can (as Invoke does
    // it). A coroutine is resumed, and any other command called, as Invoke does it.
invoke : {
    ObjSpan words = CommandWordsOf(run, count);
    bool mayBeProc = KobMayNameProc(words[0]);
    if (!mayBeProc && !KobOOMayNameObject(words[0])) {
        saved.pc = run.pc;
        saved.next = run.next;
        saved.top = run.top;
        step = KobMayNameCoroutine(words[0]) ? KobInvokeCoroutine(saved, count) : KobInvokeCommand(saved, count);
        goto afterFull;
    }
    Wait(run, count);
    Command* command;
    void* body = mayBeProc ? KobEnterProc(run.interp, count, words.data(), &command)
                           : KobOOEnterMethod(run.interp, count, words.data(), &command);
    if (body) {
        EnterBodyRun(run, static_cast<RunRecord*>(body));
        Follow(saved, run);
        goto poll;
    }
    // Read back from where the run waits, so that nothing else need be kept across the call.
    saved.pc = run.record->cmdFrame.pc;
    saved.next = run.record->resumeAt;
    saved.top = run.record->top;
    step = KobInvokeInFull(saved, run.record->cleanup, command);
    goto afterFull;
}

    // A load that may begin a group with what follows it (FuseAfterLoadBy, FuseOperationOf), or else is pushed.
load:
    loaded = PeekLocal(run, run.pc[1]);
    if (!loaded) {
        run.next = run.pc + LengthOf(Op::LoadScalar1);
        goto inFull;
    }
    if (untilPoll <= kLongestGroup) goto loadAlone;
    goto* kAfterLoad[run.pc[2]];
afterTwoLoads:
    goto* kAfterTwoLoads[run.pc[4]];
afterLoadAndPush:
    goto* kAfterLoadAndPush[run.pc[4]];

    // The labels that those tables name.
    KOB_INSTRUCTIONS(KOB_AFTER_LOAD_LABEL)
    KOB_INSTRUCTIONS(KOB_AFTER_TWO_LOADS_LABEL)
    KOB_INSTRUCTIONS(KOB_AFTER_LOAD_AND_PUSH_LABEL)

pushLoadScalar1:
    fused = PushTwo<Op::LoadScalar1>(run, loaded);
    goto afterGroup;
pushPush1:
    fused = PushTwo<Op::Push1>(run, loaded);
afterGroup:
    if (fused) {
        untilPoll -= fused;
        KOB_DISPATCH();
    }
loadAlone:
    run.Push(loaded);
    run.next = run.pc + LengthOf(Op::LoadScalar1);
    if (--untilPoll == 0) goto poll;
    KOB_DISPATCH();
    // The same where the run ends with the value. Only a load that is far enough from the poll for a group to begin
    // comes here, so the poll is not due.
loadBeforeDone:
    run.Push(loaded);
    run.next = run.pc + LengthOf(Op::LoadScalar1);
    untilPoll--;
    run.pc = run.next;
    run.next = run.pc + LengthOf(Op::Done);
    goto done;

    // A body that began in its caller's loop returns to it (as ExecDone and FinishRun do it).
done:
    if (ReturnsShortly(run.interp, run.record, run.top)) {
        if (const Var* rest = KobReleasePlainLocals(run.interp->framePtr)) [[unlikely]] {
            saved.top = run.top;
            step = ReturnAfterLocals(saved, rest);
            goto returned;
        }
        run = RunOf(run.interp, ReturnQuietly(run.interp, run.record, *run.top));
        Follow(saved, run);
        untilPoll = kPollInterval;
        KOB_DISPATCH();
    }
    if (!ReturnsToCaller(run)) goto inFull;
    saved.pc = run.pc;
    saved.next = run.next;
    saved.top = run.top;
    step = ReturnToCaller(saved);
returned:
    if (step <= Step::Resumed) {  // in the caller's run, which may have gone on to a catch
        run = saved;
        if (step == Step::Resumed) goto poll;
        untilPoll = kPollInterval;  // the return has polled
        KOB_DISPATCH();
    }
    goto afterFull;

inFull:
    saved.pc = run.pc;
    saved.next = run.next;
    saved.top = run.top;
    step = ExecuteInFull(saved);
afterFull:
    if (step > Step::Resumed) {
        if (!GoOnFrom(saved, step, code)) return code;
        run = saved;
        goto poll;
    }
    if (step == Step::Resumed) {
        run = saved;
        goto poll;
    }
    run.next = saved.next;
    run.top = saved.top;
    if (--untilPoll == 0) goto poll;
    KOB_DISPATCH();
#undef KOB_DISPATCH

unknown:
    PanicUnknownOpcode(*run.pc);
}
#undef KOB_AFTER_LOAD_AND_PUSH_LABEL
#undef KOB_AFTER_TWO_LOADS_LABEL
#undef KOB_AFTER_TWO_LABEL
#undef KOB_AFTER_LOAD_LABEL
#undef KOB_ALONE65
#undef KOB_ALONE16
#undef KOB_ALONE4
#undef KOB_AFTER_LOAD_AND_PUSH_ENTRY
#undef KOB_AFTER_TWO_LOADS_ENTRY
#undef KOB_AFTER_TWO_ENTRY
#undef KOB_AFTER_LOAD_ENTRY

int Continue(Run& run, Step step) {
    if (step == Step::Raise) step = Unwind(run);
    if (step <= Step::Resumed) return ExecuteInstructions(run);
    int code;
    return GoOnFrom(run, step, code) ? ExecuteInstructions(run) : code;
}

int BeginRun(void* data[], Interp* interp, int) {
    Run run = StartRun(interp, static_cast<RunRecord*>(data[0]));
    return Continue(run, Step::Next);
}

// The run is ready to begin, and `ending` to be filled.
KOB_INLINE void** ReadyRun(Interp* interp, RunRecord* record, Kob_NRPostProc* ending) {
    interp->ensembleRewrite.end();
    interp->evalFlags &= ~EVAL_DISCARD_RESULT;
    record->ending.procPtr = ending;
    return record->ending.data;
}

}  // namespace

void** KobScheduleRun(Interp* interp, ByteCode* code, Kob_NRPostProc* ending) {
    bool discardResult = interp->evalFlags & EVAL_DISCARD_RESULT;
    RunRecord* record =
        KobBuildScheduledRun(interp, code, StackAlloc(interp->execEnvPtr, KobRunRoom(code)), discardResult);
    PushCallback(interp, BeginRun)->data[0] = record;
    return ReadyRun(interp, record, ending);
}

int KobNRExecuteByteCode(Interp* interp, ByteCode* code) {
    KobScheduleRun(interp, code, nullptr);
    return KOB_OK;
}

int KEBCresume(void* data[], Interp* interp, int code) {
    Run run = RunOf(interp, static_cast<RunRecord*>(data[0]));
    return Continue(run, ResumeRun(run, code));
}

Step SwitchRun(Run& run, RunRecord* record, int code) {
    run = RunOf(run.interp, record);
    return ResumeRun(run, code);
}

Step ResumeRun(Run& run, int code) { return ResumeRunInline(run, code); }

// The instruction loop, and the beginning and end of a run.
//
// A run never calls the evaluator recursively. An instruction that needs a command, a script or an expression evaluated
// pushes the run's callback, starts the evaluation and leaves the loop; the callback driver comes back when it is done.
#include "execute/kobExecute.h"

#include <cstdio>
#include <iterator>

#include "execute/kobShortcuts.h"
#include "interp/kobCallback.h"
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

KOB_INLINE Run RunOf(Interp* interp, RunRecord* record) {
    return {.interp = interp,
            .record = record,
            .locals = interp->varFramePtr->compiledLocals,
            .literals = record->codePtr->objArrayPtr,
            .pc = record->cmdFrame.pc,
            .next = record->resumeAt,
            .top = record->top};
}

KOB_INLINE Run StartRun(Interp* interp, RunRecord* record) {
    // A result that is left over would keep a variable's value from being changed in place.
    if (IsShared(interp->objResultPtr)) SetResult(interp, NewObj());
    return RunOf(interp, record);
}

int BeginRun(void* data[], Interp* interp, int);

// An instruction that has just begun a nested run (a procedure's body, say) suspends this one, and the driver would
// come straight back to begin the other, with nothing in between. The loop begins it instead: the suspended run's
// state is in its record and its callback is on the list, so all else goes on as it would have.
KOB_INLINE bool TakeNestedRun(Run& saved) {
    NRE_callback* next = TopCallback(saved.interp);
    if (saved.record->completion != KOB_OK || !next || next->procPtr != BeginRun) return false;
    auto* record = static_cast<RunRecord*>(next->data[0]);
    DropTopCallback(saved.interp);
    saved = StartRun(saved.interp, record);
    return true;
}

[[noreturn]] KOB_COLD void PanicUnknownOpcode(uint8_t opcode) {
    Kob_Panic("KobNRExecuteByteCode: unrecognized opCode %u", unsigned{opcode});
}

// Executes from `next` on until the run is suspended or finished. `run` is the copy in registers, and `saved` the one
// that everything out of line works on.
KOB_NOINLINE Step ExecuteInstructions(Run& saved) {
    // A byte that is no opcode has a label too, so that dispatch needs no test.
#define KOB_LABEL(op, ...) &&at##op,
#define KOB_UNKNOWN4 &&unknown, &&unknown, &&unknown, &&unknown
#define KOB_UNKNOWN16 KOB_UNKNOWN4, KOB_UNKNOWN4, KOB_UNKNOWN4, KOB_UNKNOWN4
    static const void* const kLabels[] = {KOB_INSTRUCTIONS(KOB_LABEL) KOB_UNKNOWN16, KOB_UNKNOWN16, KOB_UNKNOWN16,
                                          KOB_UNKNOWN16, &&unknown};
#undef KOB_UNKNOWN16
#undef KOB_UNKNOWN4
#undef KOB_LABEL
    static_assert(std::size(kLabels) == 256);
    Run run = saved;
    Step step;
    int untilPoll;

#define KOB_DISPATCH() \
    run.pc = run.next; \
    goto* kLabels[*run.pc]

poll:
    untilPoll = kPollInterval;
    if (KobPollNeeded(run.interp)) [[unlikely]] {
        saved.next = run.next;
        saved.top = run.top;
        if (Poll(saved) == Step::Finish) return Step::Finish;
        run.next = saved.next;
        run.top = saved.top;
    }
    KOB_DISPATCH();

#define KOB_CASE(op, ...)                                                       \
    at##op : run.next = run.pc + LengthOf(Op::op);                              \
    if (!TryShortcut<Op::op>(run)) goto inFull;                                 \
    if (PassesPoll(Op::op) && __builtin_expect(--untilPoll == 0, 0)) goto poll; \
    KOB_DISPATCH();
    KOB_INSTRUCTIONS(KOB_CASE)
#undef KOB_CASE

inFull:
    saved.pc = run.pc;
    saved.next = run.next;
    saved.top = run.top;
    step = ExecuteInFull(saved);
    if (step == Step::Suspend && TakeNestedRun(saved)) {
        run = saved;
        goto poll;
    }
    if (step > Step::Resumed) return step;
    run.next = saved.next;
    run.top = saved.top;
    if (step == Step::Resumed || --untilPoll == 0) goto poll;
    KOB_DISPATCH();
#undef KOB_DISPATCH

unknown:
    PanicUnknownOpcode(*run.pc);
}

[[noreturn]] KOB_COLD void PanicBelowStack(const Run& run) {
    fputs(StrFormat("\nKobNRExecuteByteCode: abnormal return at pc %td: stack top %td < entry stack top %d\n",
                    run.pc - run.record->codePtr->codeStart, run.Depth(), 0)
              .c_str(),
          stderr);
    Kob_Panic("KobNRExecuteByteCode execution failure: end stack top < start stack top");
}

KOB_INLINE int FinishRun(Run& run) {
    RunRecord* record = run.record;
    if (run.Depth() < 0) PanicBelowStack(run);
    run.DropTo(0);
    run.interp->cmdFramePtr = record->cmdFrame.nextPtr;
    KobReleaseByteCode(record->codePtr);

    int completion = record->completion;
    ExecEnv* env = run.interp->execEnvPtr;
    if (record->operandsMoved) StackFree(env, record->bottom + 1);
    record->~RunRecord();
    StackFree(env, record);
    return completion;
}

KOB_INLINE int Continue(Run& run, Step step) {
    if (step == Step::Raise) step = Unwind(run);
    if (step != Step::Finish) step = ExecuteInstructions(run);
    return step == Step::Finish ? FinishRun(run) : std::exchange(run.record->completion, KOB_OK);
}

int BeginRun(void* data[], Interp* interp, int) {
    Run run = StartRun(interp, static_cast<RunRecord*>(data[0]));
    return Continue(run, Step::Next);
}

KOB_INLINE RunRecord* NewRunRecord(Interp* interp, ByteCode* code) {
    int32_t capacity = code->maxStackDepth + kSpareOperands;
    size_t catchBytes = StackWordsFor(sizeof(ActiveCatch) * code->maxExceptDepth) * sizeof(StackWord);
    void* memory = StackAlloc(interp->execEnvPtr, sizeof(RunRecord) + catchBytes + sizeof(Kob_Obj*) * capacity);
    auto* operands = reinterpret_cast<Kob_Obj**>(static_cast<char*>(memory) + sizeof(RunRecord) + catchBytes);

    bool precompiled = code->flags & KOB_BYTECODE_PRECOMPILED;
    auto* record = new (memory) RunRecord;
    record->codePtr = KobPreserveByteCode(code);
    record->cmdFrame = NestedCmdFrame(interp, precompiled ? KOB_LOCATION_PREBC : KOB_LOCATION_BC);
    record->cmdFrame.codePtr = code;
    record->cmdFrame.pc = record->resumeAt = code->codeStart;
    record->bottom = record->top = operands - 1;
    record->catchEnd = record->catches();
    record->capacity = capacity;
    record->discardResult = interp->evalFlags & EVAL_DISCARD_RESULT;
    return record;
}

}  // namespace

int KobNRExecuteByteCode(Interp* interp, ByteCode* code) {
    PushCallback(interp, BeginRun)->data[0] = NewRunRecord(interp, code);
    interp->ensembleRewrite = {};
    interp->evalFlags &= ~EVAL_DISCARD_RESULT;
    return KOB_OK;
}

int KEBCresume(void* data[], Interp* interp, int code) {
    Run run = RunOf(interp, static_cast<RunRecord*>(data[0]));
    return Continue(run, ResumeRun(run, code));
}

Step ResumeRun(Run& run, int code) {
    RunRecord& record = *run.record;
    CmdFrame& frame = record.cmdFrame;
    if (frame.cmdObj) DecrRef(std::exchange(frame.cmdObj, nullptr));
    frame.cmd = nullptr;
    KobArgumentBCRelease(&frame);
    run.interp->cmdFramePtr = frame.nextPtr;
    record.checkInterp = true;

    if (run.interp->execEnvPtr->rewind) [[unlikely]] {
        record.completion = KOB_ERROR;
        return Step::Finish;
    }
    if (code != KOB_OK) return run.Raise(code);

    record.completion = KOB_OK;
    ObjRef result = TakeResult(run.interp);
    run.Drop(record.cleanup);
    if (!run.SkipPop()) run.Push(result);
    return Step::Resumed;
}

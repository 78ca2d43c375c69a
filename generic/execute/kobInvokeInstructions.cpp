// The instructions that hand over to a nested evaluation: of a command, a script or an expression, or of a coroutine's
// caller.
#include <algorithm>

#include "execute/kobExecute.h"
#include "execute/kobMathHooks.h"
#include "execute/kobObjectHooks.h"
#include "execute/kobRun.h"
#include "execute/kobSourceInfo.h"
#include "interp/kobCmdName.h"
#include "interp/kobCommandCall.h"
#include "interp/kobCoroutine.h"
#include "interp/kobEnsemble.h"
#include "interp/kobEval.h"
#include "interp/kobProc.h"
#include "interp/kobResult.h"
#include "values/kobListObj.h"

namespace {

KOB_INLINE NRE_callback* PushResume(Interp* interp, RunRecord* record) {
    NRE_callback* resume = PushCallback(interp, KEBCresume);
    resume->data[0] = record;
    return resume;
}

// Goes on once the evaluation has been started, with this code. One that completed at once does not go through the
// callback driver.
KOB_INLINE Step AfterStart(Run& run, NRE_callback* resume, int code) {
    if (TopCallback(run.interp) != resume) {
        run.record->completion = code;
        return Step::Suspend;
    }
    DropTopCallback(run.interp);
    return ResumeRun(run, code);
}

// Suspends the run around the evaluation that `start()` begins, whose result will replace `count` operands.
template <class Start>
KOB_INLINE Step StartWaiting(Run& run, Start start) {
    NRE_callback* resume = PushResume(run.interp, run.record);
    return AfterStart(run, resume, start());
}

template <class Start>
KOB_INLINE Step HandOver(Run& run, int32_t count, Start start) {
    Wait(run, count);
    return StartWaiting(run, start);
}

// The run that a coroutine goes on with when it is resumed, if it waits at a yield or yieldto instruction: in the
// coroutine's record after a direct switch back, or else in the callback on top of its list, which is taken off.
KOB_INLINE RunRecord* TakeWaitingRun(Interp* interp, CoroutineData* coroutine) {
    if (RunRecord* record = std::exchange(coroutine->waitingRun, nullptr)) return record;
    ExecEnv* env = coroutine->eePtr;
    NRE_callback* waiting = env->callbackPtr;
    if (!waiting || waiting->procPtr != KEBCresume || waiting == interp->driverRoot) return nullptr;
    env->callbackPtr = waiting->nextPtr;
    auto* record = static_cast<RunRecord*>(waiting->data[0]);
    RecycleCallback(waiting);
    return record;
}

// Goes on in the run on the other side of a coroutine's direct switch, with the value handed over, or the interpreter's
// result when there is none.
KOB_INLINE Step SwitchDirectly(Run& run, RunRecord* record, ObjRef handedOver) {
    run = RunOf(run.interp, record);
    return ResumeRunInline(run, KOB_OK, std::move(handedOver));
}

// The caller waits as it would for any command, and the coroutine goes on as if its run's callback had been driven.
KOB_INLINE bool ResumeDirectly(Run& run, ObjSpan words, Step& step) {
    Interp* interp = run.interp;
    CoroutineData* coroutine = KobDirectlyResumable(interp, words);
    RunRecord* record = coroutine ? TakeWaitingRun(interp, coroutine) : nullptr;
    if (!record) return false;

    Wait(run, SizeOf(words));
    KobBeginEnteredCommand(interp);
    KobEnterCoroutine(interp, coroutine, run.record);
    step = SwitchDirectly(run, record, ObjRef(KobResumptionValue(coroutine, words)));
    return true;
}

// A procedure's or a method's body begins here, in this loop, rather than through the callback driver; and when it
// ends, this run goes on without the driver too (FinishRun). `begun` is the body's run, its command started.
KOB_INLINE Step EnterBody(Run& run, void* begun) {
    EnterBodyRun(run, static_cast<RunRecord*>(begun));
    return Step::Resumed;
}

// The command has left callbacks to run before its end, which KobCallCommand answered: the run's resumption goes below
// that end, as the driver is to resume the run once the command has ended.
KOB_NOINLINE Step AwaitCommand(Run& run, NRE_callback* end, int code) {
    Interp* interp = run.interp;
    NRE_callback* resume = PushResume(interp, run.record);
    interp->execEnvPtr->callbackPtr = resume->nextPtr;
    resume->nextPtr = std::exchange(end->nextPtr, resume);
    run.record->completion = code;
    return Step::Suspend;
}

// A command whose words wait on the stack, when its body, if it has one, cannot begin in this loop. `command` is
// KobDirectCommand of the first word. Where that is null, the command takes the road of any evaluation. Otherwise its
// procedure is called here, and a command that completes at once, as most do, hands its result to the run without
// the driver; nothing is pushed for it but its end, which a tail call may need.
KOB_INLINE Step StartCommand(Run& run, ObjSpan words, Command* command) {
    Interp* interp = run.interp;
    if (!command) [[unlikely]] {
        return StartWaiting(run, [&] {
            ResetResult(interp);
            constexpr int kFlags = int{KOB_EVAL_SOURCE_IN_FRAME} | KOB_EVAL_NOERR;
            return KobNREvalObjv(interp, SizeOf(words), words.data(), kFlags, nullptr);
        });
    }
    int code;
    if (NRE_callback* end = KobCallCommand(interp, command, words, code)) [[unlikely]]
        return AwaitCommand(run, end, code);
    Step step = ResumeRunInline(run, code);
    // The end of the command has polled if there was anything to poll, so the run need not poll again.
    return step == Step::Resumed && !KobPollNeeded(interp) ? Step::Next : step;
}

// The run waits from the start, whichever road the command takes, since a body that begins here nests its command
// frame in the waiting run's. The loop itself does the same for a procedure's command and an object's. A word that
// may name a procedure names no object, and the other way round.
KOB_INLINE Step InvokeWaiting(Run& run, ObjSpan words) {
    Interp* interp = run.interp;
    Wait(run, SizeOf(words));
    Command* command;
    void* body = nullptr;
    if (KobMayNameProc(words[0])) {
        body = KobEnterProc(interp, SizeOf(words), words.data(), &command);
    } else if (KobOOMayNameObject(words[0])) {
        body = KobOOEnterMethod(interp, SizeOf(words), words.data(), &command);
    } else {
        command = KobDirectCommand(interp, words[0]);
    }
    return body ? EnterBody(run, body) : StartCommand(run, words, command);
}

// A built-in function of expressions, which runs no script, takes the road of a command that completes at once
// (KobCallCommand) without its callbacks, and hands its value straight to the stack.
KOB_INLINE Step InvokeMathFunc(Run& run, ObjSpan words) {
    Interp* interp = run.interp;
    Command* command = KobDirectCommand(interp, words[0]);
    if (!command) return InvokeWaiting(run, words);
    Wait(run, SizeOf(words));
    KobBeginEnteredCommand(interp);
    ObjRef value(KobMathFuncValue(interp, command->objClientData, words));
    int code = KobFinishEnteredCommand(interp, value ? KOB_OK : KOB_ERROR);
    return ResumeRunInline(run, code, std::move(value));
}

// Words whose first names no procedure, object or coroutine, as far as can be told.
KOB_INLINE Step InvokeCommand(Run& run, ObjSpan words) {
    if (KobMayNameMathFunc(words[0])) return InvokeMathFunc(run, words);
    Wait(run, SizeOf(words));
    return StartCommand(run, words, KobDirectCommand(run.interp, words[0]));
}

KOB_INLINE Step Invoke(Run& run, int32_t count) {
    ObjSpan words = CommandWordsOf(run, count);
    if (KobMayNameCoroutine(words[0])) [[unlikely]]
        return KobInvokeCoroutine(run, count);
    if (KobMayNameProc(words[0]) || KobOOMayNameObject(words[0])) return InvokeWaiting(run, words);
    return InvokeCommand(run, words);
}

// Starts the code that `compile()` gives. Such runs raise no nesting level, so they are counted apart.
template <class Compile>
int StartNestedRun(Interp* interp, Compile compile) {
    if (KobInterpReady(interp) != KOB_OK) return KOB_ERROR;
    if (interp->execEnvPtr->nestedRuns >= interp->maxNestingDepth) return FailTooDeep(interp);
    interp->execEnvPtr->nestedRuns++;
    Then(interp, [](Interp* interp, int code) {
        interp->execEnvPtr->nestedRuns--;
        return code;
    });
    return KobNRExecuteByteCode(interp, compile());
}

int StartScript(Interp* interp, Kob_Obj* script) {
    return StartNestedRun(interp, [&] { return KobCompileObj(interp, script, nullptr, 0); });
}

// Moves the operands to a larger allocation above the run's record, which itself stays where it is. Like the record,
// that allocation is on the evaluation stack, where the end of the run releases it.
KOB_COLD void GrowOperandStack(Run& run, int32_t capacity) {
    RunRecord& record = *run.record;
    ExecEnv* env = run.interp->execEnvPtr;
    int32_t depth = run.Depth();
    size_t numBytes = sizeof(Kob_Obj*) * capacity;
    Kob_Obj** operands = record.bottom + 1;
    if (record.operandsMoved()) {
        operands = static_cast<Kob_Obj**>(StackRealloc(env, operands, numBytes));
    } else {
        operands = std::copy_n(operands, depth, static_cast<Kob_Obj**>(StackAlloc(env, numBytes))) - depth;
    }
    record.heldMemory |= RunRecord::kHeldOperands;
    record.capacity = capacity;
    record.bottom = operands - 1;
    run.top = record.bottom + depth;
}

// Expansions that outgrow the record's own room for them move to the heap, where they stay until the run ends.
KOB_COLD void GrowExpansions(RunRecord& record) {
    bool held = record.heldMemory & RunRecord::kHeldExpansions;
    int32_t room = 2 * record.numExpansions;
    size_t numBytes = sizeof(Expansion) * room;
    if (held) {
        record.heldExpansions = static_cast<Expansion*>(Kob_Realloc(record.heldExpansions, numBytes));
    } else {
        auto* heap = static_cast<Expansion*>(Kob_Alloc(numBytes));
        record.heldExpansions = std::copy_n(record.ownExpansions, record.numExpansions, heap) - record.numExpansions;
        record.heldMemory |= RunRecord::kHeldExpansions;
    }
    record.expansionRoom = room;
}

// Closes the innermost expansion, and answers the number of its words.
int32_t CloseExpansion(Run& run) {
    RunRecord& record = *run.record;
    int32_t count = run.Depth() - record.Expansions()[record.numExpansions - 1].depth;
    CloseExpansions(record, record.numExpansions - 1);
    return count;
}

Step CallNext(Run& run, int (*start)(Interp*, ObjSpan)) {
    ObjSpan words = CommandWordsOf(run, run.Uint1());
    return HandOver(run, SizeOf(words), [&] { return start(run.interp, words); });
}

}  // namespace

void KobAwaitRun(Interp* interp, RunRecord* record) { PushResume(interp, record); }

void KobOpenExpansion(Run& run) {
    RunRecord& record = *run.record;
    bool held = record.heldMemory & RunRecord::kHeldExpansions;
    int32_t room = held ? record.expansionRoom : static_cast<int32_t>(std::size(record.ownExpansions));
    if (record.numExpansions == room) GrowExpansions(record);
    record.Expansions()[record.numExpansions++] = {run.Depth(), record.extraValues};
}

// The code has inlined a command that has changed since, so this command is evaluated from its source instead.
Step ExecStartCommand(Run& run) {
    Interp* interp = run.interp;
    interp->cmdCount += run.Int4(5);
    if (!IsStale(run.record->code(), interp)) return Step::Next;
    if (KobInterpReady(interp) != KOB_OK) return run.Raise();

    std::optional<SourceCommand> command = GetSrcInfoForPc(run.record->code(), run.pc);
    if (!command) Kob_Panic("KEBCresume: no source for a stale command");
    run.Push(NewString(command->text));
    run.next = run.pc + run.Int4();
    return HandOver(run, 1, [&] {
        Then(interp, [](Interp* interp, int code) {
            if (code == KOB_ERROR) interp->flags |= ERR_ALREADY_LOGGED;
            return code;
        });
        return StartScript(interp, run.At(0));
    });
}

Step KobInvokeInFull(Run& run, int32_t count, Command* command) {
    run.record->checkInterp = true;
    Step step = StartCommand(run, run.Values(count), command);
    return step == Step::Raise ? Unwind(run) : step;
}

Step KobInvokeCommand(Run& run, int32_t count) {
    run.record->checkInterp = true;
    Step step = InvokeCommand(run, run.Values(count));
    return step == Step::Raise ? Unwind(run) : step;
}

// Out of line, so that other calls do not pay for what a switch needs.
KOB_NOINLINE Step KobInvokeCoroutine(Run& run, int32_t count) {
    run.record->checkInterp = true;
    ObjSpan words = CommandWordsOf(run, count);
    Step step;
    if (!ResumeDirectly(run, words, step)) step = InvokeWaiting(run, words);
    return step == Step::Raise ? Unwind(run) : step;
}

Step ExecInvokeStk1(Run& run) { return Invoke(run, run.Uint1()); }
Step ExecInvokeStk4(Run& run) { return Invoke(run, run.Int4()); }

Step ExecExpandStart(Run& run) {
    KobOpenExpansion(run);
    return Step::Next;
}

Step ExecExpandStkTop(Run& run) {
    RunRecord& record = *run.record;
    std::optional<ListView> elements = ListElements(run.interp, run.At(0));
    if (!elements) return run.Raise();

    int64_t extraValues = int64_t{record.extraValues} + elements->size() - 1;
    int64_t needed = record.code()->maxStackDepth + kSpareOperands + extraValues;
    if (needed > LIST_MAX) return run.Raise(FailListTooLong(run.interp));
    if (needed > record.Capacity()) GrowOperandStack(run, static_cast<int32_t>(needed));
    record.extraValues = static_cast<int32_t>(extraValues);

    run.Drop(1);
    for (Kob_Obj* element : *elements) run.Push(element);
    return Step::Next;
}

Step ExecInvokeExpanded(Run& run) {
    int32_t count = CloseExpansion(run);
    return count > 0 ? Invoke(run, count) : run.Give(0, NewObj());
}

Step ExecExpandDrop(Run& run) { return run.Consume(CloseExpansion(run)); }

// The command named on top stands for the leading words of the call below it, as when an ensemble dispatches.
Step ExecInvokeReplace(Run& run) {
    Interp* interp = run.interp;
    int32_t replaced = run.Uint1(5);
    ObjSpan words = CommandWordsOf(run, run.Int4(), 1);
    return HandOver(run, SizeOf(words) + 1, [&] {
        KobMarkTailcall(interp);
        interp->ensembleRewrite.end();
        KobNRRewriteWords(interp, words.data(), replaced, 1);
        return KobNREvalWords(interp, run.Values(1), words.subspan(replaced), KOB_EVAL_INVOKE);
    });
}

Step ExecEvalStk(Run& run) {
    return HandOver(run, 1, [&] { return StartScript(run.interp, run.At(0)); });
}

Step ExecExprStk(Run& run) {
    auto compile = [&] { return ExprCodeForValue(run.interp, run.At(0)); };
    return HandOver(run, 1, [&] { return StartNestedRun(run.interp, compile); });
}

// The operand that a yield leaves on the coroutine's stack, with its reference, for a direct switch to hand over
// without the interpreter's result. The run then has nothing to drop when it is resumed.
KOB_INLINE ObjRef TakeYielded(RunRecord* record) {
    record->cleanup = 0;
    return ObjRef::Adopt(*record->top--);
}

Step ExecYield(Run& run) {
    Interp* interp = run.interp;
    if (KobCheckYield(interp, YieldKind::Yield) != KOB_OK) return run.Raise();
    Kob_Obj* value = run.At(0);
    Wait(run, 1);
    if (RunRecord* caller = KobLeaveCoroutine(interp, run.record)) {
        EmptyResult(interp);
        return SwitchDirectly(run, caller, TakeYielded(run.record));
    }
    NRE_callback* resume = PushResume(interp, run.record);
    SetResult(interp, value);
    return AfterStart(run, resume, KobNRYield(interp));
}

Step ExecYieldToInvoke(Run& run) {
    if (KobCheckYield(run.interp, YieldKind::YieldTo) != KOB_OK) return run.Raise();
    return HandOver(run, 1, [&] { return KobNRYieldTo(run.interp, run.At(0)); });
}

Step ExecTailcall(Run& run) {
    Interp* interp = run.interp;
    CallFrame* frame = interp->varFramePtr;
    if (!frame->isProc()) {
        return run.Raise(
            Fail(interp, {"KOB", "TAILCALL", "ILLEGAL"}, "tailcall can only be called from a proc or lambda"));
    }
    ObjSpan words = run.Values(run.Uint1());
    ObjRef call(words.size() > 1 ? KobNewTailcallList(interp, words) : nullptr);
    ObjRef replaced = ObjRef::Adopt(std::exchange(frame->tailcallPtr, call.release()));
    ResetResult(interp);
    return run.Raise(KOB_RETURN);
}

Step ExecKobooNext(Run& run) { return CallNext(run, KobOONRNext); }
Step ExecKobooNextClass(Run& run) { return CallNext(run, KobOONRNextTo); }

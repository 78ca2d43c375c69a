// Completion codes other than KOB_OK: the instructions that raise and catch them, and the unwinding in between.
#include "execute/kobRun.h"
#include "execute/kobSourceInfo.h"
#include "interp/kobResult.h"

namespace {

// A catch outlasts its range until the endCatch of its handler, so a range further out may find some still active.
void AbandonCatchesInside(RunRecord& record, const ExceptionRange& range) {
    while (record.numCatches > 0 && record.InnermostCatch().nestingLevel > range.nestingLevel) record.numCatches--;
}

Step EnterLoopTarget(Run& run, const ExceptionRange& loop) {
    RunRecord& record = *run.record;
    AbandonCatchesInside(record, loop);
    CloseExpansions(record, loop.expandCount);
    run.DropTo(loop.stackDepth + record.extraValues);
    bool breaks = std::exchange(record.completion, KOB_OK) == KOB_BREAK;
    run.next = record.code()->codeStart + (breaks ? loop.breakOffset : loop.continueOffset);
    return Step::Next;
}

// The completion code stays in the record for the handler to read.
Step EnterHandler(Run& run, const ExceptionRange& range) {
    RunRecord& record = *run.record;
    AbandonCatchesInside(record, range);
    if (record.numCatches == 0) return Step::Finish;
    const ActiveCatch& active = record.InnermostCatch();
    CloseExpansions(record, active.numExpansions);
    run.DropTo(active.depth);
    run.next = record.code()->codeStart + range.catchOffset;
    return Step::Next;
}

void LogFailedCommand(const Run& run) {
    const ByteCode* code = run.record->code();
    std::optional<SourceCommand> command = GetSrcInfoForPc(code, run.pc);
    std::string_view text = command ? command->text : std::string_view();
    KobLogCommandInfo(run.interp, code->source, text.data(), SizeOf(text), run.pc, run.top);
}

bool MayCatch(Interp* interp) {
    if ((interp->flags & INTERP_CANCEL_FLAGS) && Kob_Canceled(interp, 0) != KOB_OK) return false;
    return !interp->limit.exceeded;
}

// The stack holds the result and, above it, the options.
Step ReturnImmediate(Run& run) {
    int completion = KobApplyReturnOptions(run.interp, run.Int4(1), run.Int4(5), run.At(0));
    if (completion != KOB_OK) {
        SetResult(run.interp, run.At(1));
        return run.Raise(completion);
    }
    run.record->completion = KOB_OK;
    return run.Consume(1);
}

}  // namespace

Step Unwind(Run& run) {
    Interp* interp = run.interp;
    int completion = run.record->completion;
    if (completion != KOB_BREAK && completion != KOB_CONTINUE) {
        if (interp->execEnvPtr->rewind) return Step::Finish;
        if (completion == KOB_ERROR && !(interp->flags & ERR_ALREADY_LOGGED)) LogFailedCommand(run);
        interp->flags &= ~ERR_ALREADY_LOGGED;
        if (!MayCatch(interp)) return Step::Finish;
    }
    const ExceptionRange* range = ExceptRangeForPc(run.record->code(), run.pc, completion);
    if (!range) return Step::Finish;
    return range->type == RangeType::Loop ? EnterLoopTarget(run, *range) : EnterHandler(run, *range);
}

Step ExecBreak(Run& run) { return run.Raise(KOB_BREAK); }
Step ExecContinue(Run& run) { return run.Raise(KOB_CONTINUE); }

Step ExecBeginCatch4(Run& run) {
    RunRecord& record = *run.record;
    KOB_ASSERT(record.numCatches < record.code()->maxExceptDepth);
    const ExceptionRange& range = record.code()->exceptArrayPtr[run.Int4()];
    record.catches()[record.numCatches++] = {range.nestingLevel, run.Depth(), record.numExpansions};
    return Step::Next;
}

Step ExecEndCatch(Run& run) {
    KOB_ASSERT(run.record->numCatches > 0);
    run.record->numCatches--;
    run.record->completion = KOB_OK;
    ResetResult(run.interp);
    return Step::Next;
}

Step ExecPushResult(Run& run) { return run.Give(0, TakeResult(run.interp)); }
Step ExecPushReturnCode(Run& run) { return run.Give(0, NewInt(run.record->completion)); }
Step ExecPushReturnOpts(Run& run) { return run.Give(0, KobReturnOptionsValue(run.interp, run.record->completion)); }

Step ExecReturnImm(Run& run) { return ReturnImmediate(run); }

Step ExecSyntax(Run& run) {
    Step step = ReturnImmediate(run);
    run.interp->flags &= ~ERR_ALREADY_LOGGED;
    return step;
}

// The stack holds the options and, above them, the result.
Step ExecReturnStk(Run& run) {
    Kob_Obj* options = run.At(1);
    Kob_Obj* result = run.At(0);
    int completion = Kob_SetReturnOptions(run.interp, options);
    if (completion != KOB_OK) SetResult(run.interp, result);

    // The error may have been in the options themselves, and then its message must replace the result.
    if (completion == KOB_ERROR) Kob_SetReturnOptions(run.interp, options);

    run.Replace(2, result);
    run.record->completion = completion;
    return completion == KOB_OK ? Step::Next : Step::Raise;
}

// Four short jumps follow, for the codes from KOB_ERROR to KOB_CONTINUE; any other code goes on after them.
Step ExecReturnCodeBranch(Run& run) {
    std::optional<int> completion = GetInt(nullptr, run.At(0));
    if (!completion) Kob_Panic("INST_RETURN_CODE_BRANCH: TOS not a return code!");
    if (*completion == KOB_OK) Kob_Panic("INST_RETURN_CODE_BRANCH: TOS is KOB_OK!");
    bool standard = *completion >= KOB_ERROR && *completion <= KOB_CONTINUE;
    run.next += ptrdiff_t{LengthOf(Op::Jump1)} * (standard ? *completion - KOB_ERROR : KOB_CONTINUE);
    return run.Consume(1);
}

// The instructions that move values on the stack, jump, and ask about the current frame.
#include <algorithm>

#include "compile/kobAuxData.h"
#include "execute/kobObjectHooks.h"
#include "execute/kobRun.h"
#include "interp/kobCommand.h"
#include "interp/kobCoroutine.h"
#include "interp/kobImport.h"
#include "interp/kobResult.h"
#include "values/kobStringObj.h"

namespace {

// Implements the instructions for stack moves, jumps and queries on the current frame, each taking
// its operands from `run` and answering with the step to take next. Jumps work by overwriting
// `run.next`; distances count from the start of the jump instruction itself, so one at offset 40
// with distance -12 goes to 28. JumpIf serves both operand widths through FirstOperandOf, and
// raises an error if the top value is not a boolean.
Step JumpIf(Run& run, bool when) {
    std::optional<bool> truth = GetBool(run.interp, run.At(0));
    if (!truth) return run.Raise();
    if (*truth == when) run.next = run.pc + FirstOperandOf(run.pc);
    return run.Consume(1);
}

Step JumpBy(Run& run, int32_t distance) {
    run.next = run.pc + distance;
    return Step::Next;
}

}  // namespace

Step ExecDone(Run& run) {
    DeliverResult(run);
    return Step::Finish;
}

Step ExecNop(Run&) { return Step::Next; }
Step ExecPush1(Run& run) { return run.Give(0, run.literals[run.Uint1()]); }
Step ExecPush4(Run& run) { return run.Give(0, run.literals[run.Int4()]); }
Step ExecPop(Run& run) { return run.Consume(1); }
Step ExecDup(Run& run) { return run.Give(0, run.At(0)); }
Step ExecOver(Run& run) { return run.Give(0, run.At(run.Int4())); }

Step ExecReverse(Run& run) {
    // `top` points at the last value, so the range ends one past it: a count of 3 turns a b c into
    // c b a.
    std::reverse(run.top + 1 - run.Int4(), run.top + 1);
    return Step::Next;
}

Step ExecJump1(Run& run) { return JumpBy(run, run.Int1()); }
Step ExecJump4(Run& run) { return JumpBy(run, run.Int4()); }
Step ExecJumpTrue1(Run& run) { return JumpIf(run, true); }
Step ExecJumpTrue4(Run& run) { return JumpIf(run, true); }
Step ExecJumpFalse1(Run& run) { return JumpIf(run, false); }
Step ExecJumpFalse4(Run& run) { return JumpIf(run, false); }

Step ExecJumpTable(Run& run) {
    // Text that is not in the table leaves `run.next` alone, and execution falls through to the
    // following instruction. The value is consumed in both cases, after the lookup has used its
    // text.
    if (const int32_t* distance = run.Aux<JumptableInfo>().distances.find(BriefText(run.At(0)))) JumpBy(run, *distance);
    return run.Consume(1);
}

Step ExecCoroName(Run& run) { return run.Give(0, KobNewCoroutineNameObj(run.interp)); }
Step ExecCurrentNamespace(Run& run) { return run.Give(0, KobNewNamespaceObj(run.interp->varFramePtr->nsPtr)); }
Step ExecInfoLevelNumber(Run& run) { return run.Give(0, NewInt(run.interp->varFramePtr->level)); }

Step ExecInfoLevelArgs(Run& run) { return run.Give(1, KobCallWordsAtLevel(run.interp, run.At(0), "STACK_LEVEL")); }

Step ExecResolveCmd(Run& run) {
    Command* command = Kob_GetCommandFromObj(run.interp, run.At(0));
    // An unknown command yields an empty value, not an error.
    return run.Give(1, command ? KobNewCommandNameObj(command) : NewObj());
}

Step ExecOriginCmd(Run& run) { return run.Give(1, KobNewOriginNameObj(run.interp, run.At(0))); }

Step ExecKobooSelf(Run& run) { return run.Give(0, KobOOSelfName(run.interp)); }
Step ExecKobooClass(Run& run) { return run.Give(1, KobOOClassNameOf(run.interp, run.At(0))); }
Step ExecKobooNamespace(Run& run) { return run.Give(1, KobOONamespaceNameOf(run.interp, run.At(0))); }
Step ExecKobooIsObject(Run& run) { return run.Decide(1, KobOOIsObject(run.interp, run.At(0))); }

// The call of a command's procedure, and the record of the command's end that follows every command. Inline, for the
// instruction loop's road into a command that completes at once.
#pragma once

#include "interp/kobCallback.h"
#include "interp/kobEval.h"

// The callback that follows every command.
struct CommandEnd {
    Kob_Obj* tailcall = nullptr;  // holds a reference
    bool skipped = false;         // tail calls look further down

    int operator()(Interp* interp, int code) const;
};

KOB_INLINE int KobDispatchCommand(Interp* interp, const Command* command, Kob_Size objc, Kob_Obj* const objv[]) {
    interp->cmdCount++;
    return (command->nreProc ? command->nreProc : command->objProc)(command->objClientData, interp, objc, objv);
}

// The engine's road: KobNREvalObjv with KOB_EVAL_SOURCE_IN_FRAME and KOB_EVAL_NOERR and at least one word, but the
// command's procedure is called at once. `direct` is what KobDirectCommand has just answered (not null) for the first
// word, so that it is looked up once. Null when the command has completed, and `code` is the code to go on with;
// nothing has been left on the callbacks. Otherwise `code` is what the procedure answered, and is for the callbacks
// that it left (or for the tail call that its end is to run): the answer is the record of the command's end, which runs
// after them, and below which the caller puts whatever is to follow the command.
KOB_INLINE NRE_callback* KobCallCommand(Interp* interp, Command* direct, ObjSpan words, int& code) {
    ResetResult(interp);
    interp->ensembleRewrite.end();
    Then(interp, CommandEnd{});  // as KobPushTailcallPoint pushes it
    interp->numLevels++;
    NRE_callback* end = TopCallback(interp);

    code = KobDispatchCommand(interp, direct, SizeOf(words), words.data());
    if (TopCallback(interp) != end || ClosureIn<CommandEnd>(end)->tailcall) [[unlikely]]
        return end;
    DropTopCallback(interp);
    code = KobFinishEnteredCommand(interp, code);
    return nullptr;
}

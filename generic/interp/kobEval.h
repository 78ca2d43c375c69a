// Evaluation: of one command given as words, of a value, and of script text; and tail calls.
//
// The KobNR functions only start an evaluation. Their caller returns their code to the driver (kobCallback.h), and
// keeps the words alive until the evaluation has completed.
#pragma once

#include <climits>

#include "base/kobMachineStack.h"
#include "interp/kobCallback.h"
#include "interp/kobCmdFrame.h"
#include "interp/kobCmdName.h"
#include "interp/kobLimit.h"
#include "interp/kobResult.h"
#include "values/kobOutcome.h"

// Evaluation flags beside the public KOB_EVAL ones.
enum {
    KOB_EVAL_SOURCE_IN_FRAME = 0x10,  // the current CmdFrame describes this command's text
    KOB_EVAL_NORESOLVE = 0x20,        // the given command record is not looked up again, even when it is dead
};

enum { KOB_INVOKE_HIDDEN = 0x1 };

// As a word index: a pure list is evaluated without a CmdFrame of its own.
inline constexpr int kNoFrameWord = INT_MIN;

// Resets the result, and fails when the interpreter is deleted, cancelled, being unwound or nested too deeply.
int KobInterpReady(Interp* interp);

// The error for passing the nesting limit.
Failure FailTooDeep(Interp* interp);

// One command: `command` when that is given, else the one that the first word names.
int KobNREvalObjv(Interp* interp, Kob_Size objc, Kob_Obj* const objv[], int flags, Command* command);

// The words of `head` and then those of `tail`, or the elements of a value that IsList, as one command. These take a
// copy of the words, which may be fresh, and so need nothing kept alive.
int KobNREvalWords(Interp* interp, ObjSpan head, ObjSpan tail, int flags);
int KobNREvalWords(Interp* interp, Kob_Obj* list, int flags);

// Nothing but the machine stack stands in the way of one more command, and nothing watches it. A body that the
// instruction loop begins itself runs in the loop's own frame of the machine stack, and so asks no more than this.
KOB_INLINE bool KobIsUnhinderedInLoop(const Interp* interp) {
    uint32_t obstacles = (interp->flags & (INTERP_DELETED | INTERP_CANCEL_FLAGS)) | interp->limit.exceeded;
    return !obstacles && !interp->execEnvPtr->rewind && !interp->tracePtr &&
           interp->numLevels < interp->maxNestingDepth;
}

// Nothing stands in the way of one more command, and nothing watches it.
KOB_INLINE bool KobIsUnhindered(const Interp* interp) {
    return KobIsUnhinderedInLoop(interp) && !KobMachineStackIsLow();
}

// Whether the command that a first word remembers is there, and nothing traces it.
KOB_INLINE bool KobIsUntraced(const Command* command) { return command && !(command->flags & CMD_HAS_EXEC_TRACES); }

// The command that KobCallCommand would call at once for this first word: the one that the word remembers, when
// nothing traces it and nothing stands in the way of one more command. Else null. Inline, since the instructions'
// roads into commands and a coroutine's direct resumption begin with it.
KOB_INLINE Command* KobDirectCommandIf(Interp* interp, Command* command) {
    return KobIsUntraced(command) && KobIsUnhindered(interp) ? command : nullptr;
}
KOB_INLINE Command* KobDirectCommand(Interp* interp, const Kob_Obj* name) {
    return KobDirectCommandIf(interp, CachedCommand(interp, name));
}

// For a first word that may name a procedure's command or apply (KobMayNameProc). When the command that it names is a
// procedure, or apply, that KobCallCommand would call at once, and the instruction loop may begin its body itself
// (KobEnterProcIfReady, KobEnterLambdaIfReady): starts the call as KobCallCommand would, and answers the run of the
// body for the loop to begin. Else null, with nothing changed, and the command takes the road of KobCallCommand.
// Either way `direct` is left with KobDirectCommand of the first word. No callback follows the command: once the body's
// run has ended, the loop ends the command with KobFinishEnteredCommand, which answers the code to go on with; or,
// where a tail call is to follow the body, has the driver end it (KobPushCommandEnd) before the frame is popped.
void* KobEnterProc(Interp* interp, Kob_Size objc, Kob_Obj* const objv[], Command** direct);
KOB_INLINE int KobFinishEnteredCommand(Interp* interp, int code) {
    interp->numLevels--;
    return KobPollNeeded(interp) ? KobPollInterp(interp, code) : code;
}

// The start of such a command without its procedure, for the loop that does what the procedure would. A caller that
// has found NothingToReset says so with kNothingToReset.
template <bool kNothingToReset = false>
KOB_INLINE void KobBeginEnteredCommand(Interp* interp) {
    if constexpr (kNothingToReset) {
        ResetReturnState(interp);
    } else {
        ResetResult(interp);
    }
    interp->ensembleRewrite.end();
    interp->numLevels++;
    interp->cmdCount++;
}

// A script value, which may be fresh. `invoker` (or null) and `word` say where it was written.
int KobNREvalObjEx(Interp* interp, Kob_Obj* script, int flags, const CmdFrame* invoker, int word);
int KobEvalObjEx(Interp* interp, Kob_Obj* script, int flags, const CmdFrame* invoker, int word);

// A script that is word number `word` of the running command.
inline int KobNREvalWord(Interp* interp, Kob_Obj* script, int word) {
    return KobNREvalObjEx(interp, script, 0, interp->cmdFramePtr, word);
}

// The script that the words make, as for `eval`. A single word keeps its source location, or else takes `otherwise`.
int KobNREvalJoined(Interp* interp, ObjSpan words, WordLocation otherwise = {});

// Script text, command by command and without bytecode. It starts on `line`; `continuations` (or null) are offsets into
// `outerScript`, the text that this is a part of.
int KobEvalScriptEx(Interp* interp, const char* script, Kob_Size numBytes, int flags, int line,
                    const Kob_Size* continuations, const char* outerScript);

// The hidden command that the first word names. The flags must hold KOB_INVOKE_HIDDEN.
int KobObjInvoke(Interp* interp, Kob_Size objc, Kob_Obj* const objv[], int flags);
int KobObjInvokeNamespace(Interp* interp, Kob_Size objc, Kob_Obj* const objv[], Namespace* ns, int flags);
Kob_ObjCmdProc KobNRInvokeHidden;

// Turns a code that nothing took (break, continue, or a script's own) into an error.
Failure ProcessUnexpectedResult(Interp* interp, int code);

// What a code becomes where there is no caller left to take it, given the evalFlags at the start of the evaluation.
int KobTopLevelCode(Interp* interp, int code, uint32_t evalFlags);

// Pushes the command-end record of the next command now, so that callbacks pushed before it starts run before its end.
void KobMarkTailcall(Interp* interp);

// The same for a command that only stands in for the running one: tail calls pass it by.
void KobSkipTailcall(Interp* interp);

// Raises the nesting level, and pushes a command-end record at which a tail call may land.
void KobPushTailcallPoint(Interp* interp);

// Only the record, for a command whose level has been raised already: the end lowers it.
void KobPushCommandEnd(Interp* interp);

// Has the nearest command end run a tail call: a list of a namespace and a command's words. Takes over the caller's
// reference to the list.
void KobSpliceTailcall(Interp* interp, Kob_Obj* call);

// Such a list, fresh: the words with the current namespace in place of the first.
Kob_Obj* KobNewTailcallList(Interp* interp, ObjSpan words);

Kob_ObjCmdProc KobNRTailcallObjCmd;

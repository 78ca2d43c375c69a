// info frame: the commands that are running, and where they stand in their source.
//
// Each coroutine has a chain of command frames of its own; levels count on through the chains of its callers.
#include "commands/kobInfoCmd.h"
#include "execute/kobSourceInfo.h"
#include "interp/kobCmdFrame.h"
#include "interp/kobCoroutine.h"
#include "interp/kobExecEnv.h"
#include "interp/kobObjectSeam.h"
#include "interp/kobProc.h"
#include "values/kobListObj.h"
#include "values/kobNumberObj.h"

namespace {

// The top frame of each chain that has any, innermost first.
std::vector<CmdFrame*> FrameChains(Interp* interp) {
    std::vector<CmdFrame*> chains{interp->cmdFramePtr};
    // Steps outward from the running coroutine to whatever resumed it. The caller may itself run
    // in a coroutine, so the walk goes on through the caller's environment until one has no
    // coroutine.
    for (CoroutineData* coroutine = interp->execEnvPtr->corPtr; coroutine; coroutine = coroutine->callerEEPtr->corPtr) {
        chains.push_back(coroutine->caller.cmdFramePtr);
    }
    // A chain may be empty. Dropping the nulls lets KobInfoFrameCmd read the level of each chain's
    // top frame without a test.
    std::erase(chains, nullptr);
    return chains;
}

// Counts steps across the ends of chains. With chains of 2 and 3 frames, step 1 is the last frame
// of the first chain and step 2 the top of the second. Null means that the steps ran past the last
// frame.
CmdFrame* FrameBelowTop(std::span<CmdFrame* const> chains, int steps) {
    for (CmdFrame* frame : chains) {
        for (; frame; frame = frame->nextPtr) {
            if (steps-- == 0) return frame;
        }
    }
    return nullptr;
}

void AddPair(Kob_Obj* list, const char* key, Kob_Obj* value) {
    ListAppend(list, key);
    ListAppend(list, value);
}

Kob_Obj* CommandText(const CmdFrame& frame) {
    if (frame.cmdObj) return frame.cmdObj;
    return NewString(TextView(frame.cmd, frame.len));
}

// Takes the frame by value, because the lookup of source positions writes into it and the live
// frame must stay as it is.
void DescribeSource(Kob_Obj* list, CmdFrame frame) {
    if (frame.type == KOB_LOCATION_PROC) Panic("KOB_LOCATION_PROC found in standard frame");
    if (frame.type == KOB_LOCATION_PREBC) return AddPair(list, "type", NewString("precompiled"));

    // Noted before the lookup, which can change the type. A "proc" type below can only come from
    // the lookup, since the check above panics on it.
    bool compiled = frame.type == KOB_LOCATION_BC;
    if (compiled) KobGetSrcInfoForPc(&frame);
    const char* type = frame.type == KOB_LOCATION_SOURCE ? "source" : frame.type == KOB_LOCATION_PROC ? "proc" : "eval";

    AddPair(list, "type", NewString(type));
    // A compiled frame whose line was not found gets no line at all, while any other frame without
    // line data reports 1.
    if (frame.line || !compiled) AddPair(list, "line", NewInt(frame.line ? frame.line[0] : 1));
    if (frame.type == KOB_LOCATION_SOURCE) AddPair(list, "file", frame.path);
    AddPair(list, "cmd", CommandText(frame));
}

void DescribeBody(Interp* interp, Kob_Obj* list, CallFrame* frame) {
    if (!frame->procPtr) return;
    if (frame->isProcCallFrame & FRAME_IS_LAMBDA) return AddPair(list, "lambda", frame->objv[1]);
    if (frame->isProcCallFrame & FRAME_IS_METHOD) return KobOODescribeMethodFrame(interp, frame, list);
    Command* command = frame->procPtr->cmdPtr;
    if (command && command->hPtr) AddPair(list, "proc", KobNewCommandNameObj(command));
}

Kob_Obj* DescribeFrame(Interp* interp, const CmdFrame& frame) {
    Kob_Obj* list = NewList();
    DescribeSource(list, frame);
    if (CallFrame* scope = frame.framePtr) {
        DescribeBody(interp, list, scope);
        // The level is given only when looking it up from here leads back to this very scope. A
        // scope at level 1 seen from level 3 shows as 2.
        if (KobFrameAtLevel(interp, scope->level) == scope) {
            AddPair(list, "level", NewInt(interp->varFramePtr->level - scope->level));
        }
    }
    return list;
}

}  // namespace

int KobInfoFrameCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc > 2) return Usage(interp, 1, objv, "?number?");
    std::vector<CmdFrame*> chains = FrameChains(interp);
    int top = 0;
    for (CmdFrame* chain : chains) top += chain->level;
    if (objc == 1) return Succeed(interp, top);

    auto number = GetInt(interp, objv[1]);
    if (!number) return KOB_ERROR;
    // Positive numbers are absolute, and zero or less counts down from the top. With top at 5, the
    // range is -4 to 5: both 5 and 0 take no steps, while 1 and -4 both take 4 and reach the
    // outermost frame.
    bool inRange = -top < *number && *number <= top;
    CmdFrame* frame = inRange ? FrameBelowTop(chains, *number > 0 ? top - *number : -*number) : nullptr;
    return frame ? Succeed(interp, DescribeFrame(interp, *frame)) : KobBadLevel(interp, Str(objv[1]));
}

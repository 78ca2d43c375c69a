// The interactive loop. It reads with a blocking call, or from a channel handler while an extension's main loop runs.
// Any command may close or replace standard input, so the channel is asked for again each time.
#include "base/kobDString.h"
#include "parse/kobParse.h"
#include "shell/kobShell.h"
#include "values/kobOutcome.h"
#include "values/kobStringObj.h"

namespace {

// Sources the start-up file, then reads commands from standard input, evaluates them and prints
// results until the input ends or the interpreter is deleted. RunInteractive chooses on each pass
// between a blocking read and a channel handler under an installed main loop; both go through
// Prompt, ReadLine and EvaluateAndReport. They share one InteractiveState, which gathers the lines
// of an unfinished command and remembers which prompt is due.
enum class PromptKind { None, FirstLine, Continuation };
enum class Reading { Blocked, Ended, Incomplete, Complete };

struct InteractiveState {
    Kob_Interp* interp;
    int tty;  // linked to kob_interactive
    PromptKind prompt = PromptKind::FirstLine;
    ObjRef command{NewObj()};
};

Kob_Channel Input() { return Kob_GetStdChannel(KOB_STDIN); }

bool RunPromptScript(Kob_Interp* interp, Kob_Obj* script) {
    if (Kob_EvalObjEx(interp, script, KOB_EVAL_GLOBAL) == KOB_OK) return true;
    AddErrorLine(interp, "(script that generates prompt)");
    WriteLine(KOB_STDERR, Kob_GetObjResult(interp));
    return false;
}

void Prompt(InteractiveState& state) {
    if (!state.tty || state.prompt == PromptKind::None) return;
    bool first = state.prompt == PromptKind::FirstLine;
    Kob_Obj* script = Kob_GetVarObj(state.interp, first ? "kob_prompt1" : "kob_prompt2", nullptr, KOB_GLOBAL_ONLY);
    if (Kob_InterpDeleted(state.interp)) return;

    bool shown = script && RunPromptScript(state.interp, script);
    // The built-in prompt stands in when kob_prompt1 is unset or its script fails; a continuation
    // line gets no substitute.
    if (Kob_Channel output = Kob_GetStdChannel(KOB_STDOUT); output && first && !shown) Kob_WriteChars(output, "% ", 2);
    if (Kob_Channel output = Kob_GetStdChannel(KOB_STDOUT)) Kob_Flush(output);
    // A read that blocks can bring the loop back here, and None keeps it from prompting twice for
    // the same line.
    state.prompt = PromptKind::None;
}

Reading ReadLine(InteractiveState& state) {
    if (Kob_GetsObj(Input(), state.command) < 0) {
        return Input() && Kob_InputBlocked(Input()) ? Reading::Blocked : Reading::Ended;
    }
    // The newline separates this line from a continuation gathered in the same object, and comes
    // off again once the command is complete: "puts hi" grows from 7 to 8 characters, then returns
    // to 7.
    Append(state.command, "\n");
    bool complete = KobObjCommandComplete(state.command);
    state.prompt = complete ? PromptKind::FirstLine : PromptKind::Continuation;
    if (!complete) return Reading::Incomplete;
    Kob_SetObjLength(state.command, SizeOf(Str(state.command)) - 1);
    return Reading::Complete;
}

void EvaluateAndReport(InteractiveState& state) {
    // Emptied before evaluation, so the next line starts a new command whatever this one does; the
    // local reference keeps the running text alive.
    ObjRef command = std::exchange(state.command, ObjRef(NewObj()));
    int code = Kob_RecordAndEvalObj(state.interp, command, KOB_EVAL_GLOBAL);
    Kob_Obj* result = Kob_GetObjResult(state.interp);
    if (code != KOB_OK) {
        WriteLine(KOB_STDERR, result);
    } else if (state.tty && !Str(result).empty()) {
        WriteLine(KOB_STDOUT, result);
    }
}

void StdinProc(void* clientData, int) {
    auto& state = *static_cast<InteractiveState*>(clientData);
    if (!Input()) return;
    switch (ReadLine(state)) {
        case Reading::Blocked: return;
        case Reading::Ended:
            if (state.tty) Kob_Exit(0);
            // Without a terminal the end of input stops the reading but not the main loop, which
            // runs on until it returns by itself.
            if (Input()) Kob_DeleteChannelHandler(Input(), StdinProc, &state);
            return;
        case Reading::Incomplete: break;
        case Reading::Complete:
            // A command that enters the event loop must not be fed the next line.
            Kob_CreateChannelHandler(Input(), 0, StdinProc, &state);
            EvaluateAndReport(state);
            if (Input()) Kob_CreateChannelHandler(Input(), KOB_READABLE, StdinProc, &state);
    }
    if (Input()) Prompt(state);
}

void ReadUnderMainLoop(InteractiveState& state) {
    Prompt(state);
    if (Input()) Kob_CreateChannelHandler(Input(), KOB_READABLE, StdinProc, &state);
    if (GetMainLoop()) RunMainLoop();
    if (Input()) Kob_DeleteChannelHandler(Input(), StdinProc, &state);
}

// False when there is nothing more to read.
bool ReadBlocking(InteractiveState& state) {
    Prompt(state);
    if (!Input() || (state.tty && !IsUsable(state.interp))) return false;
    Reading reading = ReadLine(state);
    if (reading == Reading::Complete) EvaluateAndReport(state);
    return reading != Reading::Ended;
}

}  // namespace

void Kob_SourceRCFile(Kob_Interp* interp) {
    const char* name = Kob_GetVar(interp, "kob_rcFileName", nullptr, KOB_GLOBAL_ONLY);
    DString buffer;
    const char* path = name ? Kob_TranslateFileName(interp, name, buffer) : nullptr;
    // Opened first without an interpreter so that a missing file passes in silence; errors from a
    // file that does open are reported.
    Kob_Channel probe = path ? Kob_OpenFileChannel(nullptr, path, "r", 0) : nullptr;
    if (!probe) return;
    Kob_CloseEx(nullptr, probe, 0);
    if (Kob_EvalFile(interp, path) != KOB_OK) WriteLine(KOB_STDERR, Kob_GetObjResult(interp));
}

void RunInteractive(Kob_Interp* interp, bool terminal) {
    Kob_SourceRCFile(interp);
    if (Kob_LimitExceeded(interp)) LeaveShell(interp, 0);

    InteractiveState state{interp, terminal};
    // The link keeps the address of a local variable, which stays valid because LeaveShell does
    // not return.
    Kob_LinkVar(interp, "kob_interactive", &state.tty, KOB_LINK_BOOLEAN);
    while (Input() && !Kob_InterpDeleted(interp)) {
        if (GetMainLoop()) {
            ReadUnderMainLoop(state);
        } else if (!ReadBlocking(state)) {
            break;
        }
    }
    // Released by hand, since the destructor of state is not reached.
    state.command.reset();
    LeaveShell(interp, 0);
}

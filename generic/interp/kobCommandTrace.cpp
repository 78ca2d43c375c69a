// The lists of command traces and interpreter traces, and how they are run.
#include "interp/kobCommandTrace.h"

#include <algorithm>

#include "base/kobPreserve.h"
#include "base/kobSmallVector.h"
#include "interp/kobCommandInfo.h"
#include "interp/kobResult.h"

struct InterpTrace {
    // The deepest level at which the trace is called; 0 means any depth. With 2, a command at
    // level 2 is traced and one at level 3 is not.
    Kob_Size level;
    int flags;
    void* clientData;
    Kob_FreeProc* delProc;

    // One of these is set.
    Kob_CmdObjTraceProc* proc = nullptr;
    Kob_CmdTraceProc* stringProc = nullptr;
    ExecutionProc* executionProc = nullptr;

    InterpTrace* nextPtr = nullptr;  // the next older one
    // The first count belongs to the interpreter's list; every snapshot adds one while it runs.
    int refCount = 1;
    // Set during the trace's own call, so that the commands it runs do not call it again.
    bool running = false;
    // Tells a snapshot taken earlier to pass over a trace that has since left the list.
    bool deleted = false;
};

namespace {

constexpr int kCommandOperations = int{TRACE_ANY_EXEC} | KOB_TRACE_RENAME | KOB_TRACE_DESTROYED;
constexpr int kEnterOrLeave = KOB_TRACE_ENTER_EXEC | KOB_TRACE_LEAVE_EXEC;

// The client data is freed with the last count, so a trace that is removed while it runs keeps its
// data until the snapshot lets go. Interpreter traces differ: Kob_DeleteTrace calls their delete
// procedure at once.
void ReleaseCommandTrace(CommandTrace* trace) {
    if (--trace->refCount > 0) return;
    if (trace->freeProc) trace->freeProc(trace->clientData);
    delete trace;
}

void ReleaseInterpTrace(InterpTrace* trace) {
    if (--trace->refCount == 0) delete trace;
}

enum class Order { NewestFirst, OldestFirst };

// Holds every trace of the list, so that procedures may add or remove traces while the caller goes
// through them. Traces added meanwhile are not in it; removed ones are still there, and callers
// have to recognise them by their flags or the deleted mark.
template <auto Release, class Trace>
SmallVector<Ref<Trace, Release>> Snapshot(Trace* newest, Order order) {
    SmallVector<Ref<Trace, Release>> traces;
    for (Trace* trace = newest; trace; trace = trace->nextPtr) traces.emplace_back(trace);
    if (order == Order::OldestFirst) std::reverse(traces.begin(), traces.end());
    return traces;
}

// False when the trace is not in the list.
template <class Trace>
bool Unlink(Trace** list, Trace* trace) {
    while (*list && *list != trace) list = &(*list)->nextPtr;
    if (!*list) return false;
    *list = trace->nextPtr;
    return true;
}

// Code that has the command inline must be compiled again for its traces to be seen, and may be once they are gone.
void SetExecTraceFlag(Interp* interp, Command* command, bool traced) {
    // Without a change the epoch must not move, or all compiled code would be discarded for
    // nothing. It also makes the toggle below correct, as the bit is known to differ.
    if (traced == bool(command->flags & CMD_HAS_EXEC_TRACES)) return;
    command->flags ^= CMD_HAS_EXEC_TRACES;
    if (command->compileProc) interp->compileEpoch++;
}

// After a removal another trace may still watch execution, so the remaining ones are searched
// until one does.
void UpdateExecTraceFlag(Interp* interp, Command* command) {
    bool traced = false;
    for (CommandTrace* trace = command->tracePtr; trace && !traced; trace = trace->nextPtr) {
        traced = trace->flags & TRACE_ANY_EXEC;
    }
    SetExecTraceFlag(interp, command, traced);
}

// The command must be held by the caller, because a trace may delete it and its flags are written
// after each call.
void CallCommandTraces(Interp* interp, Command* command, const char* oldName, const char* newName, int flags) {
    Preserved held(interp);
    KeepState keep(interp);
    uint32_t outerFlags = command->flags & (CMD_TRACE_ACTIVE | CMD_RENAME_TRACED);
    for (CommandTrace* trace : Snapshot<ReleaseCommandTrace>(command->tracePtr, Order::NewestFirst)) {
        // A trace that an earlier one removed has its flags cleared, so it is passed over here
        // too.
        if (!(trace->flags & flags)) continue;
        command->flags |= CMD_TRACE_ACTIVE;
        if (trace->flags & KOB_TRACE_RENAME) command->flags |= CMD_RENAME_TRACED;
        trace->traceProc(trace->clientData, interp, oldName, newName, flags);
        // Puts back only the two trace bits, as an enclosing call had them, and keeps whatever
        // else the procedure changed. If a rename trace deletes the command, 0x2043 becomes 0x41:
        // dying and dead stay, the trace bits go.
        command->flags = (command->flags & ~(CMD_TRACE_ACTIVE | CMD_RENAME_TRACED)) | outerFlags;
    }
}

// Counts the traces that forbid inlining, and acts only on the first: going from 0 to 1 raises the
// epoch and sets the flag, going from 1 to 2 changes nothing. Kob_DeleteTrace does the reverse on
// reaching 0.
InterpTrace* AddInterpTrace(Interp* interp, InterpTrace trace) {
    if (!(trace.flags & KOB_ALLOW_INLINE_COMPILATION) && interp->tracesForbiddingInline++ == 0) {
        interp->compileEpoch++;
        interp->flags |= INTERP_NO_INLINE;
    }
    trace.nextPtr = interp->tracePtr;
    return interp->tracePtr = new InterpTrace(trace);
}

bool Wants(const InterpTrace* trace, int operation, int level) {
    if (trace->deleted || trace->running || (trace->level > 0 && trace->level < level)) return false;
    // A trace that asks for neither entry nor leave is called on entry only. Those from
    // Kob_CreateTrace, whose flags are 0, are of this kind.
    return trace->flags & kEnterOrLeave ? trace->flags & operation : operation == KOB_TRACE_ENTER_EXEC;
}

int CallInterpTrace(Interp* interp, InterpTrace* trace, int level, const ExecutionEvent& event) {
    ScopedValue running(trace->running, true);
    Command* command = event.command;
    Kob_Size objc = SizeOf(event.words);
    if (trace->executionProc) return trace->executionProc(trace->clientData, interp, event);
    if (trace->proc)
        return trace->proc(trace->clientData, interp, level, event.text, command, objc, event.words.data());

    // A string procedure returns no code, so it cannot stop the command. It gets the string
    // procedure and data from the record, and words that end with a null pointer.
    trace->stringProc(trace->clientData, interp, level, event.text, command->proc, command->clientData, objc,
                      KobWordStrings(event.words).data());
    return KOB_OK;
}

}  // namespace

// Copies the given trace and puts it at the head, which keeps the list newest first. Flags outside
// the command operations are dropped, and Kob_UntraceCommand applies the same mask when it
// compares.
void KobAddCommandTrace(Interp* interp, Command* command, const CommandTrace& trace) {
    auto* added = new CommandTrace(trace);
    added->flags &= kCommandOperations;
    added->nextPtr = std::exchange(command->tracePtr, added);
    // A new trace can only add to what the others watch, so they need no second look.
    if (added->flags & TRACE_ANY_EXEC) SetExecTraceFlag(interp, command, true);
}

void KobRemoveCommandTrace(Interp* interp, Command* command, CommandTrace* trace) {
    Unlink(&command->tracePtr, trace);
    // Clearing the flags turns the trace off in any snapshot that still holds it. The former value
    // tells whether the command may have lost its last execution trace.
    if (std::exchange(trace->flags, 0) & TRACE_ANY_EXEC) UpdateExecTraceFlag(interp, command);
    ReleaseCommandTrace(trace);
}

// The command already has its new name when this is called, so only the old one is passed in. A
// rename from within a rename trace runs no further traces.
void KobCallRenameTraces(Interp* interp, Command* command, const char* oldName) {
    if (command->flags & CMD_RENAME_TRACED) return;
    CallCommandTraces(interp, command, oldName, CStr(ObjRef(KobNewCommandNameObj(command))), KOB_TRACE_RENAME);
}

void KobCallDeleteTraces(Interp* interp, Command* command) {
    // Taken before the traces run, since one of them may take the command's name away.
    ObjRef name(KobNewCommandNameObj(command));
    CallCommandTraces(interp, command, CStr(name), nullptr, KOB_TRACE_DESTROYED | KOB_TRACE_REMOVED);
    KobRemoveCommandTraces(interp, command);
}

// Takes the head each time instead of walking the list, so it needs no link from a trace that may
// just have been freed.
void KobRemoveCommandTraces(Interp* interp, Command* command) {
    while (command->tracePtr) KobRemoveCommandTrace(interp, command, command->tracePtr);
}

int Kob_TraceCommand(Interp* interp, const char* name, int flags, Kob_CommandTraceProc* proc, void* clientData) {
    Command* command = Kob_FindCommand(interp, name, nullptr, KOB_LEAVE_ERR_MSG);
    if (!command) return KOB_ERROR;
    KobAddCommandTrace(interp, command, {proc, clientData, flags});
    return KOB_OK;
}

void Kob_UntraceCommand(Interp* interp, const char* name, int flags, Kob_CommandTraceProc* proc, void* clientData) {
    Command* command = Kob_FindCommand(interp, name, nullptr, KOB_LEAVE_ERR_MSG);
    for (CommandTrace* trace = command ? command->tracePtr : nullptr; trace; trace = trace->nextPtr) {
        // Procedure, client data and the whole set of operations must match. Only the newest match
        // is removed, and the loop ends there because the trace may be gone.
        if (trace->traceProc == proc && trace->clientData == clientData &&
            trace->flags == (flags & kCommandOperations)) {
            return KobRemoveCommandTrace(interp, command, trace);
        }
    }
}

// Called with null it gives the client data of the newest trace with the procedure; called with
// that answer, the next older one. With traces holding A and then B, null gives A, A gives B, and
// B gives null.
void* Kob_CommandTraceInfo(Interp* interp, const char* name, int, Kob_CommandTraceProc* proc, void* previous) {
    Command* command = Kob_FindCommand(interp, name, nullptr, KOB_LEAVE_ERR_MSG);
    for (CommandTrace* trace = command ? command->tracePtr : nullptr; trace; trace = trace->nextPtr) {
        if (trace->traceProc != proc) continue;
        if (!previous) return trace->clientData;
        if (trace->clientData == previous) previous = nullptr;
    }
    return nullptr;
}

// Sets no level, so the trace is called at any depth.
InterpTrace* KobCreateExecutionTrace(Interp* interp, int flags, ExecutionProc* proc, void* clientData,
                                     Kob_FreeProc* deleteProc) {
    return AddInterpTrace(interp,
                          {.flags = flags, .clientData = clientData, .delProc = deleteProc, .executionProc = proc});
}

Kob_Trace Kob_CreateObjTrace2(Interp* interp, Kob_Size level, int flags, Kob_CmdObjTraceProc* proc, void* clientData,
                              Kob_FreeProc* deleteProc) {
    // Filled in by position, so it depends on the order of the first five fields of InterpTrace.
    return AddInterpTrace(interp, {level, flags, clientData, deleteProc, proc});
}

Kob_Trace Kob_CreateObjTrace(Interp* interp, Kob_Size level, int flags, Kob_CmdObjTraceProc* proc, void* clientData,
                             Kob_FreeProc* deleteProc) {
    return Kob_CreateObjTrace2(interp, level, flags, proc, clientData, deleteProc);
}

Kob_Trace Kob_CreateTrace(Interp* interp, Kob_Size level, Kob_CmdTraceProc* proc, void* clientData) {
    return AddInterpTrace(interp, {.level = level, .clientData = clientData, .stringProc = proc});
}

// The trace leaves the list before its delete procedure runs, so deleting it again from there
// finds nothing and returns. The list's count is dropped last, and a trace that is running lives
// on until its snapshot ends.
void Kob_DeleteTrace(Interp* interp, Kob_Trace trace) {
    if (!Unlink(&interp->tracePtr, trace)) return;
    trace->deleted = true;
    if (!(trace->flags & KOB_ALLOW_INLINE_COMPILATION) && --interp->tracesForbiddingInline == 0) {
        interp->flags &= ~INTERP_NO_INLINE;
        interp->compileEpoch++;
    }
    if (trace->delProc) trace->delProc(trace->clientData);
    ReleaseInterpTrace(trace);
}

int KobCheckInterpTraces(Interp* interp, const char* text, Kob_Size length, Command* command, int code, int operation,
                         Kob_Size objc, Kob_Obj* const objv[]) {
    if (!interp->tracePtr || (interp->flags & INTERP_TRACE_IN_PROGRESS)) return KOB_OK;

    // The text is given by length and need not end there, but the procedures expect a terminated
    // string.
    std::string terminated(TextView(text, length));
    ExecutionEvent event{operation, terminated.c_str(), command, ObjSpan(objv, objc), code};
    int level = interp->numLevels;
    SavedState saved(interp);
    // Entry runs from the oldest trace to the newest and leave the other way, so the calls nest.
    // For the traces of a command the two orders are reversed.
    Order order = operation == KOB_TRACE_ENTER_EXEC ? Order::OldestFirst : Order::NewestFirst;
    for (InterpTrace* trace : Snapshot<ReleaseInterpTrace>(interp->tracePtr, order)) {
        if (!Wants(trace, operation, level)) continue;
        // A code other than KOB_OK ends the round at once. The saved state is then not restored,
        // so what the trace left in the interpreter stands.
        if (int traceCode = CallInterpTrace(interp, trace, level, event)) return traceCode;
    }
    return saved.restore(interp);
}

int KobCheckExecutionTraces(Interp* interp, const char* text, Kob_Size length, Command* command, int code,
                            int operation, Kob_Size objc, Kob_Obj* const objv[]) {
    if (!command->tracePtr) return KOB_OK;

    std::string terminated(TextView(text, length));
    ExecutionEvent event{operation, terminated.c_str(), command, ObjSpan(objv, objc), code};
    SavedState saved(interp);
    Order order = operation == KOB_TRACE_ENTER_EXEC ? Order::NewestFirst : Order::OldestFirst;
    for (CommandTrace* trace : Snapshot<ReleaseCommandTrace>(command->tracePtr, order)) {
        // Cleared flags mean that the trace was removed after the snapshot; without an execution
        // procedure it watches only renaming or deletion. The operation is not compared with the
        // flags here, so the procedure has to look at the event for it.
        if (!trace->flags || !trace->executionProc) continue;
        if (int traceCode = trace->executionProc(trace->clientData, interp, event)) return traceCode;
    }
    return saved.restore(interp);
}

// Traces on commands. A command trace watches one command; an interpreter trace sees every command that runs.
//
// Traces run from a snapshot of their list, so they may add and remove each other freely.
#pragma once

#include "interp/kobCommand.h"

// Operations of a command trace beside the public ones.
enum {
    TRACE_ENTER_STEP = 0x4,
    TRACE_LEAVE_STEP = 0x8,
    TRACE_ANY_EXEC = int{KOB_TRACE_ENTER_EXEC} | int{KOB_TRACE_LEAVE_EXEC} | TRACE_ENTER_STEP | TRACE_LEAVE_STEP,
};

// A command about to run, or one that has just completed.
struct ExecutionEvent {
    int operation;  // KOB_TRACE_ENTER_EXEC or KOB_TRACE_LEAVE_EXEC
    const char* text;
    Command* command;
    ObjSpan words;
    int code;  // of a command that has completed
};

using ExecutionProc = int(void* clientData, Interp* interp, const ExecutionEvent& event);

struct CommandTrace {
    Kob_CommandTraceProc* traceProc;
    void* clientData;
    int flags;                               // the operations; 0 once it is removed
    ExecutionProc* executionProc = nullptr;  // sees the command's executions
    Kob_FreeProc* freeProc = nullptr;        // for the client data, once the trace is removed and no longer running
    CommandTrace* nextPtr = nullptr;         // the next older one
    int refCount = 1;
};

// Adds a copy of the record; removes one of the command's own.
void KobAddCommandTrace(Interp* interp, Command* command, const CommandTrace& trace);
void KobRemoveCommandTrace(Interp* interp, Command* command, CommandTrace* trace);
void KobRemoveCommandTraces(Interp* interp, Command* command);

void KobCallRenameTraces(Interp* interp, Command* command, const char* oldName);

// Runs the delete traces, and then removes every trace.
void KobCallDeleteTraces(Interp* interp, Command* command);

// An interpreter trace that is told the whole event. The flags are Kob_CreateObjTrace's.
InterpTrace* KobCreateExecutionTrace(Interp* interp, int flags, ExecutionProc* proc, void* clientData,
                                     Kob_FreeProc* deleteProc);

// Run the interpreter's traces, or the command's own, until one returns a code other than KOB_OK. Only then is the
// interpreter's outcome changed. `operation` is as in ExecutionEvent.
int KobCheckInterpTraces(Interp* interp, const char* text, Kob_Size length, Command* command, int code, int operation,
                         Kob_Size objc, Kob_Obj* const objv[]);
int KobCheckExecutionTraces(Interp* interp, const char* text, Kob_Size length, Command* command, int code,
                            int operation, Kob_Size objc, Kob_Obj* const objv[]);

// Variable traces: procedures called when a variable is read, written, unset or used as an array.
//
// The lists live in a table of the interpreter; a variable's own flags only say which kinds it has.
#pragma once

#include "interp/kobVar.h"

struct VarTrace {
    Kob_VarTraceProc* traceProc;
    void* clientData;
    int flags;                         // the operations, and the kind of result
    Kob_FreeProc* freeProc = nullptr;  // for the client data, once the trace is removed and no longer running
    VarTrace* nextPtr = nullptr;       // the next older trace of the variable
    int32_t refCount = 1;              // its list, and each call in progress
};

// A walk over a variable's traces, which removing a trace keeps valid.
struct ActiveVarTrace {
    Var* varPtr;
    ActiveVarTrace* nextPtr;
    VarTrace* nextTracePtr;
};

// Adds a copy of the record to a variable, which is created when it is missing. The record's flags give the scope.
int KobTraceVarEx(Interp* interp, const char* name1, const char* name2, const VarTrace& trace);

// Kob_UntraceVar for a variable (or none) that is at hand, whatever its name has come to mean.
void KobUntraceVar(Interp* interp, Var* var, int flags, Kob_VarTraceProc* proc, void* clientData);

// The newest trace of a variable, or null.
VarTrace* KobFirstVarTrace(Interp* interp, Var* var);

// Runs the traces of the array and then of the variable for the operation that the flags name. Both records outlive
// the call, but may have lost their values: the caller cleans them up.
int KobCallVarTraces(Interp* interp, const VarRef& ref, int flags, bool leaveMessage);
int KobTraceVarProc(Interp* interp, Var* array, Var* var, const char* name1, const char* name2, int flags,
                    int leaveMessage);

// Runs the array traces, if there are any, of a variable (which a lookup may have failed to find).
int KobCallArrayTraces(Interp* interp, const VarRef& ref);

// For unsetting: gives the traces of one variable to another that has none, and removes all of a variable's traces.
void KobMoveVarTraces(Interp* interp, Var* from, Var* to);
void KobDropVarTraces(Interp* interp, Var* var);

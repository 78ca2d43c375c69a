// What the rest of the runtime asks of the bytecode engine: running code, and the compiled forms of scripts and
// expressions.
#pragma once

#include "base/kobCommon.h"
#include "interp/kobCallback.h"

struct ByteCode;
struct CmdFrame;

// Schedules a run of the code, in the current variable frame, and returns KOB_OK. The code's source text must last
// until the run has completed.
int KobNRExecuteByteCode(Kob_Interp* interp, ByteCode* code);

// The same, with `closure` to follow the run as if Then had pushed it just before. The closure waits in the run's
// record rather than in a callback of its own, and runs as soon as the run has ended, with its completion code.
template <class Closure>
int KobNRExecuteByteCodeThen(Kob_Interp* interp, ByteCode* code, Closure closure) {
    static_assert(sizeof(Closure) <= sizeof(NRE_callback::data), "a callback holds four words");
    static_assert(alignof(Closure) <= alignof(void*));
    new (KobScheduleRun(interp, code, RunClosure<Closure>)) Closure(std::move(closure));
    return KOB_OK;
}

// Schedules the run, whose record keeps `ending` to follow it, and answers the ending's data words to fill.
void** KobScheduleRun(Kob_Interp* interp, ByteCode* code, Kob_NRPostProc* ending);

// Pushes the callback that goes on with a run which waits for a nested evaluation.
struct RunRecord;
void KobAwaitRun(Kob_Interp* interp, RunRecord* record);

// The code of a script or an expression for the current variable frame, which belongs to the value. It is compiled only
// when the value holds none that is still valid. `invoker` (or null) and `word` say where the script was written.
ByteCode* KobCompileObj(Kob_Interp* interp, Kob_Obj* script, const CmdFrame* invoker, int word);
ByteCode* ExprCodeForValue(Kob_Interp* interp, Kob_Obj* expression);

// Schedules an expression, whose value becomes the result. The caller keeps the expression alive.
int KobNREvalExpr(Kob_Interp* interp, Kob_Obj* expression);

// The same, but the value is copied into the unshared `holder`, and success leaves the interpreter's outcome as it was.
int KobNRExprObj(Kob_Interp* interp, Kob_Obj* expression, Kob_Obj* holder);

// For the error stack: the instruction at pc, as a new value, and the operands that it has failed on.
struct InnerContext {
    Kob_Obj* name;
    ObjSpan operands;
};
InnerContext KobInnerContext(const uint8_t* pc, Kob_Obj* const* top);

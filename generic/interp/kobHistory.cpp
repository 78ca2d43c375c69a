// The way in for an interactive shell's commands: each is handed to the script-level ::history before it runs.
#include "compile/kobCompileProc.h"
#include "interp/kobCommand.h"
#include "interp/kobInUse.h"
#include "interp/kobProc.h"

namespace {

// A ::history that does nothing is how a script turns the recording off.
bool IsRecording(Interp* interp) {
    Command* history = Kob_FindCommand(interp, "::history", nullptr, 0);
    return !history || history->deleteProc != KobProcDeleteProc || history->compileProc != KobCompileNoOpCmd;
}

}  // namespace

int Kob_RecordAndEvalObj(Interp* interp, Kob_Obj* command, int flags) {
    InterpInUse inUse(interp);
    ObjRef words[] = {ObjRef(NewString("::history")), ObjRef(NewString("add")), ObjRef(command)};
    if (IsRecording(interp)) {
        Kob_EvalObjv(interp, SizeOf(words), Borrow(words).data(), KOB_EVAL_GLOBAL);
        if (Kob_LimitExceeded(interp)) return KOB_ERROR;
    }
    return flags & KOB_NO_EVAL ? KOB_OK : Kob_EvalObjEx(interp, command, flags & KOB_EVAL_GLOBAL);
}

int Kob_RecordAndEval(Interp* interp, const char* command, int flags) {
    if (*command) return Kob_RecordAndEvalObj(interp, NewString(command), flags);
    Kob_ResetResult(interp);
    return KOB_OK;
}

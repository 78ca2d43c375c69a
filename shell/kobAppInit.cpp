// The kobsh program: the runtime, its script library and SQLite.
#include "kob.h"
#include "sqlite/kobSqlite.h"

namespace {

// Starts the shell: main hands AppInit to Kob_Main, which calls it back to initialise the runtime,
// then SQLite, and to set the start-up file name that the interactive loop later sources.
int AppInit(Kob_Interp* interp) {
    if (Kob_Init(interp) == KOB_ERROR) return KOB_ERROR;
    if (Sqlite3_Init(interp) == KOB_ERROR) return KOB_ERROR;
    Kob_RegisterStaticLibrary(interp, "Sqlite3", Sqlite3_Init, nullptr);
    Kob_EvalScript(interp, "set kob_rcFileName [file tildeexpand ~/kobshrc.kob]", -1, KOB_EVAL_GLOBAL);
    return KOB_OK;
}

}  // namespace

int main(int argc, char** argv) {
    Kob_ZipfsAppHook(&argc, &argv);
    Kob_SetPanicProc(nullptr);
    Kob_Main(argc, argv, AppInit, Kob_CreateInterp());
}

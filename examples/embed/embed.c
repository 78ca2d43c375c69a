/*
 * A program that embeds the runtime: it makes an interpreter, adds a command written in C, runs a script that calls
 * it, and calls a function of the runtime through the public table, as a package linked into the program would.
 */
#include <stdio.h>

#include "kob.h"

/* greet name */
static int GreetCmd(void* clientData, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    (void)clientData;
    if (objc != 2) {
        Kob_WrongArgs(interp, 1, objv, "name");
        return KOB_ERROR;
    }
    Kob_SetObjResult(interp, Kob_ObjPrintf("hello, %s", Kob_GetString(objv[1])));
    return KOB_OK;
}

static int Report(Kob_Interp* interp, int code) {
    printf("%s\n", Kob_GetString(Kob_GetObjResult(interp)));
    return code;
}

/* Slots 56 and 235 of the public table: Kob_NewStringObj and Kob_SetObjResult. */
typedef Kob_Obj* NewStringProc(const char* bytes, Kob_Size length);
typedef void SetResultProc(Kob_Interp* interp, Kob_Obj* result);

static int CallThroughTable(Kob_Interp* interp) {
    const Kob_InterfaceTable* table = NULL;
    if (!Kob_PkgRequireEx(interp, "kob", "9.0", 0, &table)) return KOB_ERROR;
    if (table->magic != KOB_INTERFACE_MAGIC) {
        Kob_SetObjResult(interp, Kob_NewStringObj("not an interface table", -1));
        return KOB_ERROR;
    }
    NewStringProc* newString = (NewStringProc*)table->slots[56];
    SetResultProc* setResult = (SetResultProc*)table->slots[235];
    setResult(interp, newString("reached through the table", -1));
    return KOB_OK;
}

int main(void) {
    Kob_Interp* interp = Kob_CreateInterp();
    int code = Kob_Init(interp);
    if (code == KOB_OK) {
        Kob_CreateObjCommand(interp, "greet", GreetCmd, NULL, NULL);
        code = Report(interp, Kob_EvalScript(interp, "greet [string totitle world]", -1, 0));
    }
    if (code == KOB_OK) code = Report(interp, CallThroughTable(interp));
    if (code != KOB_OK) fprintf(stderr, "%s\n", Kob_GetString(Kob_GetObjResult(interp)));
    Kob_DeleteInterp(interp);
    Kob_Finalize();
    return code == KOB_OK ? 0 : 1;
}

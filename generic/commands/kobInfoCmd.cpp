// The info command family: the table, and the subcommands that need no file of their own.
#include "commands/kobInfoCmd.h"

#include "commands/kobLoadCmds.h"
#include "compile/commands/kobCompileCommands.h"
#include "interp/kobAlias.h"
#include "interp/kobCoroutine.h"
#include "interp/kobEnsemble.h"
#include "interp/kobProc.h"
#include "parse/kobParse.h"
#include "values/kobListObj.h"
#include "values/kobProcessGlobal.h"

namespace {

// Answers questions about the state of an interpreter: its procedures, variables, call levels,
// libraries and version. Each subcommand is a function that checks its own number of words and
// leaves its answer as the result, and kInfoMap ties it to its name and its compile function.
// KobInitInfoCmd makes the ensemble from that table. Subcommands about a procedure find it through
// ProcArgument, and those that merely report one value are made by FactCmd from a function that
// returns it.
Proc* ProcArgument(Interp* interp, Kob_Obj* name) {
    if (Proc* proc = KobFindProc(interp, CStr(name))) return proc;
    // What Fail returns turns into a null pointer here, and into KOB_ERROR in functions that
    // return int. The caller has only to pass the failure on, since the message is already set.
    return Fail(interp, {"KOB", "LOOKUP", "PROCEDURE", name}, "\"%s\" isn't a procedure", name);
}

int InfoArgsCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return Usage(interp, 1, objv, "procname");
    Proc* proc = ProcArgument(interp, objv[1]);
    if (!proc) return KOB_ERROR;

    Kob_Obj* names = NewList();
    for (const CompiledLocal& formal : proc->arguments()) ListAppend(names, formal.name);
    return Succeed(interp, names);
}

// The result is a copy, so that nobody else comes to hold the compiled body.
int InfoBodyCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return Usage(interp, 1, objv, "procname");
    Proc* proc = ProcArgument(interp, objv[1]);
    return proc ? Succeed(interp, Str(proc->bodyPtr)) : KOB_ERROR;
}

int InfoDefaultCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 4) return Usage(interp, 1, objv, "procname arg varname");
    Proc* proc = ProcArgument(interp, objv[1]);
    if (!proc) return KOB_ERROR;

    for (const CompiledLocal& formal : proc->arguments()) {
        // Names are compared as whole strings, so an abbreviated argument name is not found and
        // ends in the error below the loop.
        if (Str(formal.name) != Str(objv[2])) continue;
        Kob_Obj* value = formal.defValuePtr;
        // An argument without a default still sets the variable, to an empty value, and only the
        // result tells the cases apart. For a procedure with the arguments "a {b 5}", asking about
        // b stores 5 and gives true, while asking about a stores an empty value and gives false.
        if (!Kob_SetVarByObjs(interp, objv[3], nullptr, value ? value : NewObj(), KOB_LEAVE_ERR_MSG)) return KOB_ERROR;
        return Succeed(interp, value != nullptr);
    }
    return Fail(interp, {"KOB", "LOOKUP", "ARGUMENT", objv[2]}, "procedure \"%s\" doesn't have an argument \"%s\"",
                objv[1], objv[2]);
}

int InfoCmdTypeCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return Usage(interp, 1, objv, "commandName");
    Command* command = Kob_FindCommand(interp, CStr(objv[1]), nullptr, KOB_LEAVE_ERR_MSG);
    if (!command) return KOB_ERROR;
    // In a safe interpreter an alias is reported as "native", so the answer doesn't give away that
    // the command leads elsewhere.
    bool disguised = Kob_IsSafe(interp) && command->objProc == AliasObjCmd;
    return Succeed(interp, disguised ? "native" : KobGetCommandTypeName(command));
}

int InfoCompleteCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return Usage(interp, 1, objv, "command");
    return Succeed(interp, KobObjCommandComplete(objv[1]) != 0);
}

int InfoErrorStackCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc > 2) return Usage(interp, 1, objv, "?interp?");
    // The stack may be that of a child, but the result or the error is left in the interpreter
    // that asked.
    Interp* target = objc == 2 ? Kob_GetChildInterp(interp, CStr(objv[1])) : interp;
    return target ? Succeed(interp, KobErrorStack(target)) : KOB_ERROR;
}

int InfoExistsCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return Usage(interp, 1, objv, "varName");
    // A missing variable is an answer here and no error, so the lookup is not given
    // KOB_LEAVE_ERR_MSG.
    VarRef ref = KobLookupVarByObjs(interp, objv[1], nullptr, 0, "access", VarCreate::TracedElement);
    return Succeed(interp, KobVarExists(interp, ref));
}

int InfoLevelCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc > 2) return Usage(interp, 1, objv, "?number?");
    // Without a number the answer is the level of the current variable frame; with one it is the
    // words of the call at that level, or an error if there is none.
    if (objc == 1) return Succeed(interp, interp->varFramePtr->level);
    return SucceedUnlessNull(interp, KobCallWordsAtLevel(interp, objv[1]));
}

int InfoLoadedCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc > 3) return Usage(interp, 1, objv, "?interp? ?prefix?");
    // Arguments left out are passed on as null, which keeps them distinct from an empty string
    // that was given.
    return KobListLoadedLibraries(interp, objc > 1 ? CStr(objv[1]) : nullptr, objc > 2 ? CStr(objv[2]) : nullptr);
}

int InfoScriptCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc > 2) return Usage(interp, 1, objv, "?filename?");
    // The new name is stored before the result is made, so setting it returns the new name and not
    // the old one. If no name is set, the command succeeds and leaves the result alone.
    if (objc == 2) interp->scriptFile = objv[1];
    return interp->scriptFile ? Succeed(interp, interp->scriptFile) : KOB_OK;
}

// A subcommand without arguments, from the function that gives its value or null after an error.
template <Kob_Obj* Answer(Interp*)>
int FactCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 1) return Usage(interp, 1, objv);
    // The function must have left its error message before it returns null, since none is added
    // here.
    return SucceedUnlessNull(interp, Answer(interp));
}

Kob_Obj* CommandCount(Interp* interp) { return NewInt(interp->cmdCount); }
Kob_Obj* ExecutableName(Interp*) { return KobGetObjNameOfExecutable(); }
Kob_Obj* LibraryExtension(Interp*) { return NewString(".dxe"); }

Kob_Obj* HostName(Interp* interp) {
    if (const char* name = Kob_GetHostName()) return NewString(name);
    return Fail(interp, {"KOB", "OPERATION", "HOSTNAME", "UNKNOWN"}, "unable to determine name of host");
}

Kob_Obj* LibraryDirectory(Interp* interp) {
    // Asks for no message from the lookup, because the error below supplies its own. The global
    // variable is read at each call, so a script that changes it changes the answer, and a local
    // variable of the same name in a procedure doesn't matter.
    if (Kob_Obj* directory = Kob_GetVarObj(interp, "kob_library", nullptr, KOB_GLOBAL_ONLY)) return directory;
    return Fail(interp, {"KOB", "LOOKUP", "VARIABLE", "kob_library"}, "no library has been specified for Kob");
}

Kob_Obj* PatchLevel(Interp* interp) {
    // Here the lookup itself leaves the message, so a null can be returned as it is; Version
    // relies on the same flag.
    return Kob_GetVarObj(interp, "kob_patchLevel", nullptr, KOB_GLOBAL_ONLY | KOB_LEAVE_ERR_MSG);
}

Kob_Obj* Version(Interp* interp) {
    return Kob_GetVarObj(interp, "kob_version", nullptr, KOB_GLOBAL_ONLY | KOB_LEAVE_ERR_MSG);
}

// The number in the name of a basic compile function has to agree with the check in the
// subcommand: InfoDefaultCmd wants objc to be 4, the subcommand and three arguments, and so goes
// with KobCompileBasic3ArgCmd. Change the two together. The rows for cmdtype and nameofexecutable
// name their members because they also set unsafe.
constexpr EnsembleImplMap kInfoMap[] = {
    {"args", InfoArgsCmd, KobCompileBasic1ArgCmd},
    {"body", InfoBodyCmd, KobCompileBasic1ArgCmd},
    {"cmdcount", FactCmd<CommandCount>, KobCompileBasic0ArgCmd},
    {.name = "cmdtype", .proc = InfoCmdTypeCmd, .compileProc = KobCompileBasic1ArgCmd, .unsafe = true},
    {"commands", KobInfoCommandsCmd, KobCompileInfoCommandsCmd},
    {"complete", InfoCompleteCmd, KobCompileBasic1ArgCmd},
    {"constant", KobInfoConstantCmd, KobCompileBasic1ArgCmd},
    {"consts", KobInfoConstsCmd, KobCompileBasic0Or1ArgCmd},
    {"coroutine", KobInfoCoroutineCmd, KobCompileInfoCoroutineCmd},
    {"default", InfoDefaultCmd, KobCompileBasic3ArgCmd},
    {"errorstack", InfoErrorStackCmd, KobCompileBasic0Or1ArgCmd},
    {"exists", InfoExistsCmd, KobCompileInfoExistsCmd},
    {"frame", KobInfoFrameCmd, KobCompileBasic0Or1ArgCmd},
    {"functions", KobInfoFunctionsCmd, KobCompileBasic0Or1ArgCmd},
    {"globals", KobInfoGlobalsCmd, KobCompileBasic0Or1ArgCmd},
    {"hostname", FactCmd<HostName>, KobCompileBasic0ArgCmd},
    {"level", InfoLevelCmd, KobCompileInfoLevelCmd},
    {"library", FactCmd<LibraryDirectory>, KobCompileBasic0ArgCmd},
    {"loaded", InfoLoadedCmd, KobCompileBasic0To2ArgCmd},
    {"locals", KobInfoLocalsCmd, KobCompileBasic0Or1ArgCmd},
    {.name = "nameofexecutable",
     .proc = FactCmd<ExecutableName>,
     .compileProc = KobCompileBasic0ArgCmd,
     .unsafe = true},
    {"patchlevel", FactCmd<PatchLevel>, KobCompileBasic0ArgCmd},
    {"procs", KobInfoProcsCmd, KobCompileBasic0Or1ArgCmd},
    {"script", InfoScriptCmd, KobCompileBasic0Or1ArgCmd},
    {"sharedlibextension", FactCmd<LibraryExtension>, KobCompileBasic0ArgCmd},
    {"kobversion", FactCmd<Version>, KobCompileBasic0ArgCmd},
    {"vars", KobInfoVarsCmd, KobCompileBasic0Or1ArgCmd},
};

}  // namespace

// The subcommands above are reached through this table alone, so a new one needs a row in it and
// no other registration here.
void KobInitInfoCmd(Interp* interp) { KobMakeEnsemble(interp, "info", kInfoMap); }

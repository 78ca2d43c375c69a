// Putting an interpreter together: its record, then every subsystem's commands, variables and packages.
#include <cstdlib>

#include "base/kobPlatform.h"
#include "base/kobPreserve.h"
#include "clock/kobClock.h"
#include "commands/kobBinaryCmd.h"
#include "commands/kobBytecodeCmds.h"
#include "commands/kobChannelCmds.h"
#include "commands/kobConfigCmd.h"
#include "commands/kobControlCmds.h"
#include "commands/kobDictCmd.h"
#include "commands/kobEncodingCmd.h"
#include "commands/kobFileCmd.h"
#include "commands/kobIcuCmd.h"
#include "commands/kobInfoCmd.h"
#include "commands/kobInterpCmd.h"
#include "commands/kobMathCmds.h"
#include "commands/kobNamespaceCmd.h"
#include "commands/kobPrefixCmd.h"
#include "commands/kobProcessCmds.h"
#include "commands/kobRepresentationCmd.h"
#include "commands/kobStringCmd.h"
#include "commands/kobVarCmds.h"
#include "compile/commands/kobCompileCommands.h"
#include "compile/kobByteCode.h"
#include "event/kobAsync.h"
#include "event/kobBgError.h"
#include "fs/kobEnv.h"
#include "interp/kobAlias.h"
#include "interp/kobCallFrame.h"
#include "interp/kobChild.h"
#include "interp/kobCoroutine.h"
#include "interp/kobEnsemble.h"
#include "interp/kobImport.h"
#include "interp/kobLimit.h"
#include "interp/kobPackage.h"
#include "interp/kobProc.h"
#include "oo/kobOO.h"
#include "setup/kobBuiltins.h"
#include "setup/kobInterfaceTables.h"
#include "setup/kobTommath.h"
#include "values/kobListObj.h"

namespace {

constexpr size_t kInitialStackWords = 2000;

// Ties the procedure behind a command to the name of the command's type. Two procedures carry out
// aliases, and both have to be listed for either kind to be reported as "alias".
void RegisterCommandTypes() {
    KobRegisterCommandType(ProcObjCommand, "proc");
    KobRegisterCommandType(EnsembleObjCmd, "ensemble");
    KobRegisterCommandType(AliasObjCmd, "alias");
    KobRegisterCommandType(AliasObjCmdSame, "alias");
    KobRegisterCommandType(ChildObjCmd, "interp");
    KobRegisterCommandType(InvokeImportedCmd, "import");
    KobRegisterCommandType(NRInterpCoroutine, "coroutine");
}

// Fills in what needs no namespace or command yet. What is acquired here is given back in
// TearDown, so a new field that owns something needs a matching step there.
Interp* NewRecord() {
    auto* interp = new Interp;
    // The temporary ObjRef takes a reference and release() hands it to the record, which keeps
    // this field as a plain pointer. TearDown drops that reference with an explicit DecrRef.
    interp->objResultPtr = ObjRef(NewObj()).release();
    interp->emptyObjPtr = NewObj();
    interp->eiVar = NewString("::errorInfo");
    interp->ecVar = NewString("::errorCode");
    interp->errorStack = NewList();
    interp->upLiteral = NewString("UP");
    interp->callLiteral = NewString("CALL");
    interp->innerLiteral = NewString("INNER");

    // The same table is later attached to the "Kob" and "kob" packages.
    interp->interfaceTable = KobPublicInterface();
    interp->handle = KobHandleCreate(interp);
    interp->optimizer = KobOptimizeBytecode;
    interp->execEnvPtr = KobCreateExecEnv(interp, kInitialStackWords);
    interp->asyncReadyPtr = KobGetAsyncReadyPtr();
    // The mere presence of the variable sets the flag; even a value of 0 does, unlike the settings
    // that kobProcess.cpp reads through SettingIsOn.
    if (getenv("KOB_INTERP_DEBUG_FRAME")) interp->flags |= INTERP_DEBUG_FRAME;
    // With one-word keys the table compares the key pointer itself and not any text it points to.
    Kob_InitHashTable(&interp->varTraces, KOB_ONE_WORD_KEYS);
    KobInitPackageInfo(interp);
    KobInitCancellation(interp);
    return interp;
}

// Has to run before any command or variable is created, since those live in namespaces.
void EnterGlobalNamespace(Interp* interp) {
    Namespace* global = Kob_CreateNamespace(interp, "", nullptr, nullptr);
    // There is no usable interpreter to report the error through at this point, so the process
    // stops.
    if (!global) Kob_Panic("Kob_CreateInterp: can't create global namespace");
    // The root frame stays at the bottom of the frame stack for the interpreter's whole life.
    // TearDown expects to find it on top again, and LeaveGlobalNamespace then pops and deletes it.
    interp->rootFramePtr = new CallFrame;
    KobPushCallFrame(interp, interp->rootFramePtr, global, 0);
}

void CreateCommandFamilies(Interp* interp) {
    KobInitArrayCmd(interp);
    KobInitBinaryCmd(interp);
    KobInitChanCmd(interp);
    KobInitDictCmd(interp);
    KobInitEncodingCmd(interp);
    KobInitFileCmd(interp);
    KobInitInfoCmd(interp);
    KobInitNamespaceCmd(interp);
    KobInitStringCmd(interp);
    KobInitPrefixCmd(interp);
    KobInitProcessCmd(interp);
    KobClockInit(interp);
}

void CreateUnsupportedCommands(Interp* interp) {
    Namespace* ns = Kob_FindNamespace(interp, "::kob::unsupported", nullptr, KOB_CREATE_NS_IF_MISSING);
    // Returns the new command, so that a caller can set fields that have no parameter here, as
    // "assemble" does with its compileProc.
    auto create = [&](const char* name, Kob_ObjCmdProc* proc, Kob_ObjCmdProc* nreProc = nullptr, void* data = nullptr) {
        return KobNRCreateCommandInNs(interp, name, ns, proc, nreProc, data, nullptr);
    };
    create("disassemble", Kob_DisassembleObjCmd);
    // The same procedure serves "disassemble" and "getbytecode". The client data tells them apart:
    // null for the first, 1 for the second.
    create("getbytecode", Kob_DisassembleObjCmd, nullptr, reinterpret_cast<void*>(1));
    create("representation", KobRepresentationObjCmd);
    // Three procedures belong to this command: the plain one, the one for non-recursive
    // evaluation, and the one that compiles a call in place.
    create("assemble", Kob_AssembleObjCmd, KobNRAssembleObjCmd)->compileProc = KobCompileAssembleCmd;
    create("corotype", KobCoroTypeObjCmd);
    create("loadIcu", KobLoadIcuObjCmd);
    // The pattern covers the whole namespace, so a command added above is exported without further
    // work.
    Kob_Export(interp, ns, "*", true);
}

void SetVariables(Interp* interp) {
    Kob_SetVar(interp, "kob_platform", "engine", "Kob", KOB_GLOBAL_ONLY);
    Kob_SetVar(interp, "kob_platform", "byteOrder", "littleEndian", KOB_GLOBAL_ONLY);
    // The sizes and the byte order are fixed text and not measured, so they describe a
    // little-endian target with 4-byte pointers; a port to another kind of machine must change
    // them.
    Kob_SetVar(interp, "kob_platform", "wordSize", "4", KOB_GLOBAL_ONLY);
    Kob_SetVar(interp, "kob_platform", "pointerSize", "4", KOB_GLOBAL_ONLY);
    Kob_SetVar(interp, "kob_patchLevel", nullptr, KOB_PATCH_LEVEL, KOB_GLOBAL_ONLY);
    Kob_SetVar(interp, "kob_version", nullptr, KOB_VERSION, KOB_GLOBAL_ONLY);
    // Runs after the settings above, so the platform layer can add to kob_platform or replace a
    // value.
    KobpSetVariables(interp);
}

// The string travels as client data without being copied. It must therefore outlive the command,
// which kBuildString does, and no delete procedure is needed.
void CreateBuildInfoCommand(Interp* interp, const char* buildString) {
    void* clientData = const_cast<char*>(buildString);
    Command* command = Kob_CreateObjCommand(interp, "::kob::build-info", BuildInfoObjCmd, clientData, nullptr);
    Kob_CmdInfo info;
    // Reads the complete record first, so that writing it back changes the two fields set below
    // and keeps the others.
    Kob_GetCommandInfoFromToken(command, &info);
    info.objProc2 = BuildInfoObjCmd;
    info.objClientData2 = clientData;
    Kob_SetCommandInfoFromToken(command, &info);
}

// For setup steps without which the interpreter is unusable: failure ends the process with the
// interpreter's result as the message, so Kob_CreateInterp has no error return.
void Require(Interp* interp, int code) {
    if (code != KOB_OK) Panic("%s", interp->objResultPtr);
}

}  // namespace

// The order matters: subsystems first, then the record, the global namespace, the commands and
// variables, and last the packages that build on them. The interpreter comes back with an empty
// result, and the caller ends it with Kob_DeleteInterp. The script library is not loaded here;
// that is the work of Kob_Init.
Interp* Kob_CreateInterp() {
    const char* buildString = Kob_InitSubsystems();
    static bool typesRegistered = false;
    if (!std::exchange(typesRegistered, true)) RegisterCommandTypes();

    Interp* interp = NewRecord();
    EnterGlobalNamespace(interp);
    KobCreateBuiltinCommands(interp);
    CreateCommandFamilies(interp);
    Kob_CreateObjCommand(interp, "::kob::Bgerror", KobDefaultBgErrorHandlerObjCmd, nullptr, nullptr);
    CreateUnsupportedCommands(interp);
    KobInitMathFuncCmds(interp);
    KobInitMathOpCmds(interp);
    KobInterpInit(interp);
    KobSetupEnv(interp);
    KobRegisterCoreConfig(interp);
    SetVariables(interp);

    // The package is provided under both spellings with the same table, so asking for either leads
    // to the same interface.
    Kob_PkgProvideEx(interp, "Kob", KOB_PATCH_LEVEL, interp->interfaceTable);
    Kob_PkgProvideEx(interp, "kob", KOB_PATCH_LEVEL, interp->interfaceTable);
    CreateBuildInfoCommand(interp, buildString);
    Require(interp, KobTommathInit(interp));
    Require(interp, KobOOInit(interp, KobObjectSystemInterface()));
    // The steps above may have left something in the result, which the first script should not
    // see.
    Kob_ResetResult(interp);
    return interp;
}

// Any of the pointers may be null when the caller has no use for that part.
void Kob_GetVersion(int* major, int* minor, int* patchLevel, int* type) {
    if (major) *major = KOB_MAJOR_VERSION;
    if (minor) *minor = KOB_MINOR_VERSION;
    if (patchLevel) *patchLevel = KOB_RELEASE_SERIAL;
    if (type) *type = KOB_FINAL_RELEASE;
}

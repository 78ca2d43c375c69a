// The built-in commands, and which of them a safe interpreter must do without.
#include "setup/kobBuiltins.h"

#include "commands/kobChannelCmds.h"
#include "commands/kobControlCmds.h"
#include "commands/kobEventCmds.h"
#include "commands/kobFormatCmds.h"
#include "commands/kobGlobCmd.h"
#include "commands/kobListCmds.h"
#include "commands/kobLoadCmds.h"
#include "commands/kobMathCmds.h"
#include "commands/kobOpenCmds.h"
#include "commands/kobPackageCmd.h"
#include "commands/kobProcCmds.h"
#include "commands/kobProcessCmds.h"
#include "commands/kobRegexpCmds.h"
#include "commands/kobTimeCmds.h"
#include "commands/kobTraceCmd.h"
#include "commands/kobVarCmds.h"
#include "compile/commands/kobCompileCommands.h"
#include "interp/kobCoroutine.h"
#include "interp/kobEval.h"
#include "interp/kobProc.h"

namespace {

// A row has one trait. Unsafe is acted on when an interpreter is made safe, CompilesExpanded when
// the command is created.
enum class Trait { None, Unsafe, CompilesExpanded };

// The defaults let a row stop after its last useful column. A row whose objProc is null, such as
// "coroutine" or "yield", supplies an nreProc instead.
struct Builtin {
    const char* name;
    Kob_ObjCmdProc* objProc;
    CompileProc* compileProc = nullptr;
    Kob_ObjCmdProc* nreProc = nullptr;
    Trait trait = Trait::None;
};

// The order shows in `info commands`.
constexpr Builtin kBuiltins[] = {
    {"append", Kob_AppendObjCmd, KobCompileAppendCmd},
    {"apply", ApplyObjCmd, nullptr, KobNRApplyCmd},
    {"break", Kob_BreakObjCmd, KobCompileBreakCmd},
    {"catch", Kob_CatchObjCmd, KobCompileCatchCmd, KobNRCatchObjCmd},
    {"concat", Kob_ConcatObjCmd, KobCompileConcatCmd},
    {"const", Kob_ConstObjCmd, KobCompileConstCmd},
    {"continue", Kob_ContinueObjCmd, KobCompileContinueCmd},
    {"coroinject", nullptr, nullptr, KobNRCoroInjectObjCmd},
    {"coroprobe", nullptr, nullptr, KobNRCoroProbeObjCmd},
    {"coroutine", nullptr, nullptr, KobNRCoroutineObjCmd},
    {"error", Kob_ErrorObjCmd, KobCompileErrorCmd},
    {"eval", Kob_EvalObjCmd, nullptr, KobNREvalObjCmd},
    {"expr", Kob_ExprObjCmd, KobCompileExprCmd, KobNRExprObjCmd},
    {"for", Kob_ForObjCmd, KobCompileForCmd, KobNRForObjCmd},
    {"foreach", Kob_ForeachObjCmd, KobCompileForeachCmd, KobNRForeachObjCmd},
    {"format", Kob_FormatObjCmd, KobCompileFormatCmd},
    {"fpclassify", FpclassifyObjCmd},
    {"global", Kob_GlobalObjCmd, KobCompileGlobalCmd},
    {"if", Kob_IfObjCmd, KobCompileIfCmd, KobNRIfObjCmd},
    {"incr", Kob_IncrObjCmd, KobCompileIncrCmd},
    {"join", Kob_JoinObjCmd},
    {"lappend", Kob_LappendObjCmd, KobCompileLappendCmd},
    {"lassign", Kob_LassignObjCmd, KobCompileLassignCmd},
    {"ledit", Kob_LeditObjCmd},
    {"lindex", Kob_LindexObjCmd, KobCompileLindexCmd},
    {"linsert", Kob_LinsertObjCmd, KobCompileLinsertCmd},
    {"list", Kob_ListObjCmd, KobCompileListCmd, nullptr, Trait::CompilesExpanded},
    {"llength", Kob_LlengthObjCmd, KobCompileLlengthCmd},
    {"lmap", Kob_LmapObjCmd, KobCompileLmapCmd, KobNRLmapObjCmd},
    {"lpop", Kob_LpopObjCmd},
    {"lrange", Kob_LrangeObjCmd, KobCompileLrangeCmd},
    {"lremove", Kob_LremoveObjCmd},
    {"lrepeat", Kob_LrepeatObjCmd},
    {"lreplace", Kob_LreplaceObjCmd, KobCompileLreplaceCmd},
    {"lreverse", Kob_LreverseObjCmd},
    {"lsearch", Kob_LsearchObjCmd},
    {"lseq", Kob_LseqObjCmd},
    {"lset", Kob_LsetObjCmd, KobCompileLsetCmd},
    {"lsort", Kob_LsortObjCmd},
    {"package", Kob_PackageObjCmd, nullptr, KobNRPackageObjCmd},
    {"proc", Kob_ProcObjCmd},
    {"regexp", Kob_RegexpObjCmd, KobCompileRegexpCmd},
    {"regsub", Kob_RegsubObjCmd, KobCompileRegsubCmd},
    {"rename", Kob_RenameObjCmd},
    {"return", Kob_ReturnObjCmd, KobCompileReturnCmd},
    {"scan", Kob_ScanObjCmd},
    {"set", Kob_SetObjCmd, KobCompileSetCmd},
    {"split", Kob_SplitObjCmd},
    {"subst", Kob_SubstObjCmd, KobCompileSubstCmd, KobNRSubstObjCmd},
    {"switch", Kob_SwitchObjCmd, KobCompileSwitchCmd, KobNRSwitchObjCmd},
    {"tailcall", nullptr, KobCompileTailcallCmd, KobNRTailcallObjCmd},
    {"throw", Kob_ThrowObjCmd, KobCompileThrowCmd},
    {"trace", Kob_TraceObjCmd},
    {"try", Kob_TryObjCmd, KobCompileTryCmd, KobNRTryObjCmd},
    {"unset", Kob_UnsetObjCmd, KobCompileUnsetCmd},
    {"uplevel", UplevelObjCmd, nullptr, UplevelNRCmd},
    {"upvar", Kob_UpvarObjCmd, KobCompileUpvarCmd},
    {"variable", Kob_VariableObjCmd, KobCompileVariableCmd},
    {"while", Kob_WhileObjCmd, KobCompileWhileCmd, KobNRWhileObjCmd},
    {"yield", nullptr, KobCompileYieldCmd, KobNRYieldObjCmd},
    {"yieldto", nullptr, KobCompileYieldtoCmd, KobNRYieldToObjCmd},
    {"after", Kob_AfterObjCmd},
    {"cd", Kob_CdObjCmd, nullptr, nullptr, Trait::Unsafe},
    {"close", Kob_CloseObjCmd},
    {"eof", Kob_EofObjCmd},
    {"exec", Kob_ExecObjCmd, nullptr, nullptr, Trait::Unsafe},
    {"exit", Kob_ExitObjCmd, nullptr, nullptr, Trait::Unsafe},
    {"fblocked", Kob_FblockedObjCmd},
    {"fconfigure", Kob_FconfigureObjCmd, nullptr, nullptr, Trait::Unsafe},
    {"fcopy", Kob_FcopyObjCmd},
    {"fileevent", Kob_FileEventObjCmd},
    {"flush", Kob_FlushObjCmd},
    {"gets", Kob_GetsObjCmd},
    {"glob", Kob_GlobObjCmd, nullptr, nullptr, Trait::Unsafe},
    {"load", Kob_LoadObjCmd, nullptr, nullptr, Trait::Unsafe},
    {"open", Kob_OpenCmd, nullptr, nullptr, Trait::Unsafe},
    {"pid", Kob_PidObjCmd},
    {"puts", Kob_PutsObjCmd},
    {"pwd", Kob_PwdObjCmd, nullptr, nullptr, Trait::Unsafe},
    {"read", Kob_ReadObjCmd},
    {"seek", Kob_SeekObjCmd},
    {"socket", Kob_SocketObjCmd, nullptr, nullptr, Trait::Unsafe},
    {"source", Kob_SourceObjCmd, nullptr, KobNRSourceObjCmd, Trait::Unsafe},
    {"tell", Kob_TellObjCmd},
    {"time", Kob_TimeObjCmd},
    {"timerate", Kob_TimeRateObjCmd},
    {"unload", Kob_UnloadObjCmd, nullptr, nullptr, Trait::Unsafe},
    {"update", Kob_UpdateObjCmd},
    {"vwait", Kob_VwaitObjCmd},
};

// A command whose subcommands are also commands of their own, in a namespace under ::kob. With
// `wholly` the global command is hidden along with the listed subcommands; without it, as for
// "info", the command stays and just the listed subcommands are refused.
struct UnsafeFamily {
    const char* name;
    bool wholly;
    // The list refers to an array that it does not own. That array lasts as long as
    // kUnsafeFamilies because the rows are written out in its initialiser; a list filled in from a
    // temporary would dangle.
    std::initializer_list<const char*> subcommands;
};

const UnsafeFamily kUnsafeFamilies[] = {
    {"encoding", true, {"dirs", "system"}},
    {"file", true, {"atime",     "attributes", "copy",        "delete", "dirname",  "executable", "exists",
                    "extension", "home",       "isdirectory", "isfile", "link",     "lstat",      "mtime",
                    "mkdir",     "nativename", "normalize",   "owned",  "readable", "readlink",   "rename",
                    "rootname",  "size",       "stat",        "tail",   "tempdir",  "tempfile",   "tildeexpand",
                    "type",      "volumes",    "writable"}},
    {"info", false, {"cmdtype", "nameofexecutable"}},
    {"process", false, {"list", "status", "purge", "autopurge"}},
};

// Both names are borrowed. The copies made for the refusing commands live as long as those
// commands do, so the names must be string literals or last equally long.
struct Subcommand {
    const char* family;
    const char* name;

    // {"file", "size"} gives "::kob::file::size". Callers use c_str() on the result within a
    // single call, for as long as the temporary string lives.
    std::string commandName() const { return StrFormat("::kob::%s::%s", family, name); }
};

// Stands in for a subcommand and fails whatever the arguments, which it does not look at. The
// client data is the Subcommand made by ReplaceByRefusal, and supplies the names for the message.
int RefuseSubcommand(void* clientData, Interp* interp, Kob_Size, Kob_Obj* const[]) {
    const auto* subcommand = static_cast<Subcommand*>(clientData);
    return Fail(interp, {"KOB", "SAFE", "SUBCOMMAND"}, "not allowed to invoke subcommand %s of %s", subcommand->name,
                subcommand->family);
}

// Each refusing command owns a heap copy of the names, freed by the delete callback when the
// command goes. The argument itself ends with this call, so its address could not serve as client
// data.
void ReplaceByRefusal(Interp* interp, Subcommand subcommand) {
    Kob_CreateObjCommand(interp, subcommand.commandName().c_str(), RefuseSubcommand, new Subcommand(subcommand),
                         [](void* clientData) { delete static_cast<Subcommand*>(clientData); });
}

// Only a global command can be hidden, hence the detour.
bool HideInNamespace(Interp* interp, Subcommand subcommand) {
    auto [family, name] = subcommand;
    // For "file size", ::kob::file::size becomes the global ___tmp, which is then hidden as
    // "kob:file:size". Hiding frees the name ___tmp for the next subcommand. If the rename fails,
    // the && keeps the second step from running on a command that was not moved.
    return KobRenameCommand(interp, subcommand.commandName().c_str(), "___tmp") == KOB_OK &&
           Kob_HideCommand(interp, "___tmp", StrFormat("kob:%s:%s", family, name).c_str()) == KOB_OK;
}

void HideSubcommand(Interp* interp, Subcommand subcommand) {
    // A failure here is fatal, so every subcommand listed in kUnsafeFamilies must exist under
    // ::kob when the commands are hidden. A misspelt or removed name stops the program instead of
    // leaving the subcommand in reach.
    if (!HideInNamespace(interp, subcommand)) {
        Panic("problem making '%s %s' safe: %s", subcommand.family, subcommand.name, interp->objResultPtr);
    }
    // Comes after the hiding, which has freed the name. Done first, the refusal itself would be
    // renamed and hidden, and the real command would be lost.
    ReplaceByRefusal(interp, subcommand);
}

}  // namespace

// Gives the interpreter every row of the table, whatever its trait; KobHideUnsafeCommands later
// takes some away again. The commands go into the global namespace, where hiding expects to find
// them.
void KobCreateBuiltinCommands(Interp* interp) {
    for (const Builtin& row : kBuiltins) {
        Command* command =
            KobNRCreateCommandInNs(interp, row.name, interp->globalNsPtr, row.objProc, row.nreProc, nullptr, nullptr);
        // Creation takes no compile procedure, so it is set on the new command afterwards. Null is
        // stored for rows without one, such as "lsort".
        command->compileProc = row.compileProc;
        if (row.trait == Trait::CompilesExpanded) command->flags |= CMD_COMPILES_EXPANDED;
    }
}

// Expects the built-in commands and the ::kob subcommands to exist already. A null interpreter
// gives KOB_ERROR; trouble with a listed family ends in a panic, not in an error code.
int KobHideUnsafeCommands(Interp* interp) {
    if (!interp) return KOB_ERROR;
    for (const Builtin& row : kBuiltins) {
        // The second name is the one that the command is hidden under, here the same as its own.
        if (row.trait == Trait::Unsafe) Kob_HideCommand(interp, row.name, row.name);
    }
    for (const UnsafeFamily& family : kUnsafeFamilies) {
        // The subcommands are separate commands, so hiding "file" alone would leave
        // ::kob::file::size callable by its full name. Hence the loop below runs for a family that
        // is wholly hidden too.
        if (family.wholly && Kob_HideCommand(interp, family.name, family.name) != KOB_OK) {
            Panic("problem making '%s' safe: %s", family.name, interp->objResultPtr);
        }
        for (const char* name : family.subcommands) HideSubcommand(interp, {family.name, name});
    }
    // This one is replaced without being hidden first, so no "kob:clock:getenv" is kept as there
    // is for the families above.
    ReplaceByRefusal(interp, {"clock", "getenv"});
    HideInNamespace(interp, {"unsupported", "loadIcu"});  // it loads a library, as load does; failures are ignored
    return KOB_OK;
}

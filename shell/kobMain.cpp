// The main routine of a shell: the command line, the application's initialisation, the script, and the way out.
#include <cstring>

#include "base/kobDString.h"
#include "base/kobPlatform.h"
#include "dos/runtime/dosDescriptors.h"
#include "setup/kobProcess.h"
#include "shell/kobShell.h"
#include "values/kobDictObj.h"
#include "values/kobListObj.h"

namespace {

// Plain pointers, because the values may outlive the finalisation of the runtime.
struct {
    Kob_Obj* path;
    Kob_Obj* encodingName;
    Kob_MainLoopProc* mainLoop;
} startup;

// Takes a reference to the new value before dropping the old one, so putting the held value back
// does not free it. Null on either side is allowed.
void Replace(Kob_Obj*& held, Kob_Obj* value) { ObjRef::Adopt(std::exchange(held, ObjRef(value).release())); }

Kob_Obj* NewNativeObj(const char* text) {
    DString converted;
    Kob_ExternalToUtfDString(nullptr, text, -1, converted);
    return converted.toObj();
}

// Returns the words that are left for the script.
std::span<char*> TakeScriptFromArguments(std::span<char*> words) {
    // With "-encoding utf-8 a.kob x" the script is a.kob and x is left over. If the third word
    // begins with a dash, the words are returned whole and no script is set.
    if (words.size() >= 3 && std::strcmp(words[0], "-encoding") == 0 && words[2][0] != '-') {
        Kob_SetStartupScript(NewNativeObj(words[2]), CStr(ObjRef(NewNativeObj(words[1]))));
        return words.subspan(3);
    }
    if (words.empty() || words[0][0] == '-') return words;
    Kob_SetStartupScript(NewNativeObj(words[0]), nullptr);
    return words.subspan(1);
}

// For "kobsh a.kob x y" argv0 is a.kob, argc is 2 and argv holds x and y. With no script argv0 is
// the program name, and kob_interactive follows the terminal.
void PublishArguments(Kob_Interp* interp, const char* program, std::span<char*> words, bool terminal) {
    auto set = [&](const char* name, Kob_Obj* value) { Kob_SetVarObj(interp, name, nullptr, value, KOB_GLOBAL_ONLY); };
    Kob_Obj* list = NewList();
    for (const char* word : words) ListAppend(list, NewNativeObj(word));

    set("argv0", startup.path ? startup.path : NewNativeObj(program ? program : "kobsh"));
    set("argc", NewInt(SizeOf(words)));
    set("argv", list);
    set("kob_interactive", NewBool(terminal && !startup.path));
}

// Exit handler that balances the Kob_Preserve in Kob_Main. The release comes last, because the
// interpreter may be freed by it.
void FreeMainInterp(void* clientData) {
    auto* interp = static_cast<Kob_Interp*>(clientData);
    if (!Kob_InterpDeleted(interp)) Kob_DeleteInterp(interp);
    Kob_SetStartupScript(nullptr, nullptr);
    Kob_Release(interp);
}

// Returns the exit status.
int RunScript(Kob_Interp* interp) {
    const char* encodingName;
    Kob_Obj* path = Kob_GetStartupScript(&encodingName);
    Kob_ResetResult(interp);
    int code = Kob_FSEvalFileEx(interp, path, encodingName);
    // Any other code, not just KOB_ERROR, prints the error trace and gives status 1.
    if (code == KOB_OK) return 0;

    ObjRef options(Kob_GetReturnOptions(interp, code));
    WriteLine(KOB_STDERR, DictGet(options, "-errorinfo"));
    return 1;
}

}  // namespace

void Kob_SetStartupScript(Kob_Obj* path, const char* encodingName) {
    Replace(startup.encodingName, encodingName ? NewString(encodingName) : nullptr);
    Replace(startup.path, path);
}

Kob_Obj* Kob_GetStartupScript(const char** encodingName) {
    // The name points into the held value, so it lasts until the next Kob_SetStartupScript.
    if (encodingName) *encodingName = startup.encodingName ? CStr(startup.encodingName) : nullptr;
    return startup.path;
}

void Kob_SetMainLoop(Kob_MainLoopProc* mainLoop) { startup.mainLoop = mainLoop; }
Kob_MainLoopProc* GetMainLoop() { return startup.mainLoop; }

// Callers check first that a main loop is installed. Uninstalling after the call also drops one
// that the loop installed while running.
void RunMainLoop() {
    startup.mainLoop();
    Kob_SetMainLoop(nullptr);
}

bool IsUsable(Kob_Interp* interp) { return !Kob_InterpDeleted(interp) && !Kob_LimitExceeded(interp); }

void WriteLine(int stdChannel, Kob_Obj* text, const char* heading) {
    ObjRef held(text);
    // A transform on the channel may close it while it writes, so it is looked up for each piece.
    auto write = [&](Kob_Obj* piece) {
        ObjRef heldPiece(piece);
        Kob_Channel channel = Kob_GetStdChannel(stdChannel);
        return !channel || Kob_WriteObj(channel, piece) >= 0;
    };
    if (*heading) write(NewString(heading));
    if (text && !write(text)) write(NewString("\n\t(encoding error in stderr)"));
    write(NewString("\n"));
}

void LeaveShell(Kob_Interp* interp, int status) {
    if (startup.mainLoop && status == 0 && !Kob_LimitExceeded(interp)) RunMainLoop();
    // Usability is tested after the main loop, which may have deleted the interpreter. Kob_Exit
    // below ends the process if exit was skipped or returned.
    if (IsUsable(interp)) Kob_EvalObjEx(interp, ObjFormat("exit %d", status), KOB_EVAL_GLOBAL);
    Kob_Exit(status);
}

void Kob_Main(Kob_Size argc, char** argv, Kob_AppInitProc* appInit, Kob_Interp* interp) {
    KobpSetInitialEncodings();
    KobpFindExecutable(argv[0]);

    std::span<char*> words = argc > 0 ? std::span(argv + 1, argc - 1) : std::span<char*>();
    // A script chosen before Kob_Main keeps its place, and the words then all go to argv.
    if (!startup.path) words = TakeScriptFromArguments(words);
    bool terminal = DosIsTerminal(0);
    PublishArguments(interp, argv[0], words, terminal);

    // Keeps the interpreter's memory valid after deletion, since IsUsable is still asked about it.
    Kob_Preserve(interp);
    if (appInit(interp) != KOB_OK) {
        WriteLine(KOB_STDERR, Kob_GetObjResult(interp), "application-specific initialization failed: ");
    }
    if (!IsUsable(interp)) LeaveShell(interp, 0);
    if (KobFullFinalizationRequested()) Kob_CreateExitHandler(FreeMainInterp, interp);

    // Read again here, as the initialisation may have set or cleared the script.
    if (startup.path) LeaveShell(interp, RunScript(interp));
    RunInteractive(interp, terminal);
}

// proc, apply and uplevel.
#include "commands/kobProcCmds.h"

#include "base/kobListText.h"
#include "compile/commands/kobCompileCommands.h"
#include "interp/kobCommand.h"
#include "interp/kobEval.h"
#include "interp/kobProc.h"
#include "interp/kobResult.h"
#include "parse/kobParse.h"
#include "values/kobListObj.h"

namespace {

// Whether calls can be compiled to nothing: any arguments are accepted, and the body is blank.
bool DoesNothing(Kob_Obj* arguments, Kob_Obj* body) {
    if (KobIsProcBodyObj(body) || KobTrim(Str(arguments), " ") != "args") return false;
    std::string_view text = Str(body);
    return KobParseAllWhiteSpace(text.data(), SizeOf(text)) == SizeOf(text);
}

// A list of several words cannot be a level, and asking would give it a text.
bool IsPureCommandList(Kob_Obj* word) { return !word->bytes && IsList(word) && ElementsOf(word).size() > 1; }

}  // namespace

int Kob_ProcObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 4) return Usage(interp, 1, objv, "name args body");
    QualifiedName place = ResolveQualifiedName(interp, Str(objv[1]));
    if (!place.ns) {
        return Fail(interp, {"KOB", "VALUE", "COMMAND"}, "can't create procedure \"%s\": unknown namespace", objv[1]);
    }
    if (place.simple.empty()) {
        return Fail(interp, {"KOB", "VALUE", "COMMAND"}, "can't create procedure \"%s\": bad procedure name", objv[1]);
    }

    const char* name = place.simple.data();
    Proc* proc;
    if (KobCreateProc(interp, place.ns, name, objv[2], objv[3], &proc) != KOB_OK) {
        AddErrorLine(interp, "(creating proc \"%s\")", name);
        return KOB_ERROR;
    }
    KobRecordBodyLocation(interp, proc, 3);

    Command* command =
        KobNRCreateCommandInNs(interp, name, place.ns, ProcObjCommand, KobNRInvokeProc, proc, KobProcDeleteProc);
    if (!command) {
        KobReleaseProc(proc);
        return KOB_ERROR;
    }
    proc->cmdPtr = command;
    if (DoesNothing(objv[2], objv[3])) KobSetCompileProc(interp, command, KobCompileNoOpCmd);
    return KOB_OK;
}

int ApplyObjCmd(void* clientData, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    return Kob_NRCallObjProc(interp, KobNRApplyCmd, clientData, objc, objv);
}

int UplevelNRCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    constexpr const char* usage = "?level? command ?arg ...?";
    if (objc < 2) return Usage(interp, 1, objv, usage);

    CallFrame* frame;
    int levelWords = KobGetFrameFromObj(interp, IsPureCommandList(objv[1]) ? nullptr : objv[1], &frame);
    if (levelWords < 0) return KOB_ERROR;
    ObjSpan script(objv + 1 + levelWords, objv + objc);
    if (script.empty()) return Usage(interp, 1, objv, usage);

    Then(interp, [saved = std::exchange(interp->varFramePtr, frame)](Interp* interp, int code) {
        interp->varFramePtr = saved;
        return NoteBodyError(interp, code, "uplevel");
    });
    return KobNREvalJoined(interp, script);
}

int UplevelObjCmd(void* clientData, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    return Kob_NRCallObjProc(interp, UplevelNRCmd, clientData, objc, objv);
}

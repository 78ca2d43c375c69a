// Reading a script from a file and evaluating it.
#include "base/kobPreserve.h"
#include "fs/kobFileIO.h"
#include "interp/kobEval.h"
#include "interp/kobPackage.h"
#include "interp/kobProc.h"
#include "values/kobPosixError.h"

namespace {

constexpr char kEndOfScript[] = "\x1A";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr size_t kMaxNameInErrorInfo = 150;

Failure FailToRead(Kob_Interp* interp, Kob_Obj* path) { return FailPosix(interp, "couldn't read file \"%s\"", path); }

Kob_Channel OpenScript(Kob_Interp* interp, Kob_Obj* path) {
    if (!Kob_FSGetNormalizedPath(interp, path)) return nullptr;
    Kob_StatBuf status;
    Kob_Channel channel = Kob_FSStat(path, &status) == 0 ? Kob_FSOpenFileChannel(nullptr, path, "r", 0644) : nullptr;
    if (!channel) return FailToRead(interp, path);
    return channel;
}

ObjRef ReadText(Kob_Interp* interp, Kob_Channel channel, Kob_Obj* path, const char* encodingName) {
    Kob_SetChannelOption(interp, channel, "-eofchar", kEndOfScript);
    if (Kob_SetChannelOption(interp, channel, "-encoding", encodingName ? encodingName : "utf-8") != KOB_OK)
        return nullptr;

    ObjRef text(NewObj());
    if (Kob_ReadChars(channel, text, -1, 0) < 0) return FailToRead(interp, path);
    return Str(text).starts_with(kByteOrderMark) ? ObjRef(NewString(Str(text).substr(kByteOrderMark.size()))) : text;
}

ObjRef ReadAndClose(Kob_Interp* interp, Kob_Channel channel, Kob_Obj* path, const char* encodingName) {
    ObjRef text = ReadText(interp, channel, path, encodingName);
    return Kob_CloseEx(text ? interp : nullptr, channel, 0) == KOB_OK ? text : nullptr;
}

// Makes the path the current script file, and returns the one that it replaces.
ObjRef EnterFile(Interp* interp, Kob_Obj* path) {
    interp->evalFlags |= EVAL_FROM_FILE;
    return std::exchange(interp->scriptFile, path);
}

int LeaveFile(Interp* interp, Kob_Obj* path, Kob_Obj* outerFile, int code) {
    interp->scriptFile = outerFile;
    if (code == KOB_RETURN) return KobUpdateReturnInfo(interp);
    if (code == KOB_ERROR) {
        AddErrorLine(interp, "(file \"%s\" line %d)", Elide(path, kMaxNameInErrorInfo), Kob_GetErrorLine(interp));
    }
    return code;
}

}  // namespace

int Kob_FSEvalFileEx(Kob_Interp* interp, Kob_Obj* pathValue, const char* encodingName) {
    ObjRef path(pathValue);
    Kob_Channel channel = OpenScript(interp, path);
    ObjRef script = channel ? ReadAndClose(interp, channel, path, encodingName) : nullptr;
    if (!script) return KOB_ERROR;

    Preserved<Interp> alive(interp);
    ObjRef outerFile = EnterFile(interp, path);
    std::string_view text = Str(script);
    return LeaveFile(interp, path, outerFile,
                     KobEvalScriptEx(interp, text.data(), SizeOf(text), 0, 1, nullptr, text.data()));
}

int Kob_FSEvalFile(Kob_Interp* interp, Kob_Obj* path) { return Kob_FSEvalFileEx(interp, path, nullptr); }
int Kob_EvalFile(Kob_Interp* interp, const char* path) { return Kob_FSEvalFile(interp, NewString(path)); }

int KobNREvalFile(Kob_Interp* interp, Kob_Obj* path, const char* encodingName) {
    Kob_Channel channel = OpenScript(interp, path);
    if (!channel) return KOB_ERROR;
    KobPkgFileSeen(interp, Str(path));
    ObjRef script = ReadAndClose(interp, channel, path, encodingName);
    if (!script) return KOB_ERROR;

    Then(interp, [path = ObjRef(path), outerFile = EnterFile(interp, path), script](Interp* interp, int code) {
        return LeaveFile(interp, path, outerFile, code);
    });
    return KobNREvalObjEx(interp, script, 0, nullptr, kNoFrameWord);
}

// Background errors: the queue of each interpreter, and the handler that reports them until another is set.

#include "event/kobBgError.h"

#include <list>

#include "base/kobPreserve.h"
#include "interp/kobEval.h"
#include "interp/kobResult.h"
#include "values/kobDictObj.h"
#include "values/kobListObj.h"
#include "values/kobNumberObj.h"

namespace {

// Collects errors that have no caller to return to and reports them when the program is idle.
// Kob_BackgroundException saves the result and return options in the interpreter's record and
// schedules HandleBgErrors, which calls the handler prefix once for each saved error. The default
// prefix leads back here, to a command that rebuilds the error state, calls bgerror, and falls
// back to the standard error channel. The record is made on first use and goes away with the
// interpreter.
constexpr const char* kAssocName = "kobBgError";

struct BgError {
    ObjRef message;
    ObjRef options;
};

struct BgErrorAssocData {
    Interp* interp;
    ObjRef prefix;
    std::list<BgError> errors;
    bool scheduled = false;  // HandleBgErrors is waiting to run, or running
};

// A report on the standard error channel, if there is one, which ends with a line break.
class ErrorReport {
public:
    ErrorReport() = default;
    // The destructor ends the report, so a copy would end it twice. Used as a temporary, a report
    // is closed and flushed at the end of its statement.
    ErrorReport(const ErrorReport&) = delete;
    ~ErrorReport() {
        *this << "\n";
        if (Kob_Channel channel = Kob_GetStdChannel(KOB_STDERR)) Kob_Flush(channel);
    }

    // Writing can run the scripts of a reflected channel, so neither the channel nor a value is relied on across it.
    ErrorReport& operator<<(const char* text) {
        if (Kob_Channel channel = Kob_GetStdChannel(KOB_STDERR)) Kob_WriteChars(channel, text, -1);
        return *this;
    }

    // A null text writes nothing. A failed write leaves a note in its place, and the report goes
    // on.
    ErrorReport& operator<<(const ObjRef& text) {
        Kob_Channel channel = Kob_GetStdChannel(KOB_STDERR);
        return channel && text && Kob_WriteObj(channel, text) < 0 ? *this << "\n\t(encoding error in stderr)" : *this;
    }
};

void ReportHandlerFailure(Interp* interp) {
    ObjRef options(Kob_GetReturnOptions(interp, KOB_ERROR));
    Kob_Obj* info = DictGet(options, "-errorinfo");
    // The reference is taken before anything is written, since writing may run scripts that change
    // the result.
    ObjRef text(info ? info : Kob_GetObjResult(interp));
    ErrorReport() << "error in background error handler:\n" << text;
}

int CallHandler(Interp* interp, Kob_Obj* prefix, const BgError& error) {
    auto prefixWords = ListElements(interp, prefix);
    if (!prefixWords) return KOB_ERROR;
    // With the prefix "log -bg" the words are log, -bg, the message and the options. The list must
    // outlive the call, because words only points into it.
    ObjRef command(KobNewListObj2(prefixWords->span(), {{error.message, error.options}}));
    ObjSpan words = ElementsOf(command);
    Kob_AllowExceptions(interp);
    return Kob_EvalObjv(interp, SizeOf(words), words.data(), KOB_EVAL_GLOBAL);
}

void HandleBgErrors(void* clientData) {
    // Both holds last until the function returns, so the record can still be written to at the end
    // even if a handler deletes the interpreter.
    Preserved record(static_cast<BgErrorAssocData*>(clientData));
    Preserved interp(record->interp);
    // A handler may delete its own interpreter, which then has nobody left to tell of the rest.
    while (!record->errors.empty() && !Kob_InterpDeleted(interp)) {
        // The error leaves the queue before its handler runs. Errors raised meanwhile are added at
        // the back and handled by this same loop, as scheduled is still true.
        BgError error = std::move(record->errors.front());
        record->errors.pop_front();
        int code = CallHandler(interp, record->prefix, error);
        // A handler that returns break drops all errors still queued.
        if (code == KOB_BREAK) record->errors.clear();
        if (code == KOB_ERROR && !Kob_IsSafe(interp)) ReportHandlerFailure(interp);
    }
    record->scheduled = false;
}

void BgErrorDeleteProc(void* clientData, Interp*) {
    auto* record = static_cast<BgErrorAssocData*>(clientData);
    record->errors.clear();
    // The idle call holds a bare pointer to the record, so it is cancelled first. If
    // HandleBgErrors is running now, the deletion waits until it lets go.
    Kob_CancelIdleCall(HandleBgErrors, record);
    EventuallyDelete(record);
}

BgErrorAssocData* RecordOf(Interp* interp) {
    auto* record = static_cast<BgErrorAssocData*>(Kob_GetAssocData(interp, kAssocName, nullptr));
    if (!record) {
        record = new BgErrorAssocData{interp, ObjRef(NewString("::kob::Bgerror"))};
        Kob_SetAssocData(interp, kAssocName, BgErrorDeleteProc, record);
    }
    return record;
}

std::optional<int> IntOption(Interp* interp, Kob_Obj* options, std::string_view name) {
    Kob_Obj* value = nullptr;
    KobDictGetWithString(nullptr, options, name, &value);
    if (!value) return Fail(interp, {"KOB", "ARGUMENT", "MISSING"}, "missing return option \"%s\"", name);
    return GetInt(interp, value);
}

Kob_Obj* MessageFor(int code, Kob_Obj* errorMessage) {
    switch (code) {
        // Only a real error has a message of its own. Any other code gets a made-up one, such as
        // "command returned bad code: 7".
        case KOB_ERROR: return errorMessage;
        case KOB_BREAK: return NewString("invoked \"break\" outside of a loop");
        case KOB_CONTINUE: return NewString("invoked \"continue\" outside of a loop");
        default: return ObjFormat("command returned bad code: %d", code);
    }
}

// The error information starts with the result, which for a real error it already contains.
void RecreateErrorState(Interp* interp, int code, Kob_Obj* message, Kob_Obj* options) {
    if (code != KOB_ERROR) Kob_SetObjResult(interp, message);
    if (Kob_Obj* errorCode = DictGet(options, "-errorcode")) Kob_SetObjErrorCode(interp, errorCode);
    if (Kob_Obj* info = DictGet(options, "-errorinfo")) Kob_AppendObjToErrorInfo(interp, info);
    // Set in both cases, so that bgerror runs with the message as the interpreter's result.
    Kob_SetObjResult(interp, message);
}

void ReportBgerrorFailure(Interp* interp, const ObjRef& message, const SavedState& original) {
    ObjRef failure(Kob_GetObjResult(interp));
    // If bgerror exists, it failed itself, and both messages are shown. Otherwise the call failed
    // for want of the command, so the original state is restored and its trace printed instead.
    if (Kob_FindCommand(interp, "bgerror", nullptr, KOB_GLOBAL_ONLY)) {
        ErrorReport() << "bgerror failed to handle background error.\n    Original error: " << message
                      << "\n    Error in bgerror: " << failure;
        return;
    }
    original.restore(interp);
    ErrorReport() << ObjRef(Kob_GetVarObj(interp, "errorInfo", nullptr, KOB_GLOBAL_ONLY));
}

int CallBgerror(Interp* interp, int reportedCode, const ObjRef& message) {
    ObjRef name(NewString("bgerror"));
    Kob_Obj* words[] = {name, message};
    // Saved before the call, which overwrites the result and the error variables.
    SavedState original(interp, reportedCode);
    Kob_AllowExceptions(interp);
    int code = Kob_EvalObjv(interp, SizeOf(words), words, KOB_EVAL_GLOBAL);
    // Break passes through here and the default command to HandleBgErrors, which then empties the
    // queue.
    if (code != KOB_ERROR) return code;

    if (Kob_IsSafe(interp)) {
        original.restore(interp);
        // A safe interpreter gets no report on the error channel; its hidden bgerror is tried
        // instead.
        KobObjInvoke(interp, SizeOf(words), words, KOB_INVOKE_HIDDEN);
    } else {
        ReportBgerrorFailure(interp, message, original);
    }
    // The failure has been dealt with here, and returning an error would make HandleBgErrors
    // report it again.
    return KOB_OK;
}

}  // namespace

void Kob_BackgroundException(Interp* interp, int code) {
    if (code == KOB_OK || Kob_InterpDeleted(interp)) return;
    // Both values must be captured before Kob_ResetResult clears them below.
    BgError error = {ObjRef(Kob_GetObjResult(interp)), ObjRef(Kob_GetReturnOptions(interp, code))};
    BgErrorAssocData* record = RecordOf(interp);
    record->errors.push_back(std::move(error));
    // Only the first error schedules the idle call; later ones join the queue that it will empty.
    if (!std::exchange(record->scheduled, true)) Kob_DoWhenIdle(HandleBgErrors, record);
    Kob_ResetResult(interp);
}

void KobSetBgErrorHandler(Interp* interp, Kob_Obj* prefix) {
    if (!prefix) Panic("KobSetBgErrorHandler: NULL cmdPrefix argument");
    // The prefix is read at each call, so errors already queued go to the new handler.
    RecordOf(interp)->prefix = prefix;
}

Kob_Obj* KobGetBgErrorHandler(Interp* interp) { return RecordOf(interp)->prefix; }

// ::kob::Bgerror msg options
int KobDefaultBgErrorHandlerObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 3) return Usage(interp, 1, objv, "msg options");
    auto level = IntOption(interp, objv[2], "-level");
    auto given = level ? IntOption(interp, objv[2], "-code") : std::nullopt;
    if (!given) return KOB_ERROR;
    // A level other than 0 means that a return is still under way, so even -code 0 with -level 1
    // is reported, as KOB_RETURN. Only level 0 with code 0 is no error.
    int code = *level != 0 ? KOB_RETURN : *given;
    if (code == KOB_OK) return KOB_OK;

    ObjRef message(MessageFor(code, objv[1]));
    RecreateErrorState(interp, code, message, objv[2]);
    code = CallBgerror(interp, code, message);
    Kob_ResetResult(interp);
    return code;
}

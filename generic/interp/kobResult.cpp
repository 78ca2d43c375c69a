// The result, the error code and the error information, and snapshots of them all.
#include "interp/kobResult.h"

#include "base/kobListText.h"
#include "interp/kobCallFrame.h"
#include "values/kobListObj.h"
#include "values/kobNumberObj.h"
#include "values/kobStringObj.h"

struct Kob_SavedState : SavedState {
    using SavedState::SavedState;
};

namespace {

Kob_Obj* UnsharedResult(Interp* interp) {
    SetResult(interp, Unshared(interp->objResultPtr));
    return interp->objResultPtr;
}

// Clears one part of the error state, on its way into its variable. That may have traces, which run scripts.
void Retire(Interp* interp, ObjRef& part, ErrorVarKind kind, bool publish) {
    ObjRef value = std::move(part);
    if (value && publish) KobStoreErrorVar(interp, kind, value);
}

}  // namespace

Kob_Obj* Kob_GetObjResult(Interp* interp) { return interp->objResultPtr; }

void Kob_SetObjResult(Interp* interp, Kob_Obj* result) { SetResult(interp, result); }

// A caller may have borrowed the result, in order to fill it after the reset.
void Kob_ResetResult(Interp* interp) {
    Kob_Obj* result = interp->objResultPtr;
    if (!IsShared(result) && (result->bytes != kobEmptyString || result->typePtr)) {
        DropInternalRep(result);
        DropStringRep(result);
        result->bytes = kobEmptyString;
        result->length = 0;
    }
    ResetResult(interp);
}

void KobResetErrorState(Interp* interp) {
    bool publish = (interp->flags & ERR_INFO_APPENDED) && interp->globalNsPtr;
    Retire(interp, interp->errorCode, ErrorVarKind::Code, publish);
    Retire(interp, interp->errorInfo, ErrorVarKind::Info, publish);
    interp->returnOpts.reset();
    interp->flags &= ~(ERR_ALREADY_LOGGED | ERR_INFO_APPENDED);
}

std::optional<bool> TakeTruth(Interp* interp) {
    ObjRef value(interp->objResultPtr);
    ResetResult(interp);
    return GetBool(interp, value);
}

void Kob_AppendResult(Interp* interp, ...) {
    std::string text;  // the pieces may lie in the result
    va_list pieces;
    va_start(pieces, interp);
    while (const char* piece = va_arg(pieces, const char*)) text += piece;
    va_end(pieces);
    Append(UnsharedResult(interp), text);
}

void Kob_AppendElement(Interp* interp, const char* element) {
    ObjRef quoted(NewList({NewString(element)}));
    Kob_Obj* result = UnsharedResult(interp);
    std::string_view text = Str(result);
    if (NeedsSeparatorSpace(text.data(), text.data() + text.size())) Append(result, " ");
    Append(result, Str(quoted));
}

void Kob_SetObjErrorCode(Interp* interp, Kob_Obj* errorCode) { interp->errorCode = errorCode; }

void Kob_SetErrorCode(Interp* interp, ...) {
    Kob_Obj* errorCode = NewList();
    va_list words;
    va_start(words, interp);
    while (const char* word = va_arg(words, const char*)) ListAppend(errorCode, word);
    va_end(words);
    interp->errorCode = errorCode;
}

int Kob_GetErrorLine(Interp* interp) { return interp->errorLine; }

void Kob_SetErrorLine(Interp* interp, int line) { interp->errorLine = line; }

int NoteBodyError(Interp* interp, int code, Text what) {
    if (code == KOB_ERROR) AddErrorLine(interp, "(\"%s\" body line %d)", what, interp->errorLine);
    return code;
}

SavedState::SavedState(Interp* interp, int code)
    : code_(code),
      returnLevel_(interp->returnLevel),
      returnCode_(interp->returnCode),
      alreadyLogged_(interp->flags & ERR_ALREADY_LOGGED),
      resetErrorStack_(interp->resetErrorStack),
      result_(interp->objResultPtr),
      errorInfo_(interp->errorInfo),
      errorCode_(interp->errorCode),
      errorStack_(interp->errorStack),
      returnOpts_(interp->returnOpts) {}

int SavedState::restore(Interp* interp) const {
    interp->flags &= ~ERR_ALREADY_LOGGED;
    if (alreadyLogged_) interp->flags |= ERR_ALREADY_LOGGED;
    interp->returnLevel = returnLevel_;
    interp->returnCode = returnCode_;
    interp->resetErrorStack = resetErrorStack_;
    interp->errorInfo = errorInfo_;
    interp->errorCode = errorCode_;
    KobSetErrorStack(interp, errorStack_);
    interp->returnOpts = returnOpts_;
    SetResult(interp, result_);
    return code_;
}

Kob_InterpState Kob_SaveInterpState(Interp* interp, int code) { return new Kob_SavedState(interp, code); }

int Kob_RestoreInterpState(Interp* interp, Kob_InterpState state) {
    int code = state->restore(interp);
    delete state;
    return code;
}

void Kob_DiscardInterpState(Kob_InterpState state) { delete state; }

void Kob_TransferResult(Interp* source, int code, Interp* target) {
    if (source == target) return;
    if (code != KOB_OK || source->returnOpts) {
        Kob_SetReturnOptions(target, Kob_GetReturnOptions(source, code));
        target->flags &= ~ERR_ALREADY_LOGGED;
    } else {
        target->returnOpts.reset();
    }
    SetResult(target, source->objResultPtr);
    ResetResult(source);
}

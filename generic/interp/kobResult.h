// The outcome of a command: its result, and the error state and return options that go with it.
#pragma once

#include <cstring>

#include "interp/kobInterp.h"
#include "values/kobOutcome.h"

// Whether the value is empty and may be changed in place, as the result that EmptyResult leaves.
KOB_INLINE bool IsUnsharedEmpty(const Kob_Obj* value) {
    return value->bytes == kobEmptyString && !value->typePtr && !IsShared(value);
}

// Kob_SetObjResult, for the hottest callers. The result that it replaces is mostly the empty one that the command began
// with, which owns nothing.
KOB_INLINE void SetResult(Interp* interp, Kob_Obj* result) {
    IncrRef(result);
    Kob_Obj* replaced = std::exchange(interp->objResultPtr, result);
    if (IsUnsharedEmpty(replaced)) [[likely]] {
        RecycleObj(replaced);
    } else {
        DecrRef(replaced);
    }
}

// Takes the result, and leaves an empty one.
KOB_INLINE ObjRef TakeResult(Interp* interp) {
    Kob_Obj* empty = NewObj();
    IncrRef(empty);
    return ObjRef::Adopt(std::exchange(interp->objResultPtr, empty));
}

void KobResetErrorState(Interp* interp);

// Leaves an empty result that may be changed in place. A result that nobody else holds and that owns nothing, a number
// without its text as a command mostly leaves it, becomes that empty value itself.
KOB_INLINE void EmptyResult(Interp* interp) {
    Kob_Obj* result = interp->objResultPtr;
    if (IsUnsharedEmpty(result)) [[likely]]
        return;
    if (!IsShared(result) && !result->bytes && !result->typePtr->freeIntRepProc) {
        result->bytes = kobEmptyString;
        result->length = 0;
        result->typePtr = nullptr;
        return;
    }
    SetResult(interp, NewObj());
}

// Whether an error or return options outlast the command that left them. One test of the four, as all are mostly clear.
KOB_INLINE bool HasErrorState(const Interp* interp) {
    auto held = reinterpret_cast<uintptr_t>(interp->errorCode.get()) |
                reinterpret_cast<uintptr_t>(interp->errorInfo.get()) |
                reinterpret_cast<uintptr_t>(interp->returnOpts.get());
    return (held | (interp->flags & (ERR_ALREADY_LOGGED | ERR_INFO_APPENDED))) != 0;
}

// Whether ResetResult would only store what ResetReturnState stores: the result is empty and may be changed in place,
// and there is no error state.
KOB_INLINE bool NothingToReset(const Interp* interp) {
    return IsUnsharedEmpty(interp->objResultPtr) && !HasErrorState(interp);
}

// What a reset stores in every case.
KOB_INLINE void ResetReturnState(Interp* interp) {
    interp->returnLevel = 1;
    interp->returnCode = KOB_OK;
    interp->resetErrorStack = true;
}

// Kob_ResetResult, for the hottest callers.
KOB_INLINE void ResetResult(Interp* interp) {
    EmptyResult(interp);

    if (HasErrorState(interp)) [[unlikely]] {
        KobResetErrorState(interp);
    }
    ResetReturnState(interp);
}

// Reads the result as a boolean, and resets it.
std::optional<bool> TakeTruth(Interp* interp);

// A copy of the whole outcome. Dropping it without restoring leaves the interpreter as it is.
class SavedState {
public:
    explicit SavedState(Interp* interp, int code = KOB_OK);

    // Puts everything back, and returns the saved code.
    int restore(Interp* interp) const;

private:
    int code_;
    int returnLevel_;
    int returnCode_;
    bool alreadyLogged_;
    bool resetErrorStack_;
    ObjRef result_;
    ObjRef errorInfo_;
    ObjRef errorCode_;
    ObjRef errorStack_;
    ObjRef returnOpts_;
};

// Whatever runs in the scope leaves the interpreter's outcome as it was.
class [[nodiscard]] KeepState {
public:
    explicit KeepState(Interp* interp) : interp_(interp), saved_(interp) {}
    KeepState(const KeepState&) = delete;
    ~KeepState() { saved_.restore(interp_); }

private:
    Interp* interp_;
    SavedState saved_;
};

enum class ReturnKey { Code, ErrorCode, ErrorInfo, ErrorLine, Level, Options, ErrorStack };

// The shared value "-code", "-errorcode" and so on.
Kob_Obj* ReturnKeyObj(ReturnKey key);

struct ReturnOptions {
    int code;
    int level;
    ObjRef options;  // a dictionary of all the others
};

// Reads the option and value words of `return`.
std::optional<ReturnOptions> KobMergeReturnOptions(Interp* interp, ObjSpan words);

// Installs merged options, and returns the code to complete with.
int KobApplyReturnOptions(Interp* interp, int code, int level, Kob_Obj* options);

// Kob_GetReturnOptions, for options that go to a script: the value is a dictionary that builds its table only when
// something needs more than a lookup of one key.
Kob_Obj* KobReturnOptionsValue(Interp* interp, int code);

// Removes -errorstack from an unshared dictionary, and returns the dictionary.
Kob_Obj* KobRemoveErrorStackOption(Interp* interp, Kob_Obj* options);

// Adds "-during", the outcome that the present error has replaced, to the options of that error. The value is fresh.
Kob_Obj* KobErrorOptionsDuring(Interp* interp, Kob_Obj* replacedOptions);

// Kob_AppendObjToErrorInfo of a text made of pieces.
void KobAppendErrorInfo(Interp* interp, std::initializer_list<std::string_view> pieces);

// Kob_AppendObjToErrorInfo, but for the text itself: where the next `size` bytes of the error information go, for the
// caller to write at once. Null when there are none, or no room is left for them (the text then goes without them).
char* KobErrorInfoSpace(Interp* interp, size_t size);

// KobAppendErrorInfo, for the hottest callers: literal pieces are copied in line.
template <size_t N>
KOB_INLINE char* CopyErrorPiece(char* at, const char (&literal)[N]) {
    memcpy(at, literal, N - 1);
    return at + N - 1;
}
KOB_INLINE char* CopyErrorPiece(char* at, std::string_view text) {
    memcpy(at, text.data(), text.size());
    return at + text.size();
}
template <class... Pieces>
KOB_INLINE void AppendErrorPieces(Interp* interp, const Pieces&... pieces) {
    char* at = KobErrorInfoSpace(interp, (std::string_view(pieces).size() + ...));
    if (at) ((at = CopyErrorPiece(at, pieces)), ...);
}

// Whether the value is error information that lines were appended to; its text is never empty.
bool KobIsErrorTrailText(const Kob_Obj* value);

// Adds the context line ("WHAT" body line N) to the error information when the code is KOB_ERROR; returns the code.
int NoteBodyError(Interp* interp, int code, Text what);

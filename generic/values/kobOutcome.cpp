// Leaves errors in an interpreter, which this layer knows only through the public interface.
#include "values/kobOutcome.h"

void SetErrorCode(Kob_Interp* interp, ErrorCode code) {
    if (!interp) return;
    Kob_Obj* list = Kob_NewListObj(0, nullptr);
    for (Text word : code) Kob_ListObjAppendElement(nullptr, list, NewString(word));
    Kob_SetObjErrorCode(interp, list);
}

// The arguments may borrow from the present result or error code, so each is read before either is replaced.
void LeaveError(Kob_Interp* interp, ErrorCode code, const char* format, FormatArgs args) {
    Kob_Obj* message = NewString(ClipText(RenderFormat(format, args), kMaxTextLength));
    if (code.size() > 0) SetErrorCode(interp, code);
    Kob_SetObjResult(interp, message);
}

Failure FailTooLarge(Kob_Interp* interp) {
    return Fail(interp, {"KOB", "MEMORY"}, "max size for a Kob value (%td bytes) exceeded", KOB_SIZE_MAX);
}

Failure Usage(Kob_Interp* interp, Kob_Size count, Kob_Obj* const objv[], const char* arguments) {
    if (interp) Kob_WrongArgs(interp, count, objv, arguments);
    return {};
}

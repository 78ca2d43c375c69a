// Turns errno into a message and an error code.
#include "values/kobPosixError.h"

const char* Kob_PosixError(Kob_Interp* interp) {
    const char* message = Kob_ErrnoMsg(Kob_GetErrno());
    if (interp) SetErrorCode(interp, {"POSIX", Kob_ErrnoId(), message});
    return message;
}

void LeavePosixError(Kob_Interp* interp, const char* format, FormatArgs args) {
    std::string action = RenderFormat(format, args);
    Fail(interp, "%s: %s", action, Kob_PosixError(interp));
}

// Failures whose reason is an error number.
#pragma once

#include "values/kobOutcome.h"

// The work behind FailPosix.
KOB_COLD void LeavePosixError(Kob_Interp* interp, const char* format, FormatArgs args);

// Fails with the message, then ": " and the description of errno, under the error code {POSIX name description}.
template <class... Args>
KOB_COLD Failure FailPosix(Kob_Interp* interp, Format<Args...> format, const Args&... args) {
    if (interp) LeavePosixError(interp, format.text, {args...});
    return {};
}

// Sets errno and the error code that goes with it, for a message that gives the reason in its own words.
inline void SetPosixCode(Kob_Interp* interp, int error) {
    Kob_SetErrno(error);
    Kob_PosixError(interp);
}

// For calls that report through errno: sets it, and returns their -1.
inline int FailWithErrno(int error) {
    Kob_SetErrno(error);
    return -1;
}

// Keeps errno as it is now until the end of the scope, whatever the clean-up in between does to it.
class [[nodiscard]] SavedErrno {
public:
    SavedErrno() = default;
    SavedErrno(const SavedErrno&) = delete;
    SavedErrno& operator=(const SavedErrno&) = delete;
    ~SavedErrno() { Kob_SetErrno(error_); }

private:
    int error_ = Kob_GetErrno();
};

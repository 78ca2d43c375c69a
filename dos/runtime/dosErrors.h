// DOS's error and signal numbers. The host's never leave this folder: every call here that fails sets Kob_SetErrno.
#pragma once

#include "kob.h"

// A failure that DOS has no number for is KOB_EIO; such a signal keeps the host's number.
int DosErrorFromHost(int hostError);
int DosSignalFromHost(int hostSignal);

// Makes the failure that the host has just reported the current error.
void DosTakeHostError();

// Passes on the result of a host call that fails with -1.
template <class Result>
Result DosChecked(Result result) {
    if (result == -1) DosTakeHostError();
    return result;
}

enum class SignalAction { Default, Ignore };
void DosSetSignal(int signal, SignalAction action);

// The runtime library's wording for a number that has no description; it lasts until the next call.
const char* DosErrorText(int error);

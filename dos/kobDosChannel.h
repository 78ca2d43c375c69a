// What the drivers that sit on descriptors have in common.
#pragma once

#include "kob.h"

// Passes on the result of a call that fails with -1, and stores its error number, or 0.
template <class Result>
Result WithError(Result result, int* error) {
    *error = result == -1 ? Kob_GetErrno() : 0;
    return result;
}

// 0, or the error number of a call that has failed with -1.
inline int ErrorOf(int result) { return result == -1 ? Kob_GetErrno() : 0; }

// Repeats a call for as long as a signal interrupts it.
template <class Call>
auto Uninterrupted(Call call) {
    auto result = call();
    while (result == -1 && Kob_GetErrno() == KOB_EINTR) result = call();
    return result;
}

// Has the notifier report these events of a descriptor to the channel; with an empty mask, none.
void WatchDescriptor(int fd, int mask, Kob_Channel channel);

// Error messages that bypass the error numbers on their way from a driver to a script.
//
// Such a message is a list of return options followed by the text.
#pragma once

#include "channel/kobChannel.h"
#include "values/kobPosixError.h"

// The interpreter's present error as a message, and back again.
ObjRef MarshallError(Kob_Interp* interp);
Failure UnmarshallErrorResult(Kob_Interp* interp, Kob_Obj* message);

// The text of a message.
ObjRef MessageText(Kob_Obj* message);

// Takes the message waiting in the channel or else in the interpreter, either of which may be null, and makes it the
// interpreter's error. Returns whether there was one.
int KobChanCaughtErrorBypass(Kob_Interp* interp, Kob_Channel channel);

// Fails with the driver's own message if it has left one, else as FailPosix does.
template <class... Args>
Failure FailChannel(Kob_Interp* interp, Channel* channel, Format<Args...> format, const Args&... args) {
    if (KobChanCaughtErrorBypass(interp, channel)) return {};
    return FailPosix(interp, format, args...);
}

// Makes an error number errno, and its description the whole message.
Failure FailWithErrorText(Kob_Interp* interp, int error);

// What channels and transformations driven by a script have in common: the call of a method of the handler, and the
// words in which they and the script speak of events and methods.
//
// A method call runs the handler's command prefix, the method name, the channel's or transformation's handle and the
// arguments at global level. Whatever it does, the interpreter's own outcome stays as it was: the handler's result,
// or its error as a message (kobIOErrors.h), comes back as a value.
#pragma once

#include "channel/kobChannel.h"

// "read" for KOB_READABLE, "write" for KOB_WRITABLE, "read write" for both; empty for none.
Kob_Obj* DecodeEventMask(int mask);
// The mask that a list of those words, or of their abbreviations, names. `noun` is what the message calls a word.
std::optional<int> EncodeEventMask(Kob_Interp* interp, const char* noun, Kob_Obj* words);

struct MethodOutcome {
    int code;      // KOB_OK or KOB_ERROR
    ObjRef value;  // the result, or the error as a message

    bool ok() const { return code == KOB_OK; }
};

// Calls the handler: the prefix, the method name, the handle and the arguments that are not null. The interpreter
// stays preserved until the call is over. Without an interpreter, the owner of the handler is gone.
MethodOutcome CallHandlerMethod(Kob_Interp* interp, Kob_Obj* prefix, const char* method, Kob_Obj* handle,
                                std::initializer_list<Kob_Obj*> arguments = {});

// Reads a method's result as an integer. A failure leaves the conversion's message on the channel; the interpreter's
// outcome stays as it was.
std::optional<Kob_WideInt> ReadWideResult(Kob_Interp* interp, Kob_Channel channel, Kob_Obj* result);

// A message of the driver's own, without return options.
Kob_Obj* DriverMessage(std::string_view text);

// The methods that the list returned by "initialize" names, as a mask with the bit 1 << i for method i of the
// null-terminated table. A word that is not a list, or names no method exactly, leaves a message.
std::optional<int> ReadMethodList(Kob_Interp* interp, Kob_Obj* prefix, Kob_Obj* methods, const char* const names[]);

// The checks that "initialize" can fail, which all name the prefix.
Failure FailHandler(Kob_Interp* interp, Kob_Obj* prefix, const char* complaint);

// Leaves a message on the channel for the operation under way to report, and returns its error number.
inline int FailOnChannel(Kob_Channel channel, Kob_Obj* message) {
    Kob_SetChannelError(channel, message);
    return KOB_EINVAL;
}

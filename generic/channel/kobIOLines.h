// Reading a line at a time.
#pragma once

#include "channel/kobChannel.h"

struct Line {
    ObjRef text;          // none at the end of the input, while only part of a line is there, and on error
    Kob_Size chars = -1;  // then -1
};

// Checks the channel, which the caller holds, and reads the next line without its end. A line that is cut straight
// from the buffer, before any driver is called, goes into `reusable` if there is one: an unshared value that the
// caller may change.
Line ReadLine(ChannelState& state, Kob_Obj* reusable = nullptr);

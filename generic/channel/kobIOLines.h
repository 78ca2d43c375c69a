// Reading a line at a time.
#pragma once

#include "channel/kobChannel.h"

struct Line {
    ObjRef text;          // none at the end of the input, while only part of a line is there, and on error
    Kob_Size chars = -1;  // then -1
};

// Checks the channel, which the caller holds, and reads the next line without its end.
Line ReadLine(ChannelState& state);

// Copying from one channel to another, at once or from the event loop.
#pragma once

#include "channel/kobChannel.h"

// Copies `count` characters, or all for a negative count, and leaves their number as the result. With a callback the
// copy runs in the background, and that script gets the number and any error message. The interpreter may be null.
int KobCopyChannel(Kob_Interp* interp, Kob_Channel input, Kob_Channel output, Kob_WideInt count, Kob_Obj* callback);

// Ends the copies that read from or write to the channel, without their callbacks.
void StopCopies(ChannelState& state);

// The channel's flags as they were before any copy changed them for its own purposes.
int FlagsWithoutCopy(const ChannelState& state);

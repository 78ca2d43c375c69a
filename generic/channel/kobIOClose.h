// Closing. The device outlives the close for as long as the background flush has output for it.
#pragma once

#include "channel/kobChannel.h"

// The last steps of a close and of a half-close, once the output is gone. They get and return 0 or an error number.
int CloseDevice(Kob_Interp* interp, ChannelState& state, int flushError);
int CloseDirection(Kob_Interp* interp, ChannelState& state, int direction, int flushError);

// The refusals that closing by name has in common with closing by handle.
Failure FailRecursiveClose(Kob_Interp* interp);
Failure FailSideNotOpen(Kob_Interp* interp, int direction);

// At exit: flushes and closes every channel. One that an interpreter still holds stays behind, defunct. A nonblocking
// channel's output is waited for only when `waitForOutput` says so; otherwise what it cannot take at once is dropped.
void KobFinalizeIOSubsystem(bool waitForOutput);

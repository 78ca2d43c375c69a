// Positions. The driver is ahead of the script by the buffered input, and behind it by the buffered output.
#pragma once

#include "channel/kobChannel.h"

// Before writing: moves the driver back over the buffered input and drops that, if the device can seek.
void GiveBackInput(ChannelState& state);

// One layer's seek procedure, or -1 with KOB_EINVAL when it has none.
Kob_WideInt SeekLayer(Channel* layer, Kob_WideInt offset, int origin, int* error);

inline bool OnlyAsksForPosition(Kob_WideInt offset, int origin) { return offset == 0 && origin == KOB_SEEK_CURRENT; }

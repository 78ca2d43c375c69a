// How scripts find channels: each interpreter's table of names, the standard channels, and values that remember one.
#pragma once

#include "channel/kobChannel.h"

// The bottom layer of the channel that a value names, which the value then remembers; null, with a message, for none.
Channel* GetChannel(Kob_Interp* interp, Kob_Obj* name);

// Makes a new channel the first standard channel that has been closed, if there is one.
void FillClosedStdChannel(Channel* channel);

// Drops the count that a standard channel holds on itself, when that is the only one left.
void LetGoOfStdChannel(ChannelState& state);

// Where a layer that is going away is a standard channel, the one below it takes over.
void ForgetStdLayer(Channel* layer);

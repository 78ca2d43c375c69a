// What a transformation layer asks of the channel below it, and the input that it has transformed but not delivered.
//
// A layer calls the driver of the one below directly: the generic procedures would start again at the top.
#pragma once

#include "channel/kobChannel.h"

// The driver's options of the layer below. Without any, only the listing of all options succeeds.
int SetOptionBelow(Channel* below, Kob_Interp* interp, const char* option, const char* value);
int GetOptionBelow(Channel* below, Kob_Interp* interp, const char* option, Kob_DString* ds);

void WatchBelow(Channel* below, int mask);

// Moves as much of the buffered bytes into the room as fits, and returns how many that was. The room shrinks by it.
Kob_Size DeliverBuffered(ChannelBuffer& buffered, std::span<char>& room);

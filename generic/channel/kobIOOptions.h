// The options that every channel has, and the blocking mode.
#pragma once

#include "channel/kobChannel.h"

// Tells the drivers, from the top down, and leaves the flags alone. False, with errno, when one refuses.
bool SetDriverBlockMode(ChannelState& state, int mode);

// Tells the drivers and records the mode. Blocking ends a background flush.
int SwitchBlockMode(Kob_Interp* interp, ChannelState& state, int mode);

// Whether `name` is the option or an abbreviation of it of at least that length.
inline bool IsOption(std::string_view name, std::string_view option, size_t shortest = 2) {
    return name.size() >= shortest && option.starts_with(name);
}

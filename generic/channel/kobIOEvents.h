// Channel events: what the driver is told to watch, and who hears of it.
#pragma once

#include "channel/kobChannel.h"

// Tells the driver what to report, and has a timer report the input that is buffered already. It keeps errno.
void ApplyInterest(ChannelState& state);

// Whether the driver may have to be told anything, which can run a script.
inline bool HasInterest(const ChannelState& state) {
    return state.interestMask || state.watchedMask || state.has(BG_FLUSH_SCHEDULED);
}

// Ends every operation that may change what the channel waits for. Most channels wait for nothing.
inline void UpdateInterest(ChannelState& state) {
    if (HasInterest(state)) ApplyInterest(state);
}

void CancelInputTimer(ChannelState& state);

// An interpreter's fileevent script for one direction. Null is none.
Kob_Obj* GetEventScript(ChannelState& state, Kob_Interp* interp, int direction);
void SetEventScript(ChannelState& state, Kob_Interp* interp, int direction, Kob_Obj* script);
void DeleteEventScripts(ChannelState& state, Kob_Interp* interp);

// The channel handler of an EventScriptRecord.
void KobChannelEventScriptInvoker(void* record, int mask);

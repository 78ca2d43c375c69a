// Output: through the encoding and the translation into buffers, and from there to the driver.
//
// The caller holds the channel and has checked it.
#pragma once

#include "channel/kobChannel.h"

// These return the number of bytes produced, or -1 and set errno. Bytes skip the encoding but not the translation.
Kob_Size WriteText(ChannelState& state, std::string_view text);
Kob_Size WriteValue(ChannelState& state, Kob_Obj* value);
// The value and a newline: the same bytes, and the same calls of the driver, as writing the two in turn.
Kob_Size WriteLine(ChannelState& state, Kob_Obj* value);

// Writes what a stateful encoding needs to end its text, if it has begun one. False, with errno, on failure.
bool FinishOutputEncoding(ChannelState& state);

enum class FlushMode { Foreground, Background };

// Gives the driver as much as it takes, leaving the rest to the event loop, and completes a close that was waiting for
// that. Returns 0 or an error number; with an interpreter, a failure leaves a message.
int FlushChannel(Kob_Interp* interp, ChannelState& state, FlushMode mode = FlushMode::Foreground);

inline bool HasOutput(const ChannelState& state) { return !state.curOut.empty() || !state.outQueue.empty(); }
inline int64_t OutputByteCount(const ChannelState& state) { return state.curOut.size() + state.outQueue.byteCount(); }
void DiscardOutput(ChannelState& state);

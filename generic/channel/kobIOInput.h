// Input: raw bytes from the driver, which are converted only when they are asked for. Lines are in kobIOLines.h.
//
// The caller holds the channel and has checked it.
#pragma once

#include "channel/kobChannel.h"

// Adds to the buffered input with one call of the driver. Returns 0, or an error number that is also errno.
int GetInput(ChannelState& state);

// Reads `count` characters, or all for -1, into an unshared value. With short reads allowed it does not wait for more
// once the driver has run dry. Returns the number read, or -1 and sets errno; what came before stays in the value.
Kob_Size DoReadChars(ChannelState& state, Kob_Obj* value, Kob_Size count, bool allowShortReads, bool append);

inline void ConsumeInput(ChannelState& state, Kob_Size count) {
    state.input.remove(count);
    state.partialLine.rawLength = 0;
}

// The bytes that any layer has read and the script has not.
int64_t UnreadByteCount(const ChannelState& state);
void DiscardInput(ChannelState& state);

// After a change in how the buffered bytes are to be read.
inline void ReconsiderInput(ChannelState& state) {
    state.flags &= ~CHANNEL_NEED_MORE_DATA;
    state.partialLine.rawLength = 0;
}

// Clears the end-of-file and blocked marks, for another attempt to read; and the sticky one too.
void RearmInput(ChannelState& state);
inline void ForgetEndOfInput(ChannelState& state) {
    RearmInput(state);
    state.flags &= ~CHANNEL_STICKY_EOF;
}

// What the readers of characters and of lines share.

struct Decoded {
    Kob_Size rawLength = 0;
    Kob_Size textLength = 0;
    Kob_Size chars = 0;
    bool malformed = false;  // it stopped at bytes that the profile rejects
    bool full = false;       // it stopped for lack of room
};

inline constexpr Kob_Size kAllChars = -1;

// Converts the buffered input from an offset on, as far as the room and the limit allow. Nothing is consumed.
Decoded DecodeInput(const ChannelState& state, Converter& converter, Kob_Size offset, std::span<char> room,
                    Kob_Size maxChars = kAllChars);

// Settles INPUT_SAW_CR as soon as the next character is there, by dropping it if it is an LF.
void SkipLinefeedAfterCR(ChannelState& state);

void MarkEofCharReached(ChannelState& state);

// Reports CHANNEL_ENCODING_ERROR: clears it, sets errno and returns -1.
Kob_Size FailMalformedInput(ChannelState& state);

// The records of an open channel: a stack of layers, each with its driver, and the state that they share.
//
// Any call of a driver may run a script, which may read, write, restack or close the very same channel. So an
// operation holds the channel, never lets a driver see a buffer that the state still owns, and looks at the state
// afresh after each call.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "channel/kobChannelBuffer.h"
#include "encoding/kobEncoding.h"
#include "values/kobChoice.h"
#include "values/kobOutcome.h"

inline constexpr int kBothDirections = KOB_READABLE | KOB_WRITABLE;
inline constexpr Kob_Size kDefaultChannelBufferSize = 4096;

// What scripts call the directions, and the places that a seek counts from.
inline constexpr auto kDirections = Choices<int>({{"read", KOB_READABLE}, {"write", KOB_WRITABLE}});
inline constexpr auto kSeekOrigins =
    Choices<int>({{"start", KOB_SEEK_START}, {"current", KOB_SEEK_CURRENT}, {"end", KOB_SEEK_END}});

// The flags of a state, beside KOB_READABLE and KOB_WRITABLE.
enum : int {
    CHANNEL_NONBLOCKING = 0x40,
    BG_FLUSH_SCHEDULED = 0x80,        // the event loop is writing the output queue
    CHANNEL_CLOSED = 0x100,           // only the background flush may still write
    CHANNEL_EOF = 0x200,              // until the next attempt to read
    CHANNEL_STICKY_EOF = 0x400,       // the end-of-file character was met, which another attempt does not change
    CHANNEL_BLOCKED = 0x800,          // the last input stopped for lack of data
    INPUT_SAW_CR = 0x1000,            // a CR has ended a line, so an LF that comes next is dropped
    CHANNEL_DEFUNCT = 0x2000,         // its devices were closed at exit, while an interpreter still held it
    CHANNEL_NEED_MORE_DATA = 0x4000,  // the buffered input is of no use until more arrives
    CHANNEL_ENCODING_ERROR = 0x8000,  // the next thing to read is malformed
    CHANNEL_LINEBUFFERED = 0x20000,
    CHANNEL_UNBUFFERED = 0x40000,
    CHANNEL_INCLOSE = 0x80000,       // the close callbacks are running
    CHANNEL_CLOSEDWRITE = 0x200000,  // the write side is closed, or will be once the output is gone
    CHANNEL_WRITING = 0x400000       // the driver has the oldest output, which nothing may overtake
};

inline constexpr int CHANNEL_RAW_ACCESS = 0x10000;  // never stored: see CheckChannel
inline constexpr int kBufferingFlags = CHANNEL_LINEBUFFERED | CHANNEL_UNBUFFERED;

enum Translation { KOB_TRANSLATE_AUTO, KOB_TRANSLATE_CR, KOB_TRANSLATE_LF, KOB_TRANSLATE_CRLF };

struct ChannelState;
struct CopyState;

// Keeps a layer's record, those below it and the state from being freed. It does not keep them open.
void KobChannelRelease(Channel* layer);
using ChannelRef = Ref<Channel, KobChannelRelease>;

struct Channel {
    ChannelState* state;  // owned by the bottom layer
    void* instanceData;
    const Kob_ChannelType* typePtr;  // null once the layer is closed
    ChannelRef downChanPtr;
    Channel* upChanPtr = nullptr;
    ChannelBuffer pushedBack;  // read from this layer before another was stacked on it, and not used then
    int refCount = 0;
};

// Where the conversion of one direction stands.
struct Converter {
    Kob_EncodingState state = 0;
    int flags = KOB_ENCODING_START;  // and the profile

    int profile() const { return flags & KOB_ENCODING_PROFILE_MASK; }
};

// The start of a line whose end has not arrived. Keeping it makes a line cost its length, however many tries it takes.
struct PartialLine {
    Kob_Size rawLength = 0;  // how much of the input it covers; at 0 the other fields mean nothing
    Converter converter;
    ChannelBuffer text;
};

struct CloseCallback {
    Kob_CloseProc* proc;
    void* clientData;

    bool operator==(const CloseCallback&) const = default;
};

struct ChannelHandler {
    Channel* chanPtr;  // only compared
    Kob_ChannelProc* proc;
    void* clientData;
    int mask;
    uint64_t serial;  // rises with each new handler of the channel
};

// A fileevent script.
struct EventScriptRecord {
    Channel* chanPtr;
    Kob_Interp* interp;
    int mask;
    ObjRef script;
};

struct ChannelState {
    std::string channelName;
    int flags = 0;
    int creationMode = 0;
    int refCount = 0;    // the interpreters that hold it
    uint32_t epoch = 0;  // rises whenever a name may stop leading to it
    Channel* topChanPtr = nullptr;
    Channel* bottomChanPtr = nullptr;

    EncodingRef encoding;
    Converter inputConverter;
    Converter outputConverter;
    Translation inputTranslation = KOB_TRANSLATE_AUTO;
    Translation outputTranslation = KOB_TRANSLATE_CRLF;
    char inEofChar = 0;
    Kob_Size bufSize = kDefaultChannelBufferSize;

    // Raw input is kept in one piece, so that no character or line end is ever split. The driver is still asked for
    // one buffer's worth at a time.
    ChannelBuffer input;
    Kob_Size inputShortfall = 0;  // what is missing from the last buffer's worth
    ChannelBuffer spareInBuffer;
    PartialLine partialLine;

    ChannelBuffer curOut;
    BufferQueue outQueue;

    int deferredError = 0;  // met by the background flush, for the next operation to report
    ObjRef deferredMessage;
    ObjRef pendingMessage;  // left by a driver

    std::vector<CloseCallback> closeCallbacks;  // these two oldest first
    std::vector<ChannelHandler> handlers;
    uint64_t lastHandlerSerial = 0;
    std::vector<std::unique_ptr<EventScriptRecord>> eventScripts;
    int interestMask = 0;      // what the handlers wait for
    int watchedMask = 0;       // what the driver was last told to report
    Kob_TimerToken timer = 0;  // stands in for the device while input is buffered

    CopyState* csPtrR = nullptr;  // the copies that read from it and write to it
    CopyState* csPtrW = nullptr;

    ChannelState* nextState = nullptr;  // among all open channels, newest first
    ChannelState* previousState = nullptr;

    bool has(int anyOf) const { return (flags & anyOf) != 0; }
    int mode() const { return flags & kBothDirections; }
    bool isBlocking() const { return !has(CHANNEL_NONBLOCKING); }
};

inline ChannelRef Hold(ChannelState& state) { return ChannelRef(state.bottomChanPtr); }

// Whether the driver may be called.
inline bool IsLive(const Channel* layer) { return layer->typePtr && !layer->state->has(CHANNEL_DEFUNCT); }
inline bool IsLive(const ChannelState& state) { return IsLive(state.topChanPtr); }

// The encoding under which characters are bytes.
inline Kob_Encoding BinaryEncoding() { return KobDefaultEncoding(); }
inline bool HasBinaryEncoding(const ChannelState& state) { return state.encoding == BinaryEncoding(); }
void SetProfile(ChannelState& state, int profile);

inline void* HandleOf(int descriptor) { return reinterpret_cast<void*>(static_cast<intptr_t>(descriptor)); }
inline int DescriptorOf(void* handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle)); }
inline bool WouldBlock(int error) { return error == KOB_EAGAIN || error == KOB_EWOULDBLOCK; }

// How a driver's input, output and seek procedures fail: they store the error number and return -1.
inline int FailWithError(int* error, int number) {
    *error = number;
    return -1;
}

// What every operation asks first: may the channel be used in one of these directions? If not, errno says why. With
// CHANNEL_RAW_ACCESS it may be closing, or busy with a copy.
bool CheckChannelFully(ChannelState& state, int directions);

// The usual answer, that nothing is in the way, costs a few comparisons.
KOB_INLINE bool CheckChannel(ChannelState& state, int directions) {
    bool isClear = !state.deferredError && !state.has(CHANNEL_CLOSED) && (state.mode() & directions) && !state.csPtrR &&
                   !state.csPtrW && IsLive(state);
    if (!isClear) [[unlikely]]
        return CheckChannelFully(state, directions);
    if ((directions & kBothDirections) == KOB_READABLE) state.flags &= ~CHANNEL_NEED_MORE_DATA;
    return true;
}

// The failure of an operation on a channel that is not live.
Failure FailInvalidChannel(Kob_Interp* interp);

// The list of open channels. Entering and leaving it is reported to the driver of every layer.
ChannelState* FirstChannelState();
void SpliceChannel(Channel* channel);
void CutChannel(Channel* channel);
void SendThreadAction(Channel* layer, int action);

// Marks a layer as closed, and frees it unless it is held.
void RetireLayer(Channel* layer);

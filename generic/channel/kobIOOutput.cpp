#include "channel/kobIOOutput.h"

#include <algorithm>
#include <cstring>

#include "base/kobExitHandlers.h"
#include "base/kobUtf.h"
#include "channel/kobIOClose.h"
#include "channel/kobIOErrors.h"
#include "channel/kobIOEvents.h"
#include "channel/kobIOSeek.h"
#include "values/kobByteArray.h"
#include "values/kobStringObj.h"

namespace {

std::string_view NewlineOf(Translation translation) {
    switch (translation) {
        case KOB_TRANSLATE_LF: return "\n";
        case KOB_TRANSLATE_CR: return "\r";
        case KOB_TRANSLATE_CRLF: return "\r\n";
        default: Panic("unknown output translation requested");
    }
}

enum class Source { Text, Bytes };

// One write. Each step returns false once the write cannot go on.
class Writer {
public:
    Writer(ChannelState& state, Source source) : state_(state), source_(source) {}

    Kob_Size Write(std::string_view data) { return Finish(Begin(!data.empty()) && PutAll(data)); }

    // Data and the newline after it as one write, where the driver cannot tell: with the buffering full, neither
    // write would have flushed but when a buffer filled up. The newline is text, whatever the data was.
    Kob_Size WriteLine(std::string_view data) {
        bool complete = Begin(true) && PutAll(data);
        source_ = Source::Text;
        return Finish(complete && PutNewline());
    }

    Kob_Size EndText() { return Finish(Convert("", KOB_ENCODING_END)); }

private:
    bool Begin(bool hasData) {
        if (hasData && !state_.input.empty()) GiveBackInput(state_);
        if (IsLive(state_)) return true;
        error_ = KOB_EINVAL;
        return false;
    }

    bool PutAll(std::string_view data) {
        bool linesMatter = state_.outputTranslation != KOB_TRANSLATE_LF || state_.has(CHANNEL_LINEBUFFERED);
        return linesMatter ? PutLines(data) : Put(data);
    }

    // As PutAll("\n"), which for the usual translation and encoding is a byte at the insert point.
    bool PutNewline() {
        bool isOneByte = state_.outputTranslation == KOB_TRANSLATE_LF && !state_.has(CHANNEL_LINEBUFFERED) &&
                         state_.encoding->keepsAscii;
        ChannelBuffer& buffer = CurrentBuffer();
        if (!isOneByte || buffer.room() == 0) return PutAll("\n");
        state_.outputConverter.flags &= ~KOB_ENCODING_START;
        *buffer.insertPoint() = '\n';
        return Add(1);
    }

    bool PutLines(std::string_view data) {
        for (size_t end; (end = data.find('\n')) != data.npos; data.remove_prefix(end + 1)) {
            if (!Put(data.substr(0, end)) || !Put(NewlineOf(state_.outputTranslation))) return false;
            lineEndBuffered_ = !state_.curOut.empty();
        }
        return Put(data);
    }

    bool Put(std::string_view data) {
        if (data.empty()) return true;
        if (source_ == Source::Bytes) return Copy(data);
        if (!state_.encoding->keepsAscii || !IsAscii(data)) return Convert(data, 0);
        state_.outputConverter.flags &= ~KOB_ENCODING_START;
        return Copy(data);
    }

    bool Copy(std::string_view bytes) {
        while (!bytes.empty()) {
            ChannelBuffer& buffer = CurrentBuffer();
            size_t count = bytes.copy(buffer.insertPoint(), buffer.room());
            bytes.remove_prefix(count);
            if (!Add(static_cast<Kob_Size>(count))) return false;
        }
        return true;
    }

    // Converts straight into the buffer. What lands in its padding is carried over to the next one.
    bool Convert(std::string_view text, int extraFlags) {
        do {
            ChannelBuffer& buffer = CurrentBuffer();
            Converter& converter = state_.outputConverter;
            int read = 0;
            int wrote = 0;
            int status = Kob_UtfToExternal(nullptr, state_.encoding, text.data(), SizeOf(text),
                                           converter.flags | extraFlags, &converter.state, buffer.insertPoint(),
                                           buffer.room() + BUFFER_PADDING, &read, &wrote, nullptr);
            converter.flags &= ~KOB_ENCODING_START;
            text.remove_prefix(read);
            malformed_ = status == KOB_CONVERT_SYNTAX || status == KOB_CONVERT_UNKNOWN ||
                         (status != KOB_OK && read == 0 && wrote == 0);

            char carried[BUFFER_PADDING];
            Kob_Size fitting = std::min(wrote, buffer.room());
            char* carriedEnd = std::copy_n(buffer.insertPoint() + fitting, wrote - fitting, carried);
            if (!Add(fitting) || !Copy({carried, carriedEnd}) || malformed_) return false;
        } while (!text.empty());
        return true;
    }

    ChannelBuffer& CurrentBuffer() {
        if (state_.curOut.empty() && state_.curOut.capacity() != state_.bufSize) [[unlikely]]
            state_.curOut = ChannelBuffer(state_.bufSize);
        return state_.curOut;
    }

    bool Add(Kob_Size count) {
        state_.curOut.add(count);
        produced_ += count;
        return state_.curOut.room() > 0 || Flush();
    }

    bool Flush() {
        lineEndBuffered_ = false;
        error_ = FlushChannel(nullptr, state_);
        if (!error_ && !IsLive(state_)) error_ = KOB_EINVAL;
        return !error_;
    }

    Kob_Size Finish(bool complete) {
        bool due = state_.has(CHANNEL_UNBUFFERED) || (state_.has(CHANNEL_LINEBUFFERED) && lineEndBuffered_);
        if (!error_ && due && produced_ > 0 && !state_.curOut.empty()) Flush();
        if (error_) return FailWithErrno(error_);
        UpdateInterest(state_);
        if (!complete) return FailWithErrno(KOB_EILSEQ);
        return static_cast<Kob_Size>(std::min<int64_t>(produced_, KOB_SIZE_MAX));
    }

    ChannelState& state_;
    Source source_;
    int64_t produced_ = 0;
    int error_ = 0;
    bool malformed_ = false;
    bool lineEndBuffered_ = false;
};

constexpr uint64_t kEveryByte = 0x0101010101010101;

// A high bit in each byte that is no ASCII, or that is a newline where those matter.
template <bool newlinesMatter>
KOB_INLINE uint64_t UnusualBytes(uint64_t word) {
    if constexpr (!newlinesMatter) return word;
    uint64_t newlines = word ^ (kEveryByte * '\n');  // a zero byte for each newline
    return word | ((newlines - kEveryByte) & ~newlines);
}

// Copies text into room that holds it, and answers whether the text was plain: ASCII, and free of newlines where
// those matter. The room may be written to either way. Checking and copying take one pass, a word at a time.
template <bool newlinesMatter>
KOB_INLINE bool CopyIfPlain(char* out, std::string_view text) {
    uint64_t unusual = 0;
    uint64_t word;
    size_t size = text.size();
    if (size < sizeof word) {
        for (size_t at = 0; at < size; at++) {
            unusual |= UnusualBytes<newlinesMatter>(static_cast<unsigned char>(out[at] = text[at]));
        }
        return !(unusual & (kEveryByte * 0x80));
    }
    for (size_t at = 0;; at += sizeof word) {
        at = std::min(at, size - sizeof word);  // the last word may overlap the one before
        memcpy(&word, text.data() + at, sizeof word);
        memcpy(out + at, &word, sizeof word);
        unusual |= UnusualBytes<newlinesMatter>(word);
        if (at == size - sizeof word) return !(unusual & (kEveryByte * 0x80));
    }
}

// The usual write of a buffered channel: text that its encoding keeps as it is, with no newline to translate or to
// flush for, and the line end if it ends a line, go into room in the current buffer and leave room behind them, so
// that no buffer fills. A line-buffered channel must wait for nothing, which would have heard of the text and its
// line end in turn; the caller ends the line. Answers the bytes added, or 0, having added nothing, for any other write.
template <bool endsLine>
KOB_INLINE Kob_Size AppendPlainText(ChannelState& state, std::string_view text) {
    ChannelBuffer& buffer = state.curOut;
    int buffering = state.flags & kBufferingFlags;
    if (buffering && (buffering != CHANNEL_LINEBUFFERED || HasInterest(state))) return 0;
    std::string_view newline = endsLine ? NewlineOf(state.outputTranslation) : "";
    bool isCurrent = !buffer.empty() || buffer.capacity() == state.bufSize;
    bool isPlain = state.encoding->keepsAscii && state.input.empty() && IsLive(state) && isCurrent &&
                   text.size() + newline.size() < static_cast<size_t>(buffer.room());
    if (!isPlain) return 0;
    bool newlinesMatter = buffering || state.outputTranslation != KOB_TRANSLATE_LF;
    char* out = buffer.insertPoint();
    if (!(newlinesMatter ? CopyIfPlain<true>(out, text) : CopyIfPlain<false>(out, text))) return 0;
    if constexpr (endsLine) {
        out[text.size()] = newline[0];
        if (newline.size() == 2) out[text.size() + 1] = newline[1];
    }
    Kob_Size added = SizeOf(text) + SizeOf(newline);
    if (!endsLine && added == 0) return 0;
    buffer.add(added);
    state.outputConverter.flags &= ~KOB_ENCODING_START;
    return added;
}

// What ends a write that has added a line to a line-buffered channel: the driver gets it.
KOB_NOINLINE Kob_Size FlushAddedLine(ChannelState& state, Kob_Size added) {
    int error = FlushChannel(nullptr, state);
    if (!error && !IsLive(state)) error = KOB_EINVAL;
    if (error) return FailWithErrno(error);
    UpdateInterest(state);
    return added;
}

// A line by the writer's full road, where the text is not plain or the channel is unbuffered.
KOB_NOINLINE Kob_Size WriteLineFully(ChannelState& state, Kob_Obj* value) {
    if (state.has(kBufferingFlags)) return WriteValue(state, value) < 0 ? -1 : WriteText(state, "\n");
    if (!KobIsByteArray(value) || !HasBinaryEncoding(state))
        return Writer(state, Source::Text).WriteLine(BriefText(value));
    ByteView bytes(Rep<ByteArray>(value));
    return Writer(state, Source::Bytes).WriteLine(bytes.chars());
}

// Behind a background flush a partly filled buffer stays where it is, to be filled further.
void QueueCurrentBuffer(ChannelState& state) {
    if (state.curOut.empty()) return;
    bool mayFill = state.has(BG_FLUSH_SCHEDULED) && !state.isBlocking() && state.curOut.room() > 0;
    if (!mayFill || state.outQueue.empty()) state.outQueue.pushBack(std::move(state.curOut));
}

// Gives the oldest buffer to the driver. Returns 0 or an error number.
int WriteOldestBuffer(ChannelState& state) {
    ChannelBuffer buffer = state.outQueue.popFront();
    Channel* top = state.topChanPtr;
    int error = 0;
    state.flags |= CHANNEL_WRITING;
    int written = top->typePtr->outputProc(top->instanceData, buffer.view().data(), buffer.size(), &error);
    state.flags &= ~CHANNEL_WRITING;
    if (!IsLive(state)) return KOB_EINVAL;

    buffer.remove(std::clamp(written, 0, buffer.size()));
    if (!buffer.empty()) {
        state.outQueue.pushFront(std::move(buffer));
    } else if (state.curOut.capacity() == 0) {
        state.curOut = std::move(buffer);
    }
    return written >= 0 ? 0 : error ? error : KOB_EIO;
}

void ScheduleBackgroundFlush(ChannelState& state) {
    if (state.has(BG_FLUSH_SCHEDULED) || KobInExit() || KobInThreadExit()) return;
    state.flags |= BG_FLUSH_SCHEDULED;
    UpdateInterest(state);
}

// Only the first error of a background flush is kept.
void DeferError(ChannelState& state, int error) {
    ObjRef message = std::move(state.pendingMessage);
    if (state.deferredError) return;
    state.deferredError = error;
    state.deferredMessage = std::move(message);
}

void ReportWriteError(Kob_Interp* interp, ChannelState& state, int error) {
    if (interp && !KobChanCaughtErrorBypass(interp, state.bottomChanPtr)) FailWithErrorText(interp, error);
    Kob_SetErrno(error);
}

struct Drained {
    int error = 0;
    bool wroteSome = false;
};

Drained DrainQueue(Kob_Interp* interp, ChannelState& state, FlushMode mode) {
    Drained drained;
    while (!state.outQueue.empty()) {
        int error = WriteOldestBuffer(state);
        drained.wroteSome |= !error;
        if (!error || error == KOB_EINTR) continue;
        if (WouldBlock(error)) {
            ScheduleBackgroundFlush(state);
            break;
        }
        DiscardOutput(state);
        if (mode == FlushMode::Background) {
            DeferError(state, error);
        } else {
            ReportWriteError(interp, state, error);
        }
        drained.error = error;
    }
    return drained;
}

template <class Operation>
Kob_Size WriteChecked(Channel* channel, Operation write) {
    ChannelRef held(channel);
    return CheckChannel(*channel->state, KOB_WRITABLE) ? write(*channel->state) : -1;
}

}  // namespace

Kob_Size WriteText(ChannelState& state, std::string_view text) { return Writer(state, Source::Text).Write(text); }

Kob_Size WriteValue(ChannelState& state, Kob_Obj* value) {
    if (KobIsByteArray(value) && HasBinaryEncoding(state)) {
        ByteView bytes(Rep<ByteArray>(value));
        return Writer(state, Source::Bytes).Write(bytes.chars());
    }
    BriefText text(value);
    if (Kob_Size added = AppendPlainText<false>(state, text)) {
        UpdateInterest(state);
        return added;
    }
    return WriteText(state, text);
}

Kob_Size WriteLine(ChannelState& state, Kob_Obj* value) {
    if (KobIsByteArray(value) && HasBinaryEncoding(state)) return WriteLineFully(state, value);
    BriefText text(value);
    if (Kob_Size added = AppendPlainText<true>(state, text)) {
        if (state.has(CHANNEL_LINEBUFFERED)) return FlushAddedLine(state, added);
        UpdateInterest(state);
        return added;
    }
    return WriteLineFully(state, value);
}

bool FinishOutputEncoding(ChannelState& state) {
    if (HasBinaryEncoding(state) || (state.outputConverter.flags & KOB_ENCODING_START)) return true;
    bool finished = CheckChannel(state, KOB_WRITABLE) && Writer(state, Source::Text).EndText() >= 0;
    state.outputConverter.flags |= KOB_ENCODING_START;
    return finished;
}

void DiscardOutput(ChannelState& state) {
    state.outQueue = {};
    state.curOut = {};
}

int FlushChannel(Kob_Interp* interp, ChannelState& state, FlushMode mode) {
    if (!IsLive(state)) {
        FailInvalidChannel(interp);
        return KOB_EINVAL;
    }
    QueueCurrentBuffer(state);
    if (state.has(CHANNEL_WRITING) || (state.has(BG_FLUSH_SCHEDULED) && mode == FlushMode::Foreground)) return 0;

    auto [error, wroteSome] = DrainQueue(interp, state, mode);
    if (state.has(BG_FLUSH_SCHEDULED)) {
        // The flush ends with the next writable event, which tells that the device has taken what it was given.
        if (wroteSome) return error;
        if (state.outQueue.empty()) {
            state.flags &= ~BG_FLUSH_SCHEDULED;
            UpdateInterest(state);
        }
    }
    if (HasOutput(state) || !IsLive(state)) return error;
    if (state.has(CHANNEL_CLOSED) && state.refCount <= 0) return CloseDevice(interp, state, error);
    if (state.has(CHANNEL_CLOSEDWRITE) && state.has(KOB_WRITABLE)) {
        return CloseDirection(interp, state, KOB_WRITABLE, error);
    }
    return error;
}

Kob_Size Kob_WriteChars(Kob_Channel channel, const char* text, Kob_Size length) {
    return WriteChecked(channel, [&](ChannelState& state) { return WriteText(state, TextView(text, length)); });
}

Kob_Size Kob_WriteObj(Kob_Channel channel, Kob_Obj* text) {
    return WriteChecked(channel, [&](ChannelState& state) { return WriteValue(state, text); });
}

Kob_Size Kob_Write(Kob_Channel channel, const char* bytes, Kob_Size length) {
    std::string_view data = TextView(bytes, length);
    auto write = [&](ChannelState& state) { return Writer(state, Source::Bytes).Write(data); };
    return WriteChecked(channel, write) < 0 ? -1 : SizeOf(data);
}

Kob_Size Kob_WriteRaw(Kob_Channel channel, const char* bytes, Kob_Size length) {
    if (!CheckChannel(*channel->state, KOB_WRITABLE | CHANNEL_RAW_ACCESS)) return -1;
    if (!IsLive(channel)) return FailWithErrno(KOB_EINVAL);
    std::string_view data = TextView(bytes, length);
    int error = 0;
    int written = channel->typePtr->outputProc(channel->instanceData, data.data(), SizeOf(data), &error);
    return written < 0 ? FailWithErrno(error) : written;
}

int Kob_Flush(Kob_Channel channel) {
    ChannelRef held(channel);
    ChannelState& state = *channel->state;
    return CheckChannel(state, KOB_WRITABLE) && FlushChannel(nullptr, state) == 0 ? KOB_OK : KOB_ERROR;
}

int Kob_OutputBuffered(Kob_Channel channel) {
    return static_cast<int>(std::min<int64_t>(OutputByteCount(*channel->state), KOB_SIZE_MAX));
}

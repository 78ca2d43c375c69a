/*
 * Brings bytes from a driver into the channel's input buffer and turns them into characters or
 * translated bytes for the caller. The read functions go through Read and Gather, which lets a
 * Reader take pieces off the buffer and calls GetInput when it has no more to give. GetInput
 * serves pushed-back bytes before it asks the driver through ChanRead. The channel's flags carry
 * the outcome between these steps: end of input, a short read, malformed input, or a CR whose LF
 * may still follow. Read ends with UpdateInterest, since what stays in the buffer decides how the
 * next event is raised.
 */
#include "channel/kobIOInput.h"

#include <algorithm>
#include <cstring>

#include "channel/kobIOEvents.h"
#include "channel/kobIOOutput.h"
#include "values/kobByteArray.h"
#include "values/kobPosixError.h"
#include "values/kobStringObj.h"

namespace {

// The only caller of a driver's inputProc. The marks that it leaves are those of this layer, whatever the layers below
// have met meanwhile.
Kob_Size ChanRead(Channel* layer, char* buffer, Kob_Size count) {
    KOB_ASSERT(count > 0);
    if (!IsLive(layer)) return FailWithErrno(KOB_EINVAL);
    ChannelState& state = *layer->state;
    int error = 0;
    int got = layer->typePtr->inputProc(layer->instanceData, buffer, count, &error);
    // Cleared only after the call, because the driver may have run code that set marks on the same
    // state.
    state.flags &= ~(CHANNEL_EOF | CHANNEL_BLOCKED);
    // The driver may have closed the channel while it was reading.
    if (!IsLive(state)) return FailWithErrno(KOB_EINVAL);
    // A driver that fails without giving an error number is reported as KOB_EIO.
    if (got < 0 && !WouldBlock(error)) return FailWithErrno(error ? error : KOB_EIO);
    // Of 4096 bytes asked for, 4096 leave no mark, 100 set CHANNEL_BLOCKED, and 0 set CHANNEL_EOF.
    // A driver that would block sets CHANNEL_BLOCKED too, and fails with KOB_EAGAIN.
    if (got < count) state.flags |= got == 0 ? CHANNEL_EOF : CHANNEL_BLOCKED;
    return got < 0 ? FailWithErrno(KOB_EAGAIN) : got;
}

// Leaves the buffer empty, and copies nothing when it can take the place of the input. Returns 0 or an error number.
int MoveToInput(ChannelState& state, ChannelBuffer& buffer) {
    if (state.input.empty()) {
        std::swap(state.input, buffer);
        return 0;
    }
    bool fits = state.input.append(buffer.view());
    buffer.clear();
    return fits ? 0 : KOB_ENOMEM;
}

int ReadFromDriver(ChannelState& state) {
    // On a device with one position for both directions, what was written has to get there first.
    if (state.topChanPtr->typePtr->wideSeekProc && HasOutput(state)) {
        if (int error = FlushChannel(nullptr, state)) return error;
    }
    // While the buffer still holds bytes, only the rest of the last short read is asked for. With
    // a bufSize of 4096, a read that brought 1000 is followed by one for 3096, or for 4096 if the
    // buffer has been emptied.
    Kob_Size wanted = state.input.empty() || state.inputShortfall == 0 ? state.bufSize : state.inputShortfall;
    ChannelBuffer buffer = std::move(state.spareInBuffer);
    if (buffer.capacity() < wanted) buffer = ChannelBuffer(state.bufSize);

    // The temporary reference keeps the top layer alive if the driver unstacks or closes it during
    // the call.
    Kob_Size got = ChanRead(ChannelRef(state.topChanPtr), buffer.insertPoint(), wanted);
    int error = got < 0 ? Kob_GetErrno() : 0;
    if (got > 0) {
        buffer.add(got);
        state.inputShortfall = wanted - got;
        error = MoveToInput(state, buffer);
    }
    // One that a long line has blown up is not worth keeping.
    if (buffer.capacity() <= 4 * state.bufSize) state.spareInBuffer = std::move(buffer);
    return error;
}

// Turns the line ends of a text into LF, in place, and returns its new length. A CR at its end stands alone.
size_t ApplyInputTranslation(Translation translation, char* text, size_t length) {
    if (translation == KOB_TRANSLATE_LF) return length;
    char* end = text + length;
    // The text never grows, so the write position cannot overtake the read position. "a\r\nb\r"
    // becomes "a\nb\n" under auto, "a\n\nb\n" under cr, and "a\nb\r" under crlf.
    char* out = text;
    for (char* in = text; in < end;) {
        char* cr = static_cast<char*>(memchr(in, '\r', end - in));
        size_t run = (cr ? cr : end) - in;
        if (out != in) memmove(out, in, run);
        out += run;
        if (!cr) break;
        bool isPair = translation != KOB_TRANSLATE_CR && cr + 1 < end && cr[1] == '\n';
        *out++ = isPair || translation != KOB_TRANSLATE_CRLF ? '\n' : '\r';
        in = cr + (isPair ? 2 : 1);
    }
    return out - text;
}

enum class Unit { Characters, Bytes };

// Takes translated input off the buffer, a window at a time.
class Reader {
public:
    struct Piece {
        std::string_view data;  // lasts until the next step
        Kob_Size count = 0;     // in the reader's unit
    };

    Reader(ChannelState& state, Unit unit) : state_(state), unit_(unit) {}

    // At most `limit` units. None means that the buffered input has no more to give.
    Piece Take(Kob_Size limit) {
        // An LF that completes the CR of an earlier piece has to go before anything is decoded.
        SkipLinefeed();
        Decoded decoded = Decode(limit);
        std::string_view text(window_, decoded.textLength);

        size_t eofChar = state_.inEofChar ? text.find(state_.inEofChar) : text.npos;
        if (eofChar != text.npos) {
            // Only the text before the end character is delivered, and the character itself stays
            // in the buffer. The marks are set after Deliver, which may have set INPUT_SAW_CR for
            // a CR in front of it.
            Piece piece = Deliver(DecodeAgain(text.substr(0, eofChar)));
            MarkEofCharReached(state_);
            return piece;
        }
        // A CR at the end of the window could be half of a line end. "ab\r" gives "ab" now, and
        // the CR is left for the next call to settle.
        if (state_.inputTranslation == KOB_TRANSLATE_CRLF && text.ends_with('\r')) {
            return text.size() > 1 ? Deliver(DecodeAgain(text.substr(0, text.size() - 1))) : TakeLeadingCR();
        }
        // If the limit was reached, the fault lies behind what was asked for, and the read that
        // gets there will report it.
        if (decoded.malformed && decoded.chars != limit) state_.flags |= CHANNEL_ENCODING_ERROR;
        return Deliver(decoded);
    }

private:
    void SkipLinefeed() {
        // With an empty buffer the mark stays, to be settled when the next input arrives.
        if (!state_.has(INPUT_SAW_CR) || state_.input.empty()) return;
        if (unit_ == Unit::Characters) return SkipLinefeedAfterCR(state_);
        if (state_.input.view().front() == '\n') ConsumeInput(state_, 1);
        state_.flags &= ~INPUT_SAW_CR;
    }

    // Decodes into the window with a copy of the converter and consumes nothing, so that it can be
    // repeated with another limit. Only Deliver makes the result final.
    Decoded Decode(Kob_Size limit) {
        converter_ = state_.inputConverter;
        if (unit_ == Unit::Characters) return DecodeInput(state_, converter_, 0, window_, limit);
        size_t most = limit == kAllChars ? sizeof window_ : std::min<size_t>(limit, sizeof window_);
        auto count = static_cast<Kob_Size>(state_.input.view().copy(window_, most));
        return {count, count, count};
    }

    // Finds out how many raw bytes a part at the start of the window has taken.
    Decoded DecodeAgain(std::string_view part) {
        // The argument is worked out before Decode overwrites the window that the part points
        // into.
        return Decode(unit_ == Unit::Bytes ? SizeOf(part) : Kob_NumUtfChars(part.data(), SizeOf(part)));
    }

    // Under crlf only the next character tells what a CR is.
    Piece TakeLeadingCR() {
        Decoded two = Decode(2);
        // The pair becomes one LF and counts as one character. If LF is the end character, it must
        // not disappear into a pair, so the CR is delivered alone.
        if (two.chars == 2 && window_[1] == '\n' && state_.inEofChar != '\n') return Deliver(two);
        // The CR stands alone if another character follows or none can be decoded any more.
        if (two.chars == 2 || two.malformed || state_.has(CHANNEL_EOF)) return Deliver(Decode(1));
        // An empty piece makes Gather fetch more input before this is decided.
        return {};
    }

    Piece Deliver(const Decoded& decoded) {
        if (decoded.rawLength > 0 || decoded.textLength > 0) state_.inputConverter = converter_;
        ConsumeInput(state_, decoded.rawLength);
        if (decoded.textLength == 0) return {};
        if (state_.inputTranslation == KOB_TRANSLATE_AUTO && window_[decoded.textLength - 1] == '\r') {
            // An LF that is already here goes with the CR at once, so that the position is past the line end.
            state_.flags |= INPUT_SAW_CR;
            SkipLinefeed();
        }
        size_t length = ApplyInputTranslation(state_.inputTranslation, window_, decoded.textLength);
        // Line ends shrink by one byte for each character dropped, so the loss in bytes is also
        // the loss in characters. "a\r\nb" has 4 of each and becomes "a\nb", which gives 4 - (4 -
        // 3) = 3.
        return {{window_, length}, decoded.chars - (decoded.textLength - static_cast<Kob_Size>(length))};
    }

    ChannelState& state_;
    Unit unit_;
    Converter converter_;  // as it stands after what is in the window
    char window_[kDefaultChannelBufferSize + BUFFER_PADDING];
};

// Hands `count` units, or all, to `keep`, which returns false when it has no room for them.
template <class Keep>
Kob_Size Gather(ChannelState& state, Unit unit, Kob_Size count, bool allowShortReads, Keep keep) {
    Reader reader(state, unit);
    Kob_Size total = 0;
    while (total != count && !state.has(CHANNEL_STICKY_EOF | CHANNEL_ENCODING_ERROR)) {
        Reader::Piece piece = reader.Take(count == kAllChars ? kAllChars : count - total);
        if (piece.count > 0) {
            // The piece has left the input by now, but the caller's value does not contain it.
            if (!keep(piece.data)) return FailWithErrno(KOB_ENOMEM);
            total += piece.count;
            continue;
        }
        if (state.has(CHANNEL_EOF | CHANNEL_ENCODING_ERROR)) break;
        // A short read ends the loop only for a non-blocking channel or a caller that accepts
        // fewer. Otherwise the driver is asked again until the count is reached or the input ends.
        bool hasRunDry = state.has(CHANNEL_BLOCKED) && (allowShortReads || !state.isBlocking());
        if (!hasRunDry && GetInput(state) == 0) continue;
        // A real failure, with errno set by GetInput. Pieces handed over earlier stay with the
        // caller.
        if (!state.has(CHANNEL_BLOCKED)) return -1;
        // What is left is an incomplete character or an undecided CR. The mark keeps
        // HasInputToReport from raising events for it before more arrives.
        if (!state.input.empty()) state.flags |= CHANNEL_NEED_MORE_DATA;
        break;
    }
    // The caller got all it asked for, so a short driver read on the way does not count as
    // blocked.
    if (total == count) state.flags &= ~CHANNEL_BLOCKED;
    return total;
}

template <class Keep>
Kob_Size Read(ChannelState& state, Unit unit, Kob_Size count, bool allowShortReads, Keep keep) {
    Kob_Size total = 0;
    if (state.has(CHANNEL_STICKY_EOF)) {
        state.flags |= CHANNEL_EOF;
    } else if (!state.has(CHANNEL_ENCODING_ERROR)) {
        RearmInput(state);
        // Any count below kAllChars is raised to it and means all as well.
        total = Gather(state, unit, std::max(count, kAllChars), allowShortReads, keep);
    }
    // A non-blocking reader gets the characters before the fault first, and the error next time.
    if (state.has(CHANNEL_ENCODING_ERROR) && (total == 0 || state.isBlocking())) total = FailMalformedInput(state);
    UpdateInterest(state);
    return total;
}

bool AppendBytes(Kob_Obj* value, std::string_view bytes) {
    // Subtracting from the limit avoids the overflow that adding the two sizes could cause.
    if (bytes.size() > kMaxByteArrayLength - BytesOf(value).size()) return false;
    KobAppendBytesToByteArray(value, AsBytes(bytes).data(), SizeOf(bytes));
    return true;
}

bool AppendText(Kob_Obj* value, std::string_view text) {
    if (text.size() > kMaxTextLength - Str(value).size()) return false;
    Append(value, text);
    return true;
}

}  // namespace

void RearmInput(ChannelState& state) {
    if (state.has(CHANNEL_EOF)) {
        // Input that goes on after an end, as in a file that has grown, is decoded as a new
        // stretch from the converter's starting state.
        state.inputConverter.flags |= KOB_ENCODING_START;
        state.partialLine.rawLength = 0;
    }
    state.flags &= ~(CHANNEL_EOF | CHANNEL_BLOCKED);
}

int GetInput(ChannelState& state) {
    RearmInput(state);
    ChannelBuffer& pushedBack = state.topChanPtr->pushedBack;
    int error = !IsLive(state)       ? KOB_EINVAL
                : pushedBack.empty() ? ReadFromDriver(state)
                                     : MoveToInput(state, pushedBack);
    if (error) Kob_SetErrno(error);
    return error;
}

int64_t UnreadByteCount(const ChannelState& state) {
    int64_t count = state.input.size();
    // The layers below the top may hold pushed-back bytes too.
    for (Channel* layer = state.topChanPtr; layer; layer = layer->downChanPtr) count += layer->pushedBack.size();
    return count;
}

void DiscardInput(ChannelState& state) {
    state.input.clear();
    state.flags &= ~CHANNEL_ENCODING_ERROR;
    ReconsiderInput(state);
    for (Channel* layer = state.topChanPtr; layer; layer = layer->downChanPtr) layer->pushedBack = {};
}

Decoded DecodeInput(const ChannelState& state, Converter& converter, Kob_Size offset, std::span<char> room,
                    Kob_Size maxChars) {
    std::string_view raw = state.input.view().substr(offset);
    bool atEnd = state.has(CHANNEL_EOF);
    // At the end of input the converter is called even without bytes, so that it can complete what
    // it still holds.
    if (maxChars == 0 || (raw.empty() && !atEnd)) return {};

    int flags = converter.flags | KOB_ENCODING_NO_TERMINATE;
    if (atEnd) flags |= KOB_ENCODING_END;
    if (maxChars != kAllChars) flags |= KOB_ENCODING_CHAR_LIMIT;
    // The field carries the limit in and the number of characters decoded out.
    Decoded decoded{.chars = maxChars};
    int status = Kob_ExternalToUtf(nullptr, state.encoding, raw.data(), SizeOf(raw), flags, &converter.state,
                                   room.data(), SizeOf(room), &decoded.rawLength, &decoded.textLength, &decoded.chars);
    converter.flags &= ~KOB_ENCODING_START;
    decoded.full = status == KOB_CONVERT_NOSPACE;
    // A character cut off at the end of the bytes is malformed only if no more can come. Until
    // then its bytes wait in the buffer.
    decoded.malformed = status != KOB_OK && !decoded.full && (status != KOB_CONVERT_MULTIBYTE || atEnd);
    return decoded;
}

void SkipLinefeedAfterCR(ChannelState& state) {
    char first[BUFFER_PADDING];
    Converter converter = state.inputConverter;
    Decoded decoded = DecodeInput(state, converter, 0, first, 1);
    // Without a whole character the question stays open, and INPUT_SAW_CR remains set.
    if (decoded.chars == 0) return;
    state.flags &= ~INPUT_SAW_CR;
    if (first[0] != '\n') return;
    // The converter's progress is kept only if the LF is consumed. Any other character will be
    // decoded again by the next read.
    state.inputConverter = converter;
    ConsumeInput(state, decoded.rawLength);
}

void MarkEofCharReached(ChannelState& state) {
    // The sticky mark is needed because RearmInput clears CHANNEL_EOF before each read, while the
    // end character still lies in the buffer.
    state.flags |= CHANNEL_EOF | CHANNEL_STICKY_EOF;
    state.flags &= ~(CHANNEL_BLOCKED | INPUT_SAW_CR | CHANNEL_ENCODING_ERROR);
}

Kob_Size FailMalformedInput(ChannelState& state) {
    // The malformed bytes stay in the buffer, so with the mark cleared the next read decodes them
    // again and meets the same fault.
    state.flags &= ~(CHANNEL_ENCODING_ERROR | CHANNEL_EOF | CHANNEL_BLOCKED);
    return FailWithErrno(KOB_EILSEQ);
}

Kob_Size DoReadChars(ChannelState& state, Kob_Obj* value, Kob_Size count, bool allowShortReads, bool append) {
    // Bytes can be appended only to a value that can be read as bytes. Any other value is extended
    // as text, even on a binary channel.
    bool asBytes = HasBinaryEncoding(state) && (!append || Kob_GetBytesFromObj(nullptr, value, nullptr));
    if (asBytes && !append) Kob_SetByteArrayObj(value, nullptr, 0);
    if (!asBytes && !append && !IsEmpty(value)) Kob_SetStringObj(value, "", 0);
    auto keep = [&](std::string_view data) { return asBytes ? AppendBytes(value, data) : AppendText(value, data); };
    return Read(state, asBytes ? Unit::Bytes : Unit::Characters, count, allowShortReads, keep);
}

Kob_Size Kob_ReadChars(Kob_Channel channel, Kob_Obj* text, Kob_Size count, int append) {
    ChannelRef held(channel);
    if (!CheckChannel(*channel->state, KOB_READABLE)) return -1;
    return DoReadChars(*channel->state, text, count, false, append);
}

Kob_Size Kob_Read(Kob_Channel channel, char* buffer, Kob_Size count) {
    ChannelRef held(channel);
    if (!CheckChannel(*channel->state, KOB_READABLE)) return -1;
    // A negative count would mean all and run past the caller's buffer, so it becomes 0.
    return Read(*channel->state, Unit::Bytes, std::max(count, 0), false, [&](std::string_view bytes) {
        buffer += bytes.copy(buffer, bytes.size());
        return true;
    });
}

Kob_Size Kob_ReadRaw(Kob_Channel channel, char* buffer, Kob_Size count) {
    ChannelRef held(channel);
    if (!CheckChannel(*channel->state, KOB_READABLE | CHANNEL_RAW_ACCESS)) return -1;
    // Pushed-back bytes are returned by themselves, even if fewer than asked for, and the driver
    // is not called until they are used up. The decoded side's input buffer is not touched.
    if (channel->pushedBack.empty()) return ChanRead(channel, buffer, count);
    auto copied = static_cast<Kob_Size>(channel->pushedBack.view().copy(buffer, count));
    channel->pushedBack.remove(copied);
    return copied;
}

Kob_Size Kob_Ungets(Kob_Channel channel, const char* bytes, Kob_Size length, int atEnd) {
    ChannelRef held(channel);
    ChannelState& state = *channel->state;
    if (!CheckChannel(state, KOB_READABLE)) return -1;
    std::string_view added = TextView(bytes, length);
    std::string_view present = state.input.view();
    ChannelBuffer joined;
    // The new buffer is built beside the old one, so that a failure leaves the input as it was.
    if (!joined.append(atEnd ? present : added) || !joined.append(atEnd ? added : present)) {
        return FailWithErrno(KOB_ENOMEM);
    }
    state.input = std::move(joined);
    state.inputShortfall = 0;
    // The mark belongs to the input as it was before. Kept, it could swallow an LF at the start of
    // the added bytes.
    state.flags &= ~INPUT_SAW_CR;
    ForgetEndOfInput(state);
    ReconsiderInput(state);
    UpdateInterest(state);
    return SizeOf(added);
}

int Kob_Eof(Kob_Channel channel) {
    // Malformed input still to be reported hides the end, so that a reader does not stop before it
    // has met the error.
    return channel->state->has(CHANNEL_EOF) && !channel->state->has(CHANNEL_ENCODING_ERROR);
}

int Kob_InputBlocked(Kob_Channel channel) { return channel->state->has(CHANNEL_BLOCKED); }

int Kob_InputBuffered(Kob_Channel channel) {
    // Counts the pushed-back bytes of the top layer only, unlike UnreadByteCount.
    return channel->state->input.size() + Kob_ChannelBuffered(channel->state->topChanPtr);
}

int Kob_ChannelBuffered(Kob_Channel channel) { return channel->pushedBack.size(); }

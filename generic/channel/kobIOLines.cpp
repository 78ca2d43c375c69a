// Input is consumed only once a whole line is there, so that the position is always exact and a failed attempt loses
// nothing. Until then the text converted so far waits in the state's PartialLine. The common line, buffered whole and
// in need of no conversion, is cut straight out of the raw bytes.
#include "channel/kobIOLines.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/kobDString.h"
#include "base/kobUtf.h"
#include "channel/kobIOEvents.h"
#include "channel/kobIOInput.h"
#include "channel/kobIOOptions.h"
#include "values/kobByteArray.h"
#include "values/kobStringObj.h"

namespace {

// The offset of the first byte that is a control character up to CR or no ASCII, or the size of the text.
KOB_INLINE size_t FindUnusualByte(std::string_view text, size_t offset) {
    constexpr uint64_t kEveryByte = 0x0101010101010101;
    for (uint64_t word; offset + sizeof word <= text.size(); offset += sizeof word) {
        memcpy(&word, text.data() + offset, sizeof word);
        uint64_t unusual = ((word - kEveryByte * ('\r' + 1)) | word) & (kEveryByte * 0x80);
        if (unusual) return offset + std::countr_zero(unusual) / 8;
    }
    while (offset < text.size() && static_cast<signed char>(text[offset]) > '\r') offset++;
    return offset;
}

// The length of the line end that the text begins with, or 0. A CR is followed by another character.
size_t LineEndLength(Translation translation, const char* text) {
    if (text[0] == '\n') return translation == KOB_TRANSLATE_LF || translation == KOB_TRANSLATE_AUTO;
    if (text[0] != '\r' || translation == KOB_TRANSLATE_LF) return 0;
    if (translation != KOB_TRANSLATE_CR && text[1] == '\n') return 2;
    return translation != KOB_TRANSLATE_CRLF;
}

// Where the encoding is not binary, the bytes are ASCII, and go into the reusable value if there is one.
KOB_INLINE Line TakeRawLine(ChannelState& state, size_t length, size_t endLength, Kob_Obj* reusable = nullptr) {
    std::string_view raw(state.input.view().data(), length);  // the line lies in the buffer
    Kob_Obj* text;
    if (HasBinaryEncoding(state)) {
        text = NewByteArray(raw);
    } else if (reusable) {
        SetSingleByteText(text = reusable, raw);
    } else {
        text = NewSingleByteString(raw);
    }
    ConsumeInput(state, static_cast<Kob_Size>(length + endLength));
    return {ObjRef(text), SizeOf(raw)};
}

// The next line if it is buffered whole and its bytes are its text; else none.
KOB_INLINE Line TakePlainLine(ChannelState& state, Kob_Obj* reusable = nullptr) {
    if (!state.encoding->keepsAscii || state.inEofChar || state.partialLine.rawLength > 0) return {};
    std::string_view raw = state.input.view();
    for (size_t at = 0; (at = FindUnusualByte(raw, at)) < raw.size(); at++) {
        bool needsConversion = static_cast<signed char>(raw[at]) <= 0 && !HasBinaryEncoding(state);
        if (needsConversion || (raw[at] == '\r' && at + 1 == raw.size())) break;
        if (size_t endLength = LineEndLength(state.inputTranslation, &raw[at]))
            return TakeRawLine(state, at, endLength, reusable);
    }
    return {};
}

// Reads more input if that takes no waiting, on a blocking channel by making it non-blocking for the moment.
bool ReadAheadWithoutWaiting(ChannelState& state) {
    if (!state.isBlocking()) return GetInput(state) == 0;
    for (Channel* layer = state.topChanPtr; layer; layer = layer->downChanPtr) {
        if (!layer->typePtr->blockModeProc) return false;
    }
    bool gotMore = SetDriverBlockMode(state, KOB_MODE_NONBLOCKING) && GetInput(state) == 0;
    SetDriverBlockMode(state, KOB_MODE_BLOCKING);
    state.pendingMessage.reset();
    return gotMore;
}

// One attempt to read a line the long way.
class LineReader {
public:
    explicit LineReader(ChannelState& state) : state_(state), partial_(state.partialLine) {}

    Line Read() {
        bool mustFill = state_.input.empty();
        while (!mustFill || Fill()) {
            if (state_.has(INPUT_SAW_CR)) SkipLinefeedAfterCR(state_);
            if (Line line = TakePlainLine(state_); line.text) return line;
            switch (Scan()) {
                case Scanned::Line: return std::move(line_);
                case Scanned::Failure: return {};
                case Scanned::Again: mustFill = false; break;
                case Scanned::All: mustFill = true; break;
            }
        }
        state_.flags |= CHANNEL_NEED_MORE_DATA;
        return {};
    }

private:
    enum class Scanned { Line, Failure, Again, All };

    bool Fill() { return (state_.isBlocking() || !state_.has(CHANNEL_BLOCKED)) && GetInput(state_) == 0; }

    std::string_view text() const { return partial_.text.view(); }

    // Converts the next stretch and looks for the end of the line in it.
    Scanned Scan() {
        if (!ConvertStretch()) {
            Kob_SetErrno(KOB_ENOMEM);
            state_.flags &= ~(CHANNEL_EOF | CHANNEL_BLOCKED);
            return Scanned::Failure;
        }
        size_t limit = std::min(state_.inEofChar ? text().find(state_.inEofChar, start_) : text().npos, text().size());
        for (size_t at = start_ - (start_ > 0); (at = FindUnusualByte(text().substr(0, limit), at)) < limit; at++) {
            bool isUndecided = text()[at] == '\r' && at + 1 == limit && state_.inputTranslation != KOB_TRANSLATE_CR;
            size_t endLength = isUndecided ? 0 : LineEndLength(state_.inputTranslation, &text()[at]);
            if (endLength) return Take(at, endLength);
        }
        return limit < text().size() ? EndAtEofChar(limit) : stretch_.full ? Scanned::Again : EndOfBufferedInput();
    }

    bool ConvertStretch() {
        if (partial_.rawLength == 0) {
            partial_.converter = state_.inputConverter;
            partial_.text.clear();
        }
        Kob_Size room = StretchRoom();
        if (!partial_.text.reserve(room)) return false;
        start_ = text().size();
        converterAtStart_ = partial_.converter;
        stretch_ = DecodeInput(state_, partial_.converter, partial_.rawLength,
                               {partial_.text.insertPoint(), static_cast<size_t>(room)});
        partial_.rawLength += stretch_.rawLength;
        partial_.text.add(stretch_.textLength);
        return true;
    }

    // A guess that ends with the line whenever conversion keeps the length, and otherwise doubles what there is.
    Kob_Size StretchRoom() const {
        constexpr size_t kFirstStretch = 128;
        constexpr size_t kSmallestStretch = size_t{2} * KOB_UTF_MAX;
        std::string_view raw = state_.input.view().substr(partial_.rawLength, std::max(kFirstStretch, text().size()));
        size_t length = std::min(raw.find('\n'), raw.size()) + 1;
        return static_cast<Kob_Size>(std::max(length + KOB_UTF_MAX - 1, kSmallestStretch));
    }

    bool EndsWithAutoCR(size_t length) const {
        return state_.inputTranslation == KOB_TRANSLATE_AUTO && length > 0 && text()[length - 1] == '\r';
    }

    Scanned EndAtEofChar(size_t length) {
        if (EndsWithAutoCR(length)) return TakeEndedByCR(length);
        Scanned outcome = length > 0 ? Take(length, 0) : Scanned::Failure;
        partial_.rawLength = 0;
        MarkEofCharReached(state_);
        return outcome;
    }

    Scanned EndOfBufferedInput() {
        size_t length = text().size();
        if (EndsWithAutoCR(length)) {
            // After a short read there is no more to be had; after a full one an LF may be right behind.
            bool mayLookAhead = state_.inputShortfall == 0 && !stretch_.malformed && !state_.has(CHANNEL_EOF);
            if (!mayLookAhead || lookedInVain_) return TakeEndedByCR(length);
            lookedInVain_ = !ReadAheadWithoutWaiting(state_);
            return IsLive(state_) ? Scanned::Again : Scanned::All;
        }
        if (stretch_.malformed) {
            FailMalformedInput(state_);
            return Scanned::Failure;
        }
        if (!state_.has(CHANNEL_EOF)) return Scanned::All;
        state_.flags &= ~(CHANNEL_BLOCKED | INPUT_SAW_CR);
        if (length > 0) return Take(length, 0);
        ConsumeInput(state_, partial_.rawLength);
        return Scanned::Failure;
    }

    Scanned TakeEndedByCR(size_t length) {
        state_.flags |= INPUT_SAW_CR;
        return Take(length - 1, 1);
    }

    Scanned Take(size_t length, size_t endLength) {
        std::string_view line = text().substr(0, length);
        Kob_Size chars = CountChars(line);
        if (HasBinaryEncoding(state_)) {
            line_ = TakeRawLine(state_, chars, endLength);
        } else {
            line_ = {ObjRef(NewString(line)), chars};
            ConsumeUpTo(length + endLength);
        }
        if (partial_.text.capacity() > 4 * kDefaultChannelBufferSize) partial_.text = {};
        return Scanned::Line;
    }

    // When the last stretch went beyond the line, its start is converted once more to learn the raw bytes that it took.
    void ConsumeUpTo(size_t end) {
        if (end < text().size()) {
            std::string_view used = text().substr(start_, end - start_);
            std::span room(partial_.text.insertPoint() - stretch_.textLength, used.size() + KOB_UTF_MAX);
            partial_.converter = converterAtStart_;
            partial_.rawLength -= stretch_.rawLength;
            partial_.rawLength +=
                DecodeInput(state_, partial_.converter, partial_.rawLength, room, CountChars(used)).rawLength;
        }
        state_.inputConverter = partial_.converter;
        ConsumeInput(state_, partial_.rawLength);
    }

    ChannelState& state_;
    PartialLine& partial_;
    Decoded stretch_;   // the last one converted
    size_t start_ = 0;  // where it begins in the text
    Converter converterAtStart_;
    bool lookedInVain_ = false;
    Line line_;
};

Line NextLine(ChannelState& state, Kob_Obj* reusable) {
    if (state.has(CHANNEL_STICKY_EOF)) {
        state.flags |= CHANNEL_EOF;
        return {};
    }
    Line line = state.has(INPUT_SAW_CR) ? Line() : TakePlainLine(state, reusable);
    if (!line.text) line = LineReader(state).Read();
    if (line.text) state.flags &= ~CHANNEL_BLOCKED;
    return line;
}

}  // namespace

Line ReadLine(ChannelState& state, Kob_Obj* reusable) {
    // A mark left by an earlier read must not make a failure of this one look harmless.
    state.flags &= ~CHANNEL_BLOCKED;
    Line line;
    if (state.has(CHANNEL_ENCODING_ERROR)) {
        FailMalformedInput(state);
    } else if (CheckChannel(state, KOB_READABLE)) {
        line = NextLine(state, reusable);
    }
    UpdateInterest(state);
    return line;
}

Kob_Size Kob_GetsObj(Kob_Channel channel, Kob_Obj* line) {
    ChannelRef held(channel);
    Line next = ReadLine(*channel->state);
    if (next.text) Kob_AppendObjToObj(line, next.text);
    return next.chars;
}

Kob_Size Kob_Gets(Kob_Channel channel, Kob_DString* line) {
    ChannelRef held(channel);
    Line next = ReadLine(*channel->state);
    if (next.text) KobDStringAppendObj(line, next.text);
    return next.chars;
}

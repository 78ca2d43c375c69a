// `binary encode` and `binary decode`: bytes as hexadecimal, base64 and uuencoded text.
#include <algorithm>
#include <array>

#include "base/kobUtf.h"
#include "commands/kobBinaryCmd.h"
#include "compile/commands/kobCompileCommands.h"
#include "interp/kobEnsemble.h"
#include "values/kobByteArray.h"
#include "values/kobChoice.h"
#include "values/kobNumberObj.h"
#include "values/kobNumberText.h"
#include "values/kobStringObj.h"

namespace {

// Each encoder works out the exact size of its output, allocates it once and writes through a bare
// pointer, so the size formula and the writing loop must agree. Base64 and uuencode share
// ForEachSixBits, and their options go through tables of functions that fill a Wrapping. For
// decoding, DecodeCmd reserves an upper bound, lets one of the Decode functions move a Decoder
// over the input, and cuts the result to what was written. Strict decoding refuses characters that
// plain decoding passes over.
constexpr std::string_view kBase64Digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kBase64Pad = '=';

constexpr int kNoDigit = -1;
constexpr auto kBase64Values = [] {
    std::array<int8_t, UINT8_MAX + 1> values{};
    values.fill(kNoDigit);
    for (int8_t value = 0; char digit : kBase64Digits) values[digit] = value++;
    return values;
}();

// Both codes write three bytes as four characters of six bits each.
constexpr int kGroupBytes = 3;
constexpr int kGroupChars = 4;
constexpr int kCharBits = 6;
constexpr int kCharMask = 0x3F;

// Zero is written as a backquote and not as a space. UuValue reads both as 0, since 64 & 0x3F is
// 0.
char UuChar(int value) { return value == 0 ? '`' : static_cast<char>(' ' + value); }
bool IsUuChar(int ch) { return ch >= ' ' && ch <= '`'; }
int UuValue(int ch) { return (ch - ' ') & kCharMask; }

Kob_WideInt DivideRoundingUp(Kob_WideInt dividend, Kob_WideInt divisor) {
    return dividend / divisor + (dividend % divisor != 0);
}

// Hands `put` the bits of the bytes six at a time, the last filled up with zeros.
template <class Put>
void ForEachSixBits(ByteSpan bytes, Put put) {
    uint32_t pending = 0;
    int pendingBits = 0;
    for (unsigned char byte : bytes) {
        // Bits already handed out stay in the upper part, and the mask removes them. The single
        // byte 0x4D gives 0x4D >> 2 = 19, and its two bits left over, 01, become 16 at the end.
        pending = pending << 8 | byte;
        for (pendingBits += 8; pendingBits >= kCharBits; pendingBits -= kCharBits) {
            put(pending >> (pendingBits - kCharBits) & kCharMask);
        }
    }
    if (pendingBits > 0) put(pending << (kCharBits - pendingBits) & kCharMask);
}

char* CharsOf(Kob_Obj* byteArray) { return reinterpret_cast<char*>(BytesOf(byteArray).data()); }

int EncodeHexCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return Usage(interp, 1, objv, "data");
    auto data = GetBytes(interp, objv[1]);
    Kob_Obj* result = data ? NewByteArrayOfLength(interp, 2 * Kob_WideInt{data->size()}) : nullptr;
    if (!result) return KOB_ERROR;
    for (char* out = CharsOf(result); unsigned char byte : *data) {
        *out++ = kHexDigits[byte >> 4];
        *out++ = kHexDigits[byte & 0xF];
    }
    return Succeed(interp, result);
}

struct Wrapping {
    // For base64, 0 means unbroken output. For uuencode the length includes the character at the
    // start of a line that holds its byte count.
    Kob_WideInt lineLength;
    std::string text = "\n";
    bool isBytes = true;  // else the text is UTF-8, and so is the result
};

int FailLineLength(Interp* interp) {
    return Fail(interp, {"KOB", "BINARY", "ENCODE", "LINE_LENGTH"}, "line length out of range");
}

int ReadBase64Length(Interp* interp, Kob_Obj* value, Wrapping& wrapping) {
    if (Kob_GetWideIntFromObj(interp, value, &wrapping.lineLength) != KOB_OK) return KOB_ERROR;
    return wrapping.lineLength < 0 ? FailLineLength(interp) : KOB_OK;
}

int ReadBase64Wrap(Interp*, Kob_Obj* value, Wrapping& wrapping) {
    // Asks without an interpreter, since failure is no error here: a wrap text that is not bytes
    // is kept as UTF-8, and EncodeBase64Cmd then makes a text.
    auto bytes = GetBytes(nullptr, value);
    wrapping.text = bytes ? bytes->chars() : Str(value);
    wrapping.isBytes = bytes.has_value();
    return KOB_OK;
}

int ReadUuLength(Interp* interp, Kob_Obj* value, Wrapping& wrapping) {
    // 5 leaves room for the length character and one group. 85 gives 84 / 4 * 3 = 63 bytes, the
    // largest number that one character of six bits can hold.
    constexpr int kShortest = 5, kLongest = 85;
    auto length = GetInt(interp, value);
    if (!length) return KOB_ERROR;
    wrapping.lineLength = *length;
    return *length < kShortest || *length > kLongest ? FailLineLength(interp) : KOB_OK;
}

int ReadUuWrap(Interp* interp, Kob_Obj* value, Wrapping& wrapping) {
    wrapping.text = Str(value);
    // A space is not in the set, because it is itself a uuencode character with the value 0.
    if (wrapping.text.find_first_not_of("\n\t\v\f\r") == std::string::npos) return KOB_OK;
    return Fail(interp, {"KOB", "BINARY", "ENCODE", "WRAPCHAR"}, "invalid wrapchar; will defeat decoding");
}

using OptionReader = int (*)(Interp* interp, Kob_Obj* value, Wrapping& wrapping);
using EncoderOptions = ChoiceTable<OptionReader, 2>;
constexpr auto kBase64Options = Choices<OptionReader>({{"-maxlen", ReadBase64Length}, {"-wrapchar", ReadBase64Wrap}});
constexpr auto kUuOptions = Choices<OptionReader>({{"-maxlen", ReadUuLength}, {"-wrapchar", ReadUuWrap}});

// Answers the data.
std::optional<ByteView> ReadEncoderWords(Interp* interp, Kob_Size objc, Kob_Obj* const objv[],
                                         const EncoderOptions& options, Wrapping& wrapping) {
    // The command word, pairs of option and value, and the data make an even number of words.
    if (objc % 2 != 0) return Usage(interp, 1, objv, "?-maxlen len? ?-wrapchar char? data");
    for (Kob_Size i = 1; i < objc - 1; i += 2) {
        auto read = Choose(interp, objv[i], options, "option", KOB_INDEX_EXACT);
        if (!read || (*read)(interp, objv[i + 1], wrapping) != KOB_OK) return std::nullopt;
    }
    return GetBytes(interp, objv[objc - 1]);
}

int EncodeBase64Cmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    Wrapping wrapping{.lineLength = 0};
    auto data = ReadEncoderWords(interp, objc, objv, kBase64Options, wrapping);
    if (!data) return KOB_ERROR;
    // Must come before the sizes below: with no data, charCount and lineLength could both be 0,
    // and the division by lineLength would have no result.
    if (data->empty()) return Succeed(interp, NewObj());

    Kob_WideInt charCount = kGroupChars * DivideRoundingUp(data->size(), kGroupBytes);
    Kob_WideInt lineLength = wrapping.lineLength > 0 ? wrapping.lineLength : charCount;
    // There is a break between lines but none after the last: 8 characters at 4 to a line make (8
    // - 1) / 4 = 1 break.
    Kob_WideInt size = charCount + (charCount - 1) / lineLength * SizeOf(wrapping.text);
    Kob_Obj* result = wrapping.isBytes ? NewByteArrayOfLength(nullptr, size) : AttemptNewText(size);
    if (!result) return FailTooLarge(interp);

    char* start = wrapping.isBytes ? CharsOf(result) : result->bytes;
    char* out = start;
    auto put = [&, column = Kob_WideInt{0}](char ch) mutable {
        if (column++ == lineLength) {
            out = std::ranges::copy(wrapping.text, out).out;
            column = 1;
        }
        *out++ = ch;
    };
    // The lambda refers to `put`, so the pads go on in the same column and may be wrapped too. One
    // byte gives two digits and two pads.
    ForEachSixBits(*data, [&](int value) { put(kBase64Digits[value]); });
    while (out < start + size) put(kBase64Pad);
    return Succeed(interp, result);
}

int EncodeUuCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    constexpr int kUsualLineLength = 61;
    Wrapping wrapping{.lineLength = kUsualLineLength};
    auto data = ReadEncoderWords(interp, objc, objv, kUuOptions, wrapping);
    if (!data) return KOB_ERROR;

    // Whole groups only: the usual 61 gives 60 / 4 * 3 = 45 bytes, and 62 to 64 give the same.
    size_t lineBytes = (wrapping.lineLength - 1) / kGroupChars * kGroupBytes;
    // Only the last line can end in a partial group, as lineBytes is a multiple of 3. 100 bytes at
    // 45 to a line make 134 characters plus 3 lines of 1 + 1, which is 140.
    Kob_WideInt size =
        DivideRoundingUp(Kob_WideInt{kGroupChars} * data->size(), kGroupBytes) +
        DivideRoundingUp(data->size(), static_cast<Kob_WideInt>(lineBytes)) * (1 + Kob_WideInt{SizeOf(wrapping.text)});
    Kob_Obj* result = NewByteArrayOfLength(interp, size);
    if (!result) return KOB_ERROR;

    char* out = CharsOf(result);
    for (ByteSpan rest = *data; !rest.empty();) {
        ByteSpan line = rest.first(std::min(rest.size(), lineBytes));
        *out++ = UuChar(SizeOf(line));
        ForEachSixBits(line, [&](int value) { *out++ = UuChar(value); });
        // The last line gets the wrap text too, unlike in base64.
        out = std::ranges::copy(wrapping.text, out).out;
        rest = rest.subspan(line.size());
    }
    return Succeed(interp, result);
}

// Reads the characters of encoded data, and writes the bytes that they stand for.
struct Decoder {
    Interp* interp;
    ByteSpan input;
    bool inputIsBytes;  // else it is UTF-8
    bool strict;
    // Points into the result and is not checked against its end. DecodeCmd makes the result large
    // enough.
    unsigned char* out;
    size_t position = 0;

    bool atEnd() const { return position == input.size(); }
    int take() { return input[position++]; }
    bool mayPassOver(int ch) const { return !strict && KobIsSpaceChar(ch); }

    void putGroup(uint32_t group, int byteCount) {
        // The first byte is in the top 8 of the group's 24 bits. The cast drops the bits above
        // these, and a byteCount of 0 or less writes nothing.
        for (int i = 0; i < byteCount; i++) *out++ = static_cast<unsigned char>(group >> 8 * (kGroupBytes - 1 - i));
    }

    // Refuses the character that was taken last.
    int refuse(const char* what) const {
        Kob_UniChar ch = inputIsBytes ? input[position - 1] : *CodePoints(AsChars(input.subspan(position - 1)));
        return Fail(interp, {"KOB", "BINARY", "DECODE", "INVALID"}, "invalid %s \"%c\" (U+%06X) at position %zu", what,
                    ch, ch, position - 1);
    }
};

int DecodeHex(Decoder& decoder) {
    int high = kNoDigit;
    while (!decoder.atEnd()) {
        int ch = decoder.take();
        int digit = DigitValue(ch);
        if (digit > 0xF) {
            if (!decoder.mayPassOver(ch)) return decoder.refuse("hexadecimal digit");
        } else if (high == kNoDigit) {
            // Holds the first digit until its partner comes, with spaces passed over in between:
            // "1 2" gives 0x12 unless strict. A digit without a partner yields no byte.
            high = digit;
        } else {
            *decoder.out++ = static_cast<unsigned char>(std::exchange(high, kNoDigit) << 4 | digit);
        }
    }
    return KOB_OK;
}

// After the first pad there is nothing more to decode. Only the pads that complete its group may follow it.
int CheckBase64Tail(Decoder& decoder, int padsAllowed) {
    while (decoder.strict && !decoder.atEnd()) {
        if (decoder.take() != kBase64Pad || padsAllowed-- == 0) return decoder.refuse("base64 character");
    }
    return KOB_OK;
}

int DecodeBase64(Decoder& decoder) {
    uint32_t group = 0;
    int count = 0;
    bool padded = false;
    while (!decoder.atEnd() && !padded) {
        int ch = decoder.take();
        // Without -strict, a pad at the start of a group counts as the digit 0.
        int value = ch == kBase64Pad && count == 0 && !decoder.strict ? 0 : kBase64Values[ch];
        if (value == kNoDigit) {
            // Strict wants at least two digits before a pad, since one holds only 6 bits. Without
            // -strict, other characters that are not digits are passed over, not only spaces.
            padded = ch == kBase64Pad && (count >= 2 || !decoder.strict);
            if (!padded && decoder.strict) return decoder.refuse("base64 character");
            continue;
        }
        group = group << kCharBits | value;
        if (++count < kGroupChars) continue;
        decoder.putGroup(group, kGroupBytes);
        count = 0;
    }
    if (count == 1 && decoder.strict) return decoder.refuse("base64 character");
    // Moves the digits up as if the group were full. "TQ==" stops with count 2, writes 2 - 1 = 1
    // byte, 0x4D, and leaves 4 - 2 - 1 = 1 pad for the tail.
    decoder.putGroup(group << kCharBits * (kGroupChars - count), count - 1);
    return CheckBase64Tail(decoder, kGroupChars - count - 1);
}

int FailShortUuData(Interp* interp) {
    return Fail(interp, {"KOB", "BINARY", "DECODE", "SHORT"}, "short uuencode data");
}

// Takes the next group of a line, and reduces the number of bytes that the line still needs. The last group of an
// encoding holds only the characters that its bytes need, one more than their number, and the line may end after them.
int DecodeUuGroup(Decoder& decoder, int& needed) {
    uint32_t group = 0;
    int count = 0;
    while (count < kGroupChars && !decoder.atEnd()) {
        int ch = decoder.take();
        if (IsUuChar(ch)) {
            group |= UuValue(ch) << kCharBits * (kGroupChars - ++count);
        } else if (decoder.strict && ch == '\n') {
            // With one byte needed, two characters must have come. The newline is then given back,
            // so that DecodeUu sees it as the end of the line.
            if (count <= std::min(needed, kGroupBytes)) return FailShortUuData(decoder.interp);
            decoder.position--;
            break;
        } else if (decoder.strict && !KobIsSpaceChar(ch)) {
            return decoder.refuse("uuencode character");
        }
    }
    int byteCount = count > 0 ? std::min(needed, kGroupBytes) : 0;
    decoder.putGroup(group, byteCount);
    needed -= byteCount;
    return KOB_OK;
}

int DecodeUu(Decoder& decoder) {
    bool afterLine = false;
    while (!decoder.atEnd()) {
        int ch = decoder.take();
        if (!IsUuChar(ch)) {
            bool endsLine = ch == '\n' && std::exchange(afterLine, false);
            // Strict allows one newline after each line. The exchange clears the mark, so a second
            // one in a row is refused.
            if (!endsLine && !decoder.mayPassOver(ch)) return decoder.refuse("uuencode character");
            continue;
        }
        int needed = UuValue(ch);
        do {
            if (DecodeUuGroup(decoder, needed) != KOB_OK) return KOB_ERROR;
        } while (needed > 0 && !decoder.atEnd());
        if (needed > 0 && decoder.strict) return FailShortUuData(decoder.interp);
        afterLine = true;
    }
    return KOB_OK;
}

template <int (*Decode)(Decoder&)>
int DecodeCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    static constexpr auto kOptions = Choices<bool>({{"-strict", true}});
    if (objc != 2 && objc != 3) return Usage(interp, 1, objv, "?options? data");
    if (objc == 3 && !Choose(interp, objv[1], kOptions, "option", KOB_INDEX_EXACT)) return KOB_ERROR;

    // Text that is not bytes is no error yet: it is read as UTF-8, so that the decoder can name
    // the character it refuses.
    auto bytes = GetBytes(nullptr, objv[objc - 1]);
    ByteSpan input = bytes ? bytes->span() : AsBytes(Str(objv[objc - 1]));
    // None of the codes yields more than three bytes for four characters; hex gives two. Rounding
    // up leaves room for a last group that is not full.
    ObjRef result(NewByteArrayOfLength(interp, DivideRoundingUp(SizeOf(input), kGroupChars) * kGroupBytes));
    if (!result) return KOB_ERROR;
    // The decoder holds a bare pointer into the result, whose length must therefore not change
    // before decoding is done.
    Decoder decoder{interp, input, bytes.has_value(), objc == 3, BytesOf(result).data()};
    if (Decode(decoder) != KOB_OK) return KOB_ERROR;
    Kob_SetByteArrayLength(result, static_cast<Kob_Size>(decoder.out - BytesOf(result).data()));
    return Succeed(interp, result);
}

constexpr EnsembleImplMap kEncoders[] = {
    {"hex", EncodeHexCmd, KobCompileBasic1ArgCmd},
    {"uuencode", EncodeUuCmd},
    {"base64", EncodeBase64Cmd},
};

constexpr EnsembleImplMap kDecoders[] = {
    {"hex", DecodeCmd<DecodeHex>, KobCompileBasic1Or2ArgCmd},
    {"uuencode", DecodeCmd<DecodeUu>, KobCompileBasic1Or2ArgCmd},
    {"base64", DecodeCmd<DecodeBase64>, KobCompileBasic1Or2ArgCmd},
};

}  // namespace

void KobInitBinaryCodecCmds(Interp* interp) {
    // KobInitBinaryCmd calls this after making the binary ensemble, whose entries without a
    // function these names fill.
    KobMakeEnsemble(interp, "binary encode", kEncoders);
    KobMakeEnsemble(interp, "binary decode", kDecoders);
}

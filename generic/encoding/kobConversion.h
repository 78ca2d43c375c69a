// One call of a conversion procedure, as a cursor over its source and destination.
//
// A converter is a loop that moves the cursor and returns KOB_OK or a KOB_CONVERT code, leaving the cursor in front of
// the character that stopped it. ConvertProc<Converter> gives it the ten arguments of the public form.
#pragma once

#include <algorithm>
#include <climits>
#include <cstring>

#include "base/kobCommon.h"
#include "base/kobUtf.h"

// A character of the source, and the bytes that it takes there.
struct SourceChar {
    Kob_UniChar code;
    int length;
};

// Decodes the first character of text that may end, without a NUL, within the next four bytes.
inline SourceChar DecodeFirstChar(const char* text, ptrdiff_t available) {
    char padded[KOB_UTF_MAX] = {};
    if (available < KOB_UTF_MAX) text = static_cast<char*>(memcpy(padded, text, static_cast<size_t>(available)));
    Kob_UniChar code;
    int length = Kob_UtfToUniChar(text, &code);
    return {code, length};
}

// The character that a byte stands for when it is no part of any sequence.
inline Kob_UniChar CharOfLoneByte(char byte) { return DecodeFirstChar(&byte, 1).code; }

// The bytes 1 to 127 are the same in the runtime's text and in most encodings.
constexpr bool IsPlainAscii(char byte) { return static_cast<signed char>(byte) > 0; }

// Copies at most `count` such bytes, sixteen at a time, and returns how many there were.
KOB_INLINE ptrdiff_t CopyPlainAscii(const char* from, char* to, ptrdiff_t count) {
    constexpr uint64_t kOnes = 0x0101010101010101, kHighBits = kOnes << 7;
    ptrdiff_t done = 0;
    for (uint64_t words[2]; count - done >= ptrdiff_t{sizeof words}; done += sizeof words) {
        memcpy(words, from + done, sizeof words);
        if ((words[0] | (words[0] - kOnes) | words[1] | (words[1] - kOnes)) & kHighBits) break;
        memcpy(to + done, words, sizeof words);
    }
    for (; done < count && IsPlainAscii(from[done]); done++) to[done] = from[done];
    return done;
}

struct Conversion {
    void* clientData;
    Kob_EncodingState* state;
    int flags;
    const char* src;
    const char* srcEnd;
    char* dst;
    char* dstEnd;
    int charLimit;
    int chars = 0;

    bool isFirst() const { return flags & KOB_ENCODING_START; }
    bool isLast() const { return flags & KOB_ENCODING_END; }
    int profile() const { return flags & KOB_ENCODING_PROFILE_MASK; }
    bool isStrict() const { return profile() == KOB_ENCODING_PROFILE_STRICT; }
    // What a profile other than strict makes of a bad character.
    Kob_UniChar keptOrReplaced(Kob_UniChar ch) const {
        return profile() == KOB_ENCODING_PROFILE_REPLACE ? kReplacementChar : ch;
    }

    ptrdiff_t left() const { return srcEnd - src; }
    ptrdiff_t room() const { return dstEnd - dst; }
    bool hasSource() const { return src < srcEnd; }
    // The loop condition of converters that honour the character limit.
    bool wantsMore() const { return hasSource() && chars < charLimit; }
    bool hasRoomForChar() const { return room() >= KOB_UTF_MAX; }
    uint8_t byteAt(ptrdiff_t offset) const { return static_cast<uint8_t>(src[offset]); }

    // For a source in UTF-8: whether the next character may still be missing bytes, and what it is.
    bool mustWait() const {
        return left() < KOB_UTF_MAX && !isLast() && !Kob_UtfCharComplete(src, static_cast<Kob_Size>(left()));
    }
    SourceChar peek() const { return IsAscii(*src) ? SourceChar{*src, 1} : DecodeFirstChar(src, left()); }

    // Counts a character that has been written, and steps over its bytes in the source.
    void consumed(ptrdiff_t length) {
        src += length;
        chars++;
    }
    void writeChar(Kob_UniChar ch) { dst = PutChar(dst, ch); }
    void writeByte(int byte) { *dst++ = static_cast<char>(byte); }
    void writeBytes(std::string_view bytes) { dst = std::copy(bytes.begin(), bytes.end(), dst); }

    // Copies the run of plain ASCII that comes next, each byte of which needs `roomNeeded`. False when there is none.
    KOB_INLINE bool copyAscii(int roomNeeded, ptrdiff_t limit) {
        if (!IsPlainAscii(*src)) return false;
        ptrdiff_t count = CopyPlainAscii(src, dst, std::min({left(), room() - roomNeeded + 1, limit}));
        src += count;
        dst += count;
        chars += static_cast<int>(count);
        return count > 0;
    }
    KOB_INLINE bool copyAsciiToUtf() { return copyAscii(KOB_UTF_MAX, charLimit - chars); }
};

template <int (*Converter)(Conversion&)>
int ConvertProc(void* clientData, const char* src, int srcLen, int flags, Kob_EncodingState* state, char* dst,
                int dstLen, int* srcRead, int* dstWrote, int* dstChars) {
    int charLimit = flags & KOB_ENCODING_CHAR_LIMIT ? *dstChars : INT_MAX;
    Conversion conversion = {clientData, state, flags, src, src + srcLen, dst, dst + dstLen, charLimit};
    int result = Converter(conversion);
    *srcRead = static_cast<int>(conversion.src - src);
    *dstWrote = static_cast<int>(conversion.dst - dst);
    *dstChars = conversion.chars;
    return result;
}

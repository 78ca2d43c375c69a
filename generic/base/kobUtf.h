// The system's text: UTF-8 in which NUL is C0 80 and a malformed byte is a character of its own.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/kobCommon.h"

// Or-ed into a UTF-16 unit for Kob_UniCharToUtf, which then joins the halves of a surrogate pair.
inline constexpr int KOB_COMBINE = 0x1000000;

inline constexpr Kob_UniChar kMaxCodePoint = 0x10FFFF;
inline constexpr Kob_UniChar kReplacementChar = 0xFFFD;

constexpr bool IsAscii(char byte) { return static_cast<unsigned char>(byte) < 0x80; }
constexpr bool IsContinuationByte(char byte) { return (byte & 0xC0) == 0x80; }
constexpr bool IsSurrogate(Kob_UniChar ch) { return (ch & ~0x7FF) == 0xD800; }
constexpr bool IsHighSurrogate(Kob_UniChar ch) { return (ch & ~0x3FF) == 0xD800; }
constexpr bool IsLowSurrogate(Kob_UniChar ch) { return (ch & ~0x3FF) == 0xDC00; }

// The white space of lists and numbers: space, and tab to carriage return.
constexpr bool KobIsSpaceChar(int byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }
constexpr bool IsAsciiDigit(int ch) { return ch >= '0' && ch <= '9'; }
constexpr bool IsAsciiLetter(int ch) { return (ch | 0x20) >= 'a' && (ch | 0x20) <= 'z'; }
constexpr int AsciiToLower(int ch) { return ch >= 'A' && ch <= 'Z' ? ch | 0x20 : ch; }

// What a digit or letter is worth; more than any radix for other characters: test `DigitValue(ch) < radix`.
constexpr int DigitValue(int ch) {
    if (IsAsciiDigit(ch)) return ch - '0';
    return IsAsciiLetter(ch) ? (ch | 0x20) - 'a' + 10 : 36;
}

// The bytes that encoding a code point takes.
constexpr int KobUtfCharLength(Kob_UniChar ch) {
    if (ch >= 1 && ch < 0x80) return 1;
    if (ch >= 0 && ch < 0x800) return 2;
    return ch > 0xFFFF && ch <= kMaxCodePoint ? 4 : 3;
}

// Writes a code point, and answers the end of what it wrote.
inline char* PutChar(char* out, Kob_UniChar ch) {
    if (ch < 1 || ch >= 0x80) return out + Kob_UniCharToUtf(ch, out);
    *out = static_cast<char>(ch);
    return out + 1;
}

// Takes one character off NUL-terminated text.
inline Kob_UniChar NextChar(const char*& text) {
    if (IsAscii(*text)) [[likely]]
        return *text++;
    Kob_UniChar ch;
    text += Kob_UtfToUniChar(text, &ch);
    return ch;
}

// Decodes one character without reading at or beyond `end`: the first byte of a cut sequence stands for itself.
int KobDecodeCounted(const char* text, const char* end, Kob_UniChar* ch);

// Takes one character off counted text, which must not be empty.
inline Kob_UniChar NextChar(const char*& text, const char* end) {
    if (IsAscii(*text)) [[likely]]
        return *text++;
    Kob_UniChar ch;
    text += KobDecodeCounted(text, end, &ch);
    return ch;
}

// for (Kob_UniChar ch : CodePoints(text))
class CodePoints {
public:
    struct End {};

    explicit CodePoints(std::string_view text) : next_(text.data()), end_(text.data() + text.size()) { ++*this; }
    CodePoints begin() const { return *this; }
    End end() const { return {}; }

    Kob_UniChar operator*() const { return current_; }
    bool operator!=(End) const { return current_ >= 0; }
    void operator++() { current_ = next_ < end_ ? NextChar(next_, end_) : -1; }

private:
    const char* next_;
    const char* end_;
    Kob_UniChar current_;
};

// The length of the leading run of ASCII bytes, found a word at a time.
size_t AsciiPrefixLength(std::string_view text);
inline bool IsAscii(std::string_view text) { return AsciiPrefixLength(text) == text.size(); }

Kob_Size CountChars(std::string_view text);
// Where character number `index` starts; the size of the text when it has no more than that many.
size_t ByteOffsetOfChar(std::string_view text, Kob_Size index);

// Bulk conversions into space that the caller has sized with CountChars or EncodedLength. Each answers the end of what
// it wrote, and writes no terminator.
Kob_UniChar* DecodeText(std::string_view text, Kob_UniChar* out);
char* EncodeText(std::span<const Kob_UniChar> chars, char* out);
int64_t EncodedLength(std::span<const Kob_UniChar> chars);

// Whether a lead byte and the byte after it start an overlong or out-of-range sequence.
bool UtfLeadIsInvalid(const char* bytes);

// Comparisons in code point order: negative, zero or positive.
int CompareText(std::string_view a, std::string_view b);
int CompareTextNoCase(std::string_view a, std::string_view b);

// The first bytes of a text as a number, for sorting many texts without reading each again. Where the numbers of two
// texts differ, they are in the order of CompareText. Where they are equal, the texts are equal if both are no longer
// than the low byte of the number, which counts the bytes that it holds; otherwise CompareText decides.
uint64_t TextOrderPrefix(std::string_view text);
int KobUtfCompareBytes(const void* a, const void* b, size_t numBytes);
int KobUtfCasecmp(const char* a, const char* b);

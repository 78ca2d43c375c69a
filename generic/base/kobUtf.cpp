// Decoding, encoding, counting and comparing the system's tolerant UTF-8.

#include "base/kobUtf.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/kobDString.h"
#include "base/kobUnicode.h"

namespace {

// What the bytes 80 to 9F stand for on their own.
constexpr uint16_t kWindows1252[32] = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178,
};

// Plain char may be signed, so bytes from 80 up would otherwise compare as negative.
constexpr int Byte(char byte) { return static_cast<unsigned char>(byte); }
constexpr int Payload(char continuation) { return continuation & 0x3F; }
constexpr char Continuation(int bits) { return static_cast<char>(0x80 | (bits & 0x3F)); }

constexpr int SequenceLength(char first) {
    int byte = Byte(first);
    // C0 is let through as a lead because C0 80 is the two-byte form of NUL. C1 could only begin
    // overlong forms, and leads above F4 only values past 10FFFF.
    if (byte < 0xC0 || byte == 0xC1 || byte > 0xF4) return 1;
    return byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
}

// A continuation byte may begin the rest of a four-byte sequence whose lead has been read as a high surrogate.
constexpr int CompletenessLength(char first) { return IsContinuationByte(first) ? 3 : SequenceLength(first); }

bool AreContinuations(const char* bytes, int count) { return std::all_of(bytes, bytes + count, IsContinuationByte); }

// The length of the valid sequence that starts here; 1 for a byte that stands alone.
int ValidLength(const char* text) {
    int length = SequenceLength(*text);
    // Stops at the first byte that does not fit, so a terminating NUL ends the check and nothing
    // behind it is read.
    for (int i = 1; i < length; i++) {
        if (!IsContinuationByte(text[i])) return 1;
    }
    return length > 1 && UtfLeadIsInvalid(text) ? 1 : length;
}

int Encode(Kob_UniChar ch, char* out) {
    // Must precede the length, which has to be that of the replacement.
    if (ch < 0 || ch > kMaxCodePoint) ch = kReplacementChar;
    int length = KobUtfCharLength(ch);
    for (int i = length - 1; i > 0; i--, ch >>= 6) out[i] = Continuation(ch);
    // Shifting 0xF00 by the length leaves the lead's marker in the low byte: C0 for 2, E0 for 3,
    // F0 for 4. For U+00E9 the loop writes A9 and leaves 3, and the lead becomes C3.
    out[0] = static_cast<char>(length == 1 ? ch : 0xF00 >> length | ch);
    return length;
}

// A high surrogate counts only the lead byte of its pair's sequence as written, and leaves the next two behind it.
int StartPair(int high, char* out) {
    // Adding 0x40 makes this the code point shifted right by ten, since pairs start at 0x10000.
    // D83D gives 7D, written as F0 9F 10. The third byte holds two bits and lacks its continuation
    // mark, by which PairIsPending knows it.
    int bits = (high & 0x3FF) + 0x40;
    out[0] = static_cast<char>(0xF0 | bits >> 8);
    out[1] = Continuation(bits >> 2);
    out[2] = static_cast<char>(bits << 4 & 0x30);
    return 1;
}

bool PairIsPending(const char* out) { return IsContinuationByte(out[0]) && (out[1] & 0xCF) == 0; }

// `out` is just behind the lead. After D83D, the low half DE00 turns 9F 10 into 9F 98 80, which
// completes F0 9F 98 80, or U+1F600. The 3 returned here and the 1 from StartPair add up to the
// four bytes.
int FinishPair(int low, char* out) {
    out[1] = Continuation(out[1] | (low >> 6 & 0x0F));
    out[2] = Continuation(low);
    return 3;
}

// The high surrogate for the first three bytes of a four-byte sequence.
int HighSurrogateOf(char lead, char second, char third) {
    // D7C0 is D800 less the 0x40 that StartPair adds. F0 9F 98 gives 7D and so D83D.
    return 0xD7C0 + ((lead & 7) << 8 | Payload(second) << 2 | (third >> 4 & 3));
}

// Rewrites the unfinished pair from its lead byte on as a surrogate standing alone. The lead was
// counted by StartPair, hence the 1 taken off.
int AbandonPair(char* out) { return Encode(HighSurrogateOf(out[-1], out[0], out[1]), out - 1) - 1; }

// Calls `visit` with every UTF-16 unit of counted text.
template <class Visitor>
void ForEachUnit(std::string_view text, Visitor visit) {
    // Carried from call to call, since Kob_UtfToChar16 finishes a pair only if it finds the high
    // half here.
    uint16_t unit = 0;
    for (const char *p = text.data(), *end = p + text.size(); p < end; visit(unit)) {
        if (end - p >= CompletenessLength(*p)) {
            p += Kob_UtfToChar16(p, &unit);
        } else {
            // Too few bytes are left to decode without reading past the end, so the byte stands
            // for itself.
            unit = static_cast<uint16_t>(Byte(*p++));
        }
    }
}

// Appends `count` items, for the caller to fill, and a zero one that the length leaves out.
template <class Unit>
Unit* ExtendByUnits(Kob_DString* ds, Kob_Size count) {
    // In bytes, as is ds->length, while `count` is in units.
    size_t size = static_cast<size_t>(count) * sizeof(Unit);
    char* start = KobDStringReserve(ds, size + sizeof(Unit));
    memset(start + size, 0, sizeof(Unit));
    ds->length += static_cast<Kob_Size>(size);
    return reinterpret_cast<Unit*>(start);
}

template <class Unit>
Kob_Size TerminatedLength(const Unit* units) {
    Kob_Size count = 0;
    while (units[count] != 0) count++;
    return count;
}

int Difference(Kob_UniChar a, Kob_UniChar b) { return a - b; }
int FoldedDifference(Kob_UniChar a, Kob_UniChar b) { return a == b ? 0 : ToLower(a) - ToLower(b); }

template <auto compare>
int CompareCounted(const char* a, const char* b, size_t count) {
    // Counts characters and does not stop at NUL, so both texts need `count` of them unless they
    // differ earlier.
    for (; count > 0; count--) {
        Kob_UniChar left = NextChar(a);
        if (int order = compare(left, NextChar(b))) return order;
    }
    return 0;
}

template <auto compare>
int CompareTerminated(const char* a, const char* b) {
    while (*a && *b) {
        Kob_UniChar left = NextChar(a);
        if (int order = compare(left, NextChar(b))) return order;
    }
    // At least one text has ended here, so this is zero if both have and otherwise puts the longer
    // one later.
    return Byte(*a) - Byte(*b);
}

template <auto compare>
int CompareUnits(const char* a, const char* b, size_t count) {
    for (uint16_t left = 0, right = 0; count > 0; count--) {
        a += Kob_UtfToChar16(a, &left);
        b += Kob_UtfToChar16(b, &right);
        // A high surrogate ranks above any other unit, to keep code point order: U+1F600 begins
        // with D83D, yet must sort after U+FF21.
        if (IsHighSurrogate(left) != IsHighSurrogate(right)) return IsHighSurrogate(left) ? left : -right;
        if (int order = compare(left, right)) return order;
    }
    return 0;
}

}  // namespace

// Looks at two bytes only, for overlong forms and values above 10FFFF. False does not mean that
// the sequence is complete; the callers here check for continuation bytes first. Surrogates in
// three-byte form are let through.
bool UtfLeadIsInvalid(const char* bytes) {
    int second = Byte(bytes[1]);
    switch (Byte(bytes[0])) {
        case 0xC0: return second != 0x80;
        case 0xE0: return second < 0xA0 || second > 0xBF;
        case 0xF0: return second < 0x90 || second > 0xBF;
        case 0xF4: return second < 0x80 || second > 0x8F;
        default: return (Byte(bytes[0]) & 0xC3) == 0xC0 && !IsContinuationByte(bytes[1]);
    }
}

int Kob_UtfToUniChar(const char* text, Kob_UniChar* ch) {
    int first = Byte(*text);
    int length = ValidLength(text);
    // A byte outside any valid sequence still yields a character: 80 alone gives U+20AC and E9
    // alone U+00E9. NUL also has length 1, so a caller that steps on from the terminator leaves
    // the text.
    if (length == 1) {
        *ch = first >= 0x80 && first < 0xA0 ? kWindows1252[first - 0x80] : first;
        return 1;
    }
    // The shift binds tighter than the mask, which is 1F, 0F or 07 for lengths 2, 3 and 4.
    Kob_UniChar value = first & 0x7F >> length;
    for (int i = 1; i < length; i++) value = value << 6 | Payload(text[i]);
    *ch = value;
    return length;
}

int KobDecodeCounted(const char* text, const char* end, Kob_UniChar* ch) {
    // `text` must be before `end`. A sequence that is cut off comes out byte by byte, without the
    // Windows-1252 mapping: E2 82 at the end gives U+00E2 and U+0082.
    if (end - text >= CompletenessLength(*text)) return Kob_UtfToUniChar(text, ch);
    *ch = Byte(*text);
    return 1;
}

int Kob_UtfToChar16(const char* text, uint16_t* unit) {
    // `*unit` is input as well as output: it must still hold the unit from the call before. The
    // lead is already behind `text`, so 0 stands in for it, and only the low eight bits, which the
    // lead does not affect, are compared.
    if (IsHighSurrogate(*unit) && AreContinuations(text, 3) &&
        (HighSurrogateOf(0, text[0], text[1]) & 0xFF) == (*unit & 0xFF)) {
        *unit = static_cast<uint16_t>(0xDC00 | (text[1] & 0x0F) << 6 | Payload(text[2]));
        return 3;
    }
    if (SequenceLength(*text) == 4) {
        // DC00 marks failure. F4 90 would also reach DC00, being past 10FFFF, and then the lead
        // byte becomes the unit. On success F0 9F 98 80 gives D83D with length 1, and the next
        // call DE00 with length 3.
        int high = AreContinuations(text + 1, 2) ? HighSurrogateOf(text[0], text[1], text[2]) : 0xDC00;
        *unit = static_cast<uint16_t>(high < 0xDC00 ? high : Byte(*text));
        return 1;
    }
    Kob_UniChar ch;
    int length = Kob_UtfToUniChar(text, &ch);
    *unit = static_cast<uint16_t>(ch);
    return length;
}

int Kob_UniCharToUtf(int codePoint, char* buffer) {
    // -1 closes a high surrogate that got no partner. The test for a pending pair comes first, so
    // that buffer[-1] is read only when something seems to precede it.
    if (codePoint == -1 && PairIsPending(buffer) && (buffer[-1] & 0xF8) == 0xF0) return AbandonPair(buffer);
    if (codePoint >= KOB_COMBINE) {
        bool combine = codePoint & KOB_COMBINE;
        codePoint &= KOB_COMBINE - 1;
        // Writes three bytes but returns 1, so the buffer needs room beyond the returned length,
        // and the low half must be passed with the pointer advanced by 1.
        if (combine && IsHighSurrogate(codePoint)) return StartPair(codePoint, buffer);
        if (combine && IsLowSurrogate(codePoint) && PairIsPending(buffer)) return FinishPair(codePoint, buffer);
    }
    return Encode(codePoint, buffer);
}

int Kob_UtfCharComplete(const char* text, Kob_Size available) { return available >= CompletenessLength(*text); }

size_t AsciiPrefixLength(std::string_view text) {
    size_t length = 0;
    for (uint64_t word; text.size() - length >= sizeof word; length += sizeof word) {
        memcpy(&word, text.data() + length, sizeof word);
        // A set top bit means a byte outside ASCII somewhere in the word; the loop below finds
        // which.
        if (word & 0x8080808080808080) break;
    }
    while (length < text.size() && IsAscii(text[length])) length++;
    return length;
}

Kob_Size CountChars(std::string_view text) {
    size_t count = AsciiPrefixLength(text);
    for (const char *p = text.data() + count, *end = text.data() + text.size(); p < end; count++) NextChar(p, end);
    return static_cast<Kob_Size>(count);
}

size_t ByteOffsetOfChar(std::string_view text, Kob_Size index) {
    size_t wanted = static_cast<size_t>(std::max(index, 0));
    // Cut to `wanted` bytes, so that a small index into a long text does not scan it all. For
    // index 2 in "aéb" one byte is passed here and two below, giving offset 3. An index past the
    // end gives the size of the text.
    size_t passed = AsciiPrefixLength(text.substr(0, wanted));
    const char* p = text.data() + passed;
    for (const char* end = text.data() + text.size(); p < end && passed < wanted; passed++) NextChar(p, end);
    return static_cast<size_t>(p - text.data());
}

// `out` needs room for CountChars(text) items, and no terminator is written.
Kob_UniChar* DecodeText(std::string_view text, Kob_UniChar* out) {
    size_t ascii = AsciiPrefixLength(text);
    out = std::copy_n(text.data(), ascii, out);
    for (Kob_UniChar ch : CodePoints(text.substr(ascii))) *out++ = ch;
    return out;
}

char* EncodeText(std::span<const Kob_UniChar> chars, char* out) {
    for (Kob_UniChar ch : chars) {
        // Zero does not take the short path: Encode gives it the form that KobUtfCharLength sizes.
        if (ch > 0 && ch < 0x80) {
            *out++ = static_cast<char>(ch);
        } else {
            out += Encode(ch, out);
        }
    }
    return out;
}

// Summed in 64 bits, so that the caller can compare with kMaxTextLength before narrowing.
int64_t EncodedLength(std::span<const Kob_UniChar> chars) {
    int64_t length = 0;
    for (Kob_UniChar ch : chars) length += KobUtfCharLength(ch);
    return length;
}

Kob_UniChar* Kob_UtfToUniCharDString(const char* text, Kob_Size length, Kob_DString* ds) {
    if (!text) return nullptr;
    std::string_view view = TextView(text, length);
    auto* start = ExtendByUnits<Kob_UniChar>(ds, CountChars(view));
    DecodeText(view, start);
    return start;
}

uint16_t* Kob_UtfToChar16DString(const char* text, Kob_Size length, Kob_DString* ds) {
    if (!text) return nullptr;
    // Counting and filling both go through ForEachUnit on the same text, so the space fits
    // exactly.
    auto* start = ExtendByUnits<uint16_t>(ds, Kob_NumUtfChars16(text, length));
    ForEachUnit(TextView(text, length), [out = start](uint16_t unit) mutable { *out++ = unit; });
    return start;
}

char* Kob_UniCharToUtfDString(const Kob_UniChar* chars, Kob_Size count, Kob_DString* ds) {
    if (!chars) return nullptr;
    std::span all(chars, static_cast<size_t>(count < 0 ? Kob_UniCharLen(chars) : count));
    int64_t length = EncodedLength(all);
    if (length > kMaxTextLength) PanicTooLarge();
    auto* start = ExtendByUnits<char>(ds, static_cast<Kob_Size>(length));
    EncodeText(all, start);
    return start;
}

char* Kob_Char16ToUtfDString(const uint16_t* units, Kob_Size count, Kob_DString* ds) {
    if (!units) return nullptr;
    if (count < 0) count = Kob_Char16Len(units);
    // Three bytes a unit is enough: a lone unit needs at most three, and a pair needs four for its
    // two.
    char* start = KobDStringReserve(ds, static_cast<size_t>(count) * 3);
    char* out = start;
    for (Kob_Size i = 0; i < count; i++) {
        Kob_UniChar ch = units[i];
        // The bound is tested before the next unit is read. A surrogate without its partner is
        // encoded alone.
        if (IsHighSurrogate(ch) && i + 1 < count && IsLowSurrogate(units[i + 1])) {
            ch = 0x10000 + ((ch & 0x3FF) << 10 | (units[++i] & 0x3FF));
        }
        out += Encode(ch, out);
    }
    *out = '\0';
    ds->length += static_cast<Kob_Size>(out - start);
    return start;
}

Kob_Size Kob_NumUtfChars(const char* text, Kob_Size length) { return CountChars(TextView(text, length)); }

Kob_Size Kob_NumUtfChars16(const char* text, Kob_Size length) {
    Kob_Size count = 0;
    ForEachUnit(TextView(text, length), [&](uint16_t) { count++; });
    return count;
}

Kob_Size Kob_UniCharLen(const Kob_UniChar* chars) { return TerminatedLength(chars); }
Kob_Size Kob_Char16Len(const uint16_t* units) { return TerminatedLength(units); }

// Does not look for the terminator, so `index` must not exceed the number of characters.
const char* Kob_UtfAtIndex(const char* text, Kob_Size index) {
    for (; index > 0; index--) NextChar(text);
    return text;
}

const char* Kob_UtfAtIndex16(const char* text, Kob_Size index) {
    while (index > 0) index -= NextChar(text) > 0xFFFF ? 2 : 1;
    // An index that falls between the halves of a pair ends up behind the whole character.
    return text;
}

Kob_UniChar Kob_UniCharAtIndex(const char* text, Kob_Size index) {
    if (index < 0) return -1;
    text = Kob_UtfAtIndex(text, index);
    return NextChar(text);
}

const char* Kob_UtfNext(const char* text) {
    if (!IsContinuationByte(*text)) return text + ValidLength(text);
    // Up to three continuation bytes are passed together, as the rest of a four-byte sequence
    // whose lead was consumed alone.
    const char* next = text + 1;
    while (next - text < 3 && IsContinuationByte(*next)) next++;
    return next;
}

const char* Kob_UtfPrev(const char* position, const char* start) {
    if (position <= start + 1) return start;
    const char* lead = position - 1;
    while (lead > start && position - lead < KOB_UTF_MAX && IsContinuationByte(*lead)) lead--;
    // Steps over a whole sequence only if its lead accounts for every byte up to `position`;
    // otherwise just one byte. Behind E2 82 AC this goes back three bytes, but behind A 80 80 only
    // one.
    bool whole = position - lead > 1 && position - lead <= SequenceLength(*lead) && !UtfLeadIsInvalid(lead);
    return whole ? lead : position - 1;
}

const char* Kob_UtfFindFirst(const char* text, Kob_UniChar ch) {
    for (;;) {
        const char* here = text;
        // Compared before the test for the end, so that a search for 0 can find the terminator.
        if (NextChar(text) == ch) return here;
        if (*here == '\0') return nullptr;
    }
}

const char* Kob_UtfFindLast(const char* text, Kob_UniChar ch) {
    for (const char* last = nullptr;;) {
        const char* here = text;
        if (NextChar(text) == ch) last = here;
        if (*here == '\0') return last;
    }
}

int KobUtfCompareBytes(const void* a, const void* b, size_t numBytes) {
    const char* start = static_cast<const char*>(a);
    auto [left, right] = std::mismatch(start, start + numBytes, static_cast<const char*>(b));
    auto remaining = start + numBytes - left;
    if (remaining == 0) return 0;
    // The two-byte NUL weighs 0 and so sorts below 01, though its first byte is C0. Both sides
    // have the same number of bytes left, so one bound serves both.
    auto weight = [&](const char* p) {
        return remaining > 1 && Byte(p[0]) == 0xC0 && Byte(p[1]) == 0x80 ? 0 : Byte(*p);
    };
    return weight(left) - weight(right);
}

namespace {

// The length of the common beginning of two texts, found a word at a time.
size_t CommonPrefix(std::string_view a, std::string_view b) {
    size_t shorter = std::min(a.size(), b.size());
    size_t at = 0;
    for (; at + sizeof(uint64_t) <= shorter; at += sizeof(uint64_t)) {
        uint64_t left, right;
        memcpy(&left, a.data() + at, sizeof left);
        memcpy(&right, b.data() + at, sizeof right);
        if (uint64_t differ = left ^ right) {
            // The first differing byte in memory holds the lowest bits on a little-endian machine
            // and the highest on a big-endian one. With lowest set bit 21, it is byte 2.
            int bit = std::endian::native == std::endian::little ? std::countr_zero(differ) : std::countl_zero(differ);
            return at + bit / 8;
        }
    }
    while (at < shorter && a[at] == b[at]) at++;
    return at;
}

}  // namespace

// Apart from NUL, UTF-8 sorts by its bytes as it does by its code points.
int CompareText(std::string_view a, std::string_view b) {
    size_t at = CommonPrefix(a, b);
    if (at == a.size() || at == b.size()) return (at != a.size()) - (at != b.size());
    // Doubling makes room for C0 between a plain NUL at 0 and byte 01 at 2.
    auto weight = [](char byte) { return Byte(byte) == 0xC0 ? 1 : Byte(byte) * 2; };
    return weight(a[at]) - weight(b[at]);
}

// NUL and its two-byte form sort below every other byte, unlike their values, so the prefix stops before either.
uint64_t TextOrderPrefix(std::string_view text) {
    constexpr size_t kBytes = sizeof(uint64_t) - 1;
    uint64_t prefix = 0;
    size_t taken = 0;
    for (; taken < std::min(text.size(), kBytes) && Byte(text[taken]) != 0 && Byte(text[taken]) != 0xC0; taken++) {
        prefix |= static_cast<uint64_t>(Byte(text[taken])) << (8 * (kBytes - taken));
    }
    // Seven bytes fill the top and their number the lowest byte: "AB" gives 0x4142000000000002.
    // Unequal prefixes order as CompareText does, but equal ones settle nothing and need the full
    // comparison.
    return prefix | taken;
}

int CompareTextNoCase(std::string_view a, std::string_view b) {
    const char *left = a.data(), *leftEnd = left + a.size();
    const char *right = b.data(), *rightEnd = right + b.size();
    while (left < leftEnd && right < rightEnd) {
        Kob_UniChar ch = NextChar(left, leftEnd);
        if (int order = FoldedDifference(ch, NextChar(right, rightEnd))) return order;
    }
    // With no difference in the shared part, the text that has characters left sorts later.
    return (left < leftEnd) - (right < rightEnd);
}

int KobUtfCasecmp(const char* a, const char* b) { return CompareTerminated<FoldedDifference>(a, b); }
int Kob_UtfNcmp(const char* a, const char* b, size_t count) { return CompareCounted<Difference>(a, b, count); }
int Kob_UtfNcasecmp(const char* a, const char* b, size_t count) {
    return CompareCounted<FoldedDifference>(a, b, count);
}
// `count` is in UTF-16 units here, so U+1F600 uses up two, where Kob_UtfNcmp counts one.
int Kob_UtfNcmp16(const char* a, const char* b, size_t count) { return CompareUnits<Difference>(a, b, count); }
int Kob_UtfNcasecmp16(const char* a, const char* b, size_t count) {
    return CompareUnits<FoldedDifference>(a, b, count);
}

// Converters between the runtime's text and UTF-8, CESU-8, UTF-16, UCS-2 and UTF-32.
//
// The runtime's text differs from UTF-8 only in its NUL, its surrogates and its stray bytes, so nearly all of it is
// checked and copied without being decoded.
#include "encoding/kobUnicodeEncodings.h"

#include "encoding/kobConversion.h"

namespace {

// Converts by loops that each handle one character per turn: check that the source holds all of
// it, check the room, read it, judge it under the profile, write it, and only then consume it.
// Because a result other than KOB_OK is returned before consuming, the caller can go on from the
// same character with more source or room. CESU-8 input is the exception, since it keeps a high
// surrogate in the conversion's state between turns and calls. The tables at the end bind these
// converters to encoding names.
constexpr Kob_UniChar kLastBasicChar = 0xFFFF;
constexpr int kSurrogateBytes = 3;

// D83D and DE00 give 10000 + (3D << 10 | 200) = 1F600, in hexadecimal. The two functions below
// undo this; the low half needs no subtraction, because 10000 has its low ten bits clear.
constexpr Kob_UniChar JoinSurrogates(Kob_UniChar high, Kob_UniChar low) {
    return 0x10000 + ((high & 0x3FF) << 10 | (low & 0x3FF));
}
constexpr Kob_UniChar HighSurrogateOf(Kob_UniChar ch) { return 0xD800 | (ch - 0x10000) >> 10; }
constexpr Kob_UniChar LowSurrogateOf(Kob_UniChar ch) { return 0xDC00 | (ch & 0x3FF); }

int CopyBytes(Conversion& c) {
    ptrdiff_t wanted = std::min<ptrdiff_t>(c.left(), c.charLimit);
    // Bytes count as characters here. Reaching charLimit is a normal end, whereas stopping short
    // of wanted for lack of room is KOB_CONVERT_NOSPACE. The lower bound of 0 covers a room
    // smaller than the reserve.
    ptrdiff_t count = std::clamp<ptrdiff_t>(c.room() - (KOB_UTF_MAX - 1), 0, wanted);
    c.writeBytes({c.src, static_cast<size_t>(count)});
    c.src += count;
    c.chars = static_cast<int>(count);
    if (count < wanted) return KOB_CONVERT_NOSPACE;
    return KOB_OK;
}

// UTF-8 and CESU-8

// The length of the multi-byte sequence in these four bytes when it is good both inside and outside; else 0.
KOB_INLINE int WellFormedLength(const char* bytes) {
    // All four bytes must be readable. ASCII gives 0 as well, so callers deal with it first. The
    // extra tests on the second byte refuse overlong forms, surrogates and values above 10FFFF: ED
    // 9F BF (D7FF) gives 3, but ED A0 80 (D800) gives 0.
    auto lead = static_cast<uint8_t>(bytes[0]), second = static_cast<uint8_t>(bytes[1]);
    if (lead < 0xC2 || !IsContinuationByte(bytes[1])) return 0;
    if (lead < 0xE0) return 2;
    if (!IsContinuationByte(bytes[2])) return 0;
    if (lead < 0xF0) return (lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ? 0 : 3;
    if (!IsContinuationByte(bytes[3]) || lead > 0xF4) return 0;
    return (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90) ? 0 : 4;
}

// Copies the run of ASCII, or else the well-formed character, that comes next.
KOB_INLINE bool CopyWellFormed(Conversion& c) {
    if (c.copyAsciiToUtf()) return true;
    // Near the end of the source or of the room this gives up, even on good text, and leaves the
    // character to the slower path of the caller.
    int length = c.left() >= KOB_UTF_MAX && c.hasRoomForChar() ? WellFormedLength(c.src) : 0;
    if (length == 0) return false;
    // The copy has a fixed size and may take bytes beyond the character. As dst advances by length
    // only, the next write covers them.
    memcpy(c.dst, c.src, KOB_UTF_MAX);
    c.dst += length;
    c.consumed(length);
    return true;
}

// Whether the source ends inside the sequence that its next byte begins.
bool IsCutShort(const char* src, ptrdiff_t left) {
    return left < KOB_UTF_MAX && !IsContinuationByte(*src) && !Kob_UtfCharComplete(src, static_cast<Kob_Size>(left));
}

// Takes in a character that has been peeked at. Surrogates, stray bytes and C0 80 are not allowed outside.
KOB_INLINE int ReadUtf8Char(Conversion& c, SourceChar ch) {
    // The caller must have checked the room. A real NUL is one ASCII byte, so it passes both
    // tests.
    bool isStray = ch.length == 1 && !IsAscii(*c.src);
    bool isEncodedNul = ch.length == 2 && ch.code == 0;
    if (isStray || isEncodedNul || IsSurrogate(ch.code)) {
        // A reader that counts characters has a buffer's end here, whatever its flags say.
        bool mayGoOn = (c.flags & KOB_ENCODING_CHAR_LIMIT) && IsCutShort(c.src, c.left());
        if (c.isStrict()) return mayGoOn ? KOB_CONVERT_MULTIBYTE : KOB_CONVERT_SYNTAX;
        ch.code = c.keptOrReplaced(ch.code);
    }
    c.writeChar(ch.code);
    c.consumed(ch.length);
    return KOB_OK;
}

int Utf8ToUtf(Conversion& c) {
    while (c.wantsMore()) {
        if (CopyWellFormed(c)) continue;
        if (c.mustWait()) return KOB_CONVERT_MULTIBYTE;
        if (!c.hasRoomForChar()) return KOB_CONVERT_NOSPACE;
        if (int result = ReadUtf8Char(c, c.peek())) return result;
    }
    return KOB_OK;
}

// Settles the high surrogate in the state, now that it is known to have no partner.
int ReleaseLoneSurrogate(Conversion& c, const char* srcStart) {
    if (!c.hasRoomForChar()) return KOB_CONVERT_NOSPACE;
    if (!c.isStrict()) {
        // The surrogate's bytes were passed when it went into the state, so no source is consumed
        // now. The character that exposed it as alone is read again on the next turn, with the
        // state empty.
        c.writeChar(c.keptOrReplaced(std::exchange(*c.state, 0)));
        c.consumed(0);
        return KOB_OK;
    }
    // Under a strict profile the source goes back to the surrogate itself, so that the error
    // points at it. If it came from an earlier call, its bytes are out of reach and the state
    // keeps it.
    if (c.src - srcStart >= kSurrogateBytes) {
        c.src -= kSurrogateBytes;
        *c.state = 0;
    }
    return KOB_CONVERT_SYNTAX;
}

// The state is the high surrogate that waits for its partner, or 0.
int Cesu8ToUtf(Conversion& c) {
    const char* srcStart = c.src;
    if (c.isFirst()) *c.state = 0;
    while (c.wantsMore()) {
        if (c.mustWait()) return KOB_CONVERT_MULTIBYTE;
        if (!c.hasRoomForChar()) return KOB_CONVERT_NOSPACE;
        SourceChar ch = c.peek();
        // Four-byte sequences do not belong to CESU-8, so only the lead byte is taken, and
        // ReadUtf8Char then sees a stray byte.
        if (ch.code > kLastBasicChar) ch = {c.byteAt(0), 1};

        // ED A0 BD ED B8 80 is D83D and then DE00, which comes out as the single character 1F600.
        if (*c.state && IsLowSurrogate(ch.code)) {
            c.writeChar(JoinSurrogates(std::exchange(*c.state, 0), ch.code));
            c.consumed(ch.length);
        } else if (!*c.state && IsHighSurrogate(ch.code)) {
            *c.state = ch.code;
            // The source moves on directly, without consumed, because no character has been
            // produced yet.
            c.src += ch.length;
        } else if (int result = *c.state ? ReleaseLoneSurrogate(c, srcStart) : ReadUtf8Char(c, ch)) {
            return result;
        }
    }
    // A surrogate still waiting is settled only when no more source can follow and the limit
    // leaves place for a character.
    return *c.state && c.isLast() && c.chars < c.charLimit ? ReleaseLoneSurrogate(c, srcStart) : KOB_OK;
}

template <bool kCesu>
int UtfToUtf8(Conversion& c) {
    while (c.wantsMore()) {
        // CESU-8 cannot use the plain copy, as it has to split four-byte characters into
        // surrogates.
        if (!kCesu && CopyWellFormed(c)) continue;
        if (c.mustWait()) return KOB_CONVERT_MULTIBYTE;
        // CESU-8 may need two surrogates of three bytes, and room for both is required beforehand
        // so that a pair is never half written.
        if (c.room() < (kCesu ? 2 * kSurrogateBytes : KOB_UTF_MAX)) return KOB_CONVERT_NOSPACE;

        auto [code, length] = c.peek();
        bool isForbidden = !kCesu && IsSurrogate(code);
        if (isForbidden && c.isStrict()) return KOB_CONVERT_UNKNOWN;
        if (isForbidden || IsCutShort(c.src, c.left())) code = c.keptOrReplaced(code);

        // NUL leaves as a single zero byte, unlike in the runtime's own text.
        if (code == 0) {
            c.writeByte(0);
        } else if (kCesu && code > kLastBasicChar) {
            c.writeChar(HighSurrogateOf(code));
            c.writeChar(LowSurrogateOf(code));
        } else {
            c.writeChar(code);
        }
        c.consumed(length);
    }
    return KOB_OK;
}

// Encodings of two-byte and four-byte units

enum class Order { Little, Big };

// For two bytes in big-endian order, index 0 shifts by 8 and index 1 by 0; little-endian order is
// the reverse.
template <int kSize, Order kOrder>
constexpr int ShiftOfByte(int index) {
    return 8 * (kOrder == Order::Little ? index : kSize - 1 - index);
}

template <int kSize, Order kOrder>
KOB_INLINE uint32_t UnitAt(const Conversion& c, int offset) {
    uint32_t unit = 0;
    for (int i = 0; i < kSize; i++) unit |= uint32_t{c.byteAt(offset + i)} << ShiftOfByte<kSize, kOrder>(i);
    return unit;
}

template <int kSize, Order kOrder>
KOB_INLINE void WriteUnit(Conversion& c, Kob_UniChar unit) {
    for (int i = 0; i < kSize; i++) c.writeByte(unit >> ShiftOfByte<kSize, kOrder>(i));
}

// Deals with the last bytes of a source, which are too few for a unit.
int ReadPartialUnit(Conversion& c) {
    if (!c.isLast()) return KOB_CONVERT_MULTIBYTE;
    if (!c.hasRoomForChar()) return KOB_CONVERT_NOSPACE;
    if (c.isStrict()) return KOB_CONVERT_SYNTAX;
    // One replacement character stands for all the remaining bytes, be it one or three, and
    // consuming them ends the loop.
    c.writeChar(kReplacementChar);
    c.consumed(c.left());
    return KOB_OK;
}

template <int kSize, Order kOrder>
int UnitsToUtf(Conversion& c) {
    while (c.wantsMore()) {
        if (c.left() < kSize) return ReadPartialUnit(c);
        if (!c.hasRoomForChar()) return KOB_CONVERT_NOSPACE;

        uint32_t unit = UnitAt<kSize, kOrder>(c, 0);
        SourceChar ch = {static_cast<Kob_UniChar>(unit), kSize};
        if (kSize == 2 && IsHighSurrogate(ch.code)) {
            bool hasNext = c.left() >= 2 * ptrdiff_t{kSize};
            if (!hasNext && !c.isLast()) return KOB_CONVERT_MULTIBYTE;
            // At the very end 0 takes the place of the missing partner. It is no low surrogate, so
            // the high one stays alone and is judged below.
            auto next = static_cast<Kob_UniChar>(hasNext ? UnitAt<kSize, kOrder>(c, kSize) : 0);
            if (IsLowSurrogate(next)) ch = {JoinSurrogates(ch.code, next), 2 * kSize};
        }
        // The range is tested on the unsigned unit, as a four-byte unit can hold any 32-bit value.
        // Surrogates in four-byte units are not joined, so each of them is malformed.
        if (unit > kMaxCodePoint || IsSurrogate(ch.code)) {
            if (c.isStrict()) return KOB_CONVERT_SYNTAX;
            ch.code = unit > kMaxCodePoint ? kReplacementChar : c.keptOrReplaced(ch.code);
        }
        c.writeChar(ch.code);
        c.consumed(ch.length);
    }
    return KOB_OK;
}

template <int kSize, Order kOrder>
int UtfToUnits(Conversion& c) {
    while (c.hasSource()) {
        if (c.mustWait()) return KOB_CONVERT_MULTIBYTE;
        auto [code, length] = c.peek();
        bool needsPair = kSize == 2 && code > kLastBasicChar;
        if (c.room() < (needsPair ? 2 * kSize : kSize)) return KOB_CONVERT_NOSPACE;

        if (needsPair) {
            WriteUnit<kSize, kOrder>(c, HighSurrogateOf(code));
            // The low half goes out through the shared write below. The else keeps it from being
            // taken for a lone surrogate.
            code = LowSurrogateOf(code);
        } else if (IsSurrogate(code)) {
            if (c.isStrict()) return KOB_CONVERT_UNKNOWN;
            code = c.keptOrReplaced(code);
        }
        WriteUnit<kSize, kOrder>(c, code);
        c.consumed(length);
    }
    return KOB_OK;
}

template <Order kOrder>
int UtfToUcs2(Conversion& c) {
    while (c.hasSource()) {
        if (c.mustWait()) return KOB_CONVERT_MULTIBYTE;
        if (c.room() < 2) return KOB_CONVERT_NOSPACE;
        auto [code, length] = c.peek();
        if (c.isStrict() && code > kLastBasicChar) return KOB_CONVERT_UNKNOWN;
        if (c.isStrict() && IsSurrogate(code)) return KOB_CONVERT_SYNTAX;
        // Without strictness a character beyond FFFF becomes one replacement unit, while a
        // surrogate is written unchanged.
        WriteUnit<2, kOrder>(c, code > kLastBasicChar ? kReplacementChar : code);
        c.consumed(length);
    }
    return KOB_OK;
}

// The terminating null is as wide as a unit. A different FromUtf changes writing only, so the
// UCS-2 encodings still join surrogate pairs when reading.
template <int kSize, Order kOrder, int (*FromUtf)(Conversion&) = UtfToUnits<kSize, kOrder>>
constexpr Kob_EncodingType UnitEncoding(const char* name) {
    return {name, ConvertProc<UnitsToUtf<kSize, kOrder>>, ConvertProc<FromUtf>, nullptr, nullptr, kSize};
}

// Names without a byte order are little-endian. No byte order mark is looked for; it converts like
// any other character.
constexpr Kob_EncodingType kUnicodeEncodings[] = {
    {"utf-8", ConvertProc<Utf8ToUtf>, ConvertProc<UtfToUtf8<false>>, nullptr, nullptr, 1},
    {"cesu-8", ConvertProc<Cesu8ToUtf>, ConvertProc<UtfToUtf8<true>>, nullptr, nullptr, 1},
    UnitEncoding<2, Order::Little, UtfToUcs2<Order::Little>>("ucs-2le"),
    UnitEncoding<2, Order::Big, UtfToUcs2<Order::Big>>("ucs-2be"),
    UnitEncoding<2, Order::Little, UtfToUcs2<Order::Little>>("ucs-2"),
    UnitEncoding<4, Order::Little>("utf-32le"),
    UnitEncoding<4, Order::Big>("utf-32be"),
    UnitEncoding<4, Order::Little>("utf-32"),
    UnitEncoding<2, Order::Little>("utf-16le"),
    UnitEncoding<2, Order::Big>("utf-16be"),
    UnitEncoding<2, Order::Little>("utf-16"),
    UnitEncoding<2, Order::Little>("unicode"),
};

}  // namespace

const Kob_EncodingType kobIdentityEncodingType = {
    nullptr, ConvertProc<CopyBytes>, ConvertProc<CopyBytes>, nullptr, nullptr, 1,
};

std::span<const Kob_EncodingType> KobUnicodeEncodingTypes() { return kUnicodeEncodings; }

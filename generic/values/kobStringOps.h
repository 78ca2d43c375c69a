// What the string command and the string instructions both do. Each operation works on whichever form its operands
// have: bytes, text or code points.
//
// A result is an operand, a value that others share, or a fresh one: take a reference before dropping the operands. It
// is null after an error.
#pragma once

#include "values/kobByteArray.h"
#include "values/kobNumberObj.h"
#include "values/kobStringObj.h"

// The first operand may be changed and returned if it is unshared.
inline constexpr int KOB_STRING_IN_PLACE = 0x2;

Kob_Obj* KobStringCat(Kob_Interp* interp, ObjSpan values, int flags);
Kob_Obj* StringJoin(Kob_Interp* interp, ObjSpan values, Kob_Obj* separator);
Kob_Obj* KobStringRepeat(Kob_Interp* interp, Kob_Obj* value, Kob_WideInt count);
Kob_Obj* KobStringReverse(Kob_Obj* value, int flags);

// -1, 0 or 1 for the first `limit` characters (all when it is negative). With `equalityOnly` the sign means nothing.
int KobStringCmp(Kob_Obj* a, Kob_Obj* b, bool equalityOnly, bool nocase = false, Kob_Size limit = -1);

KOB_INLINE bool StringsEqual(Kob_Obj* a, Kob_Obj* b) {
    if (a->bytes && b->bytes) [[likely]]
        return a == b || (a->length == b->length && a->bytes[0] == b->bytes[0] && Str(a) == Str(b));
    return KobStringCmp(a, b, true) == 0;
}

// Whether a text, which is as long as the number's decimal digits and sign, is those.
bool SpellsInteger(std::string_view text, Kob_WideInt number);

// Tells which of many values have the text of a given one, without writing out those that are integers, the given
// one among them.
class TextMatcher {
public:
    explicit TextMatcher(Kob_Obj* value);

    KOB_INLINE bool matches(Kob_Obj* value) const {
        if (IsBareInt(value)) return number_ == value->internalRep.wideValue;
        std::string_view text = Str(value);
        if (text.size() != length_) return false;
        return spelled_ ? SpellsInteger(text, *number_) : *text.data() == *text_.data() && text == text_;
    }

private:
    std::string_view text_;              // unless the text is spelled from the number
    std::optional<Kob_WideInt> number_;  // the integer that has this text
    size_t length_;                      // of the text
    bool spelled_;                       // the given value is an integer without its text
};

// Where the needle first occurs from `start` on, and where it last occurs without passing `last`; else -1.
Kob_Size KobStringFirst(Kob_Obj* needle, Kob_Obj* haystack, Kob_Size start = 0);
Kob_Size KobStringLast(Kob_Obj* needle, Kob_Obj* haystack, Kob_Size last = KOB_SIZE_MAX);

// `string index` and `string range`, with the indices resolved and with index values.
Kob_Obj* StringIndex(Kob_Obj* value, Kob_Size index);
Kob_Obj* KobStringIndexObj(Kob_Interp* interp, Kob_Obj* value, Kob_Obj* index);

// The byte that an integer index picks in a text of single-byte characters, the usual case; -1 for any other.
KOB_INLINE int SingleByteCharAt(const Kob_Obj* value, const Kob_Obj* index) {
    if (!IsInt(index) || !HasSingleByteChars(value) || KobIsByteArray(value)) [[unlikely]]
        return -1;
    auto position = static_cast<Kob_WideUInt>(IntOf(index));
    if (position >= static_cast<Kob_WideUInt>(value->length)) return -1;
    return static_cast<uint8_t>(value->bytes[position]);
}

KOB_INLINE Kob_Obj* StringIndex(Kob_Interp* interp, Kob_Obj* value, Kob_Obj* index) {
    int byte = SingleByteCharAt(value, index);
    return byte >= 0 ? CharObj(byte) : KobStringIndexObj(interp, value, index);
}
Kob_Obj* StringRange(Kob_Obj* value, Kob_Size first, Kob_Size last);
Kob_Obj* StringRange(Kob_Interp* interp, Kob_Obj* value, Kob_Obj* first, Kob_Obj* last);

// Replaces `count` characters, which must lie in the value; and `string replace`. The replacement may be null.
Kob_Obj* KobStringReplace(Kob_Interp* interp, Kob_Obj* value, Kob_Size first, Kob_Size count, Kob_Obj* replacement,
                          int flags);
Kob_Obj* StringReplaceRange(Kob_Interp* interp, Kob_Obj* value, Kob_Obj* first, Kob_Obj* last, Kob_Obj* replacement,
                            int flags);

// `string map`, with keys and their replacements in turn.
Kob_Obj* StringMap(Kob_Interp* interp, Kob_Obj* value, ObjSpan pairs, bool nocase = false);

// White space, and the invisible characters that act like it.
extern const std::string_view kobDefaultTrimSet;

enum class TrimSide { Left, Right, Both };
Kob_Obj* StringTrim(Kob_Obj* value, std::string_view set, TrimSide side);

enum class LetterCase { Lower, Upper, Title };
Kob_Obj* StringToCase(Kob_Obj* value, LetterCase letterCase, int flags);

// A class of characters is a test such as Kob_UniCharIsAlpha, or one of these two.
using CharTest = int(Kob_UniChar ch);
int IsAsciiChar(Kob_UniChar ch);
int IsXdigitChar(Kob_UniChar ch);

// The index of the first character that fails the test, or -1.
Kob_Size FirstCharOutside(Kob_Obj* value, CharTest* test);

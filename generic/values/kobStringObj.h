// String values: counting, indexing and appending by characters. Operations on whole strings are in kobStringOps.h.
//
// The "string" form remembers the number of characters and the room behind the text, neither of which takes a heap
// block. Only text with characters of several bytes ever needs an array of code points, and only to be indexed.
#pragma once

#include "values/kobObj.h"

extern const Kob_ObjType kobStringType;

// The longest array of code points.
inline constexpr Kob_Size kMaxCodePoints = 536870906;

using CharSpan = std::span<const Kob_UniChar>;

KOB_INLINE bool IsString(const Kob_Obj* value) { return HasType(value, kobStringType); }

// The number of characters of a value that IsString; -1 when they have not been counted.
KOB_INLINE Kob_Size CountedChars(const Kob_Obj* string) {
    return static_cast<Kob_Size>(string->internalRep.ptrAndWordValue.value);
}

KOB_INLINE Kob_Size CharLength(Kob_Obj* value) {
    return IsString(value) && CountedChars(value) >= 0 ? CountedChars(value) : Kob_GetCharLength(value);
}

// Whether each byte of the text is known to be one character. CharLength finds that out.
KOB_INLINE bool HasSingleByteChars(const Kob_Obj* value) {
    return value->bytes && (value->length < 2 || (IsString(value) && CountedChars(value) == value->length));
}

// Whether the value has an array of code points already.
bool HasCodePoints(const Kob_Obj* value);

// The code points. Not pinned: they last until the value is changed, converted or freed.
inline CharSpan CodePointsOf(Kob_Obj* value) {
    Kob_Size count;
    const Kob_UniChar* chars = Kob_GetUnicodeFromObj(value, &count);
    return {chars, static_cast<size_t>(count)};
}

// A text for the caller to fill; null when it is too long or memory is short.
Kob_Obj* AttemptNewText(Kob_WideInt length);

// Kob_GetRange for `count` characters, at least one, that are known to lie in the value.
Kob_Obj* Substring(Kob_Obj* value, Kob_Size first, Kob_Size count);

// A text each of whose bytes is known to be a character (ASCII, say), with its characters counted already.
Kob_Obj* NewSingleByteString(std::string_view text);

// Gives an unshared value that text, each of whose bytes is known to be a character, as its only form. The block of
// its old text serves again when the new one fits, so the text must lie elsewhere.
void SetSingleByteText(Kob_Obj* value, std::string_view text);

// The values of the ASCII characters that have been asked for, which everybody shares; null for the others.
extern Kob_Obj* kobAsciiChars[0x80];

// The value of one character: fresh, or for ASCII one that everybody shares.
Kob_Obj* NewCharObj(Kob_UniChar ch);
KOB_INLINE Kob_Obj* CharObj(Kob_UniChar ch) {
    if (ch >= 0 && ch < SizeOf(kobAsciiChars) && kobAsciiChars[ch]) [[likely]]
        return kobAsciiChars[ch];
    return NewCharObj(ch);
}

// A new string of the text, with room for it to grow to `room` bytes in place.
Kob_Obj* NewStringWithRoom(std::string_view text, Kob_Size room);

// Appends to an unshared value. The text may be its own.
void Append(Kob_Obj* value, std::string_view text);

// Kob_AppendObjToObj for what scripts append: an error instead of a panic when the result would be too large.
int AppendChecked(Kob_Interp* interp, Kob_Obj* value, Kob_Obj* addition);

// Whether a value is empty, as far as can be told without generating its text.
enum class Emptiness { Unknown = -1, NotEmpty = 0, Empty = 1 };
Emptiness KobCheckEmptyObj(const Kob_Obj* value);

inline bool IsEmpty(Kob_Obj* value) {
    if (value->bytes) return value->length == 0;
    Emptiness known = KobCheckEmptyObj(value);
    return known == Emptiness::Unknown ? Str(value).empty() : known == Emptiness::Empty;
}

// Giving an integer its text costs a heap block, and writing the digits again is cheaper. What follows never does.
KOB_INLINE bool IsBareInt(const Kob_Obj* value) { return !value->bytes && HasType(value, kobIntType); }

// The length of the text in bytes.
Kob_Size DecimalLength(Kob_WideInt number);
KOB_INLINE Kob_Size TextLength(Kob_Obj* value) {
    return IsBareInt(value) ? DecimalLength(value->internalRep.wideValue) : SizeOf(Str(value));
}

// Writes the text and perhaps a NUL, and answers the end of the text.
char* CopyText(Kob_Obj* value, char* out);

// The text for a moment.
class BriefText : public std::string_view {
public:
    KOB_INLINE explicit BriefText(Kob_Obj* value) {
        std::string_view& text = *this;
        text = IsBareInt(value) ? std::string_view(digits_, CopyText(value, digits_)) : Str(value);
    }
    BriefText(const BriefText&) = delete;
    BriefText& operator=(const BriefText&) = delete;

private:
    char digits_[KOB_INTEGER_SPACE];
};

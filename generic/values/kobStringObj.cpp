// The "string" type. The second word of its internal form is the number of characters. The first points at the code
// points when there are any, and is otherwise the room for the text, tagged as no pointer could be.
//
// A value that has both a text and code points keeps both up to date, so that no order of appending, indexing and
// reading converts it more than once.
#include "values/kobStringObj.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "base/kobAlloc.h"
#include "base/kobUtf.h"
#include "values/kobByteArray.h"
#include "values/kobContLines.h"
#include "values/kobDictObj.h"
#include "values/kobListObj.h"
#include "values/kobNumberText.h"

namespace {

constexpr Kob_Size kUncounted = -1;
constexpr uintptr_t kRoomTag = 1;

// The code points follow the record, and a 0 follows them.
struct String {
    Kob_Size allocated;  // the room for the text, without its NUL
    Kob_Size maxChars;

    Kob_UniChar* unicode() { return reinterpret_cast<Kob_UniChar*>(this + 1); }
};

KOB_INLINE uintptr_t FirstWord(const Kob_Obj* string) {
    return reinterpret_cast<uintptr_t>(string->internalRep.ptrAndWordValue.ptr);
}

KOB_INLINE String* BlockOf(const Kob_Obj* string) {
    return FirstWord(string) & kRoomTag ? nullptr : reinterpret_cast<String*>(FirstWord(string));
}

KOB_INLINE void SetBlock(Kob_Obj* string, String* block) { string->internalRep.ptrAndWordValue.ptr = block; }

KOB_INLINE void SetCount(Kob_Obj* string, Kob_Size count) {
    string->internalRep.ptrAndWordValue.value = static_cast<uintptr_t>(count);
}

KOB_INLINE Kob_Size RoomOf(const Kob_Obj* string) {
    return BlockOf(string) ? BlockOf(string)->allocated : static_cast<Kob_Size>(FirstWord(string) >> 1);
}

KOB_INLINE void* TaggedRoom(Kob_Size room) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(room) << 1 | kRoomTag);
}

void SetRoom(Kob_Obj* string, Kob_Size room) {
    if (String* block = BlockOf(string)) {
        block->allocated = room;
    } else {
        string->internalRep.ptrAndWordValue.ptr = TaggedRoom(room);
    }
}

// Makes a value that has a text a string without code points.
void SetTextForm(Kob_Obj* value, Kob_Size room, Kob_Size count) {
    SetRep(value, kobStringType, TaggedRoom(room));
    SetCount(value, count);
}

int SetStringFromAny(Kob_Interp*, Kob_Obj* value) {
    if (!IsString(value)) SetTextForm(value, SizeOf(Str(value)), kUncounted);
    return KOB_OK;
}

Kob_Size CountAsString(Kob_Obj* value) {
    SetStringFromAny(nullptr, value);
    if (CountedChars(value) == kUncounted) SetCount(value, CountChars(Str(value)));
    return CountedChars(value);
}

[[noreturn]] void PanicTooManyChars() { Panic("max size for a Kob unicode rep (%zd bytes) exceeded", kMaxCodePoints); }

size_t BlockSize(Kob_Size count) { return sizeof(String) + (count + size_t{1}) * sizeof(Kob_UniChar); }

String* NewBlock(Kob_Size count) {
    if (count > kMaxCodePoints) PanicTooManyChars();
    auto* block = static_cast<String*>(Kob_Alloc(BlockSize(count)));
    *block = {.allocated = 0, .maxChars = count};
    block->unicode()[count] = 0;
    return block;
}

void SetCodePoints(Kob_Obj* value, CharSpan chars) {
    String* block = NewBlock(SizeOf(chars));
    std::ranges::copy(chars, block->unicode());
    SetRep(value, kobStringType, block);
    SetCount(value, SizeOf(chars));
    DropStringRep(value);
}

String* FillUnicodeRep(Kob_Obj* value) {
    if (HasCodePoints(value)) return BlockOf(value);
    String* block = NewBlock(CountAsString(value));
    DecodeText(Str(value), block->unicode());
    block->allocated = RoomOf(value);
    SetBlock(value, block);
    return block;
}

CharSpan CharsOf(const Kob_Obj* string) {
    return {BlockOf(string)->unicode(), static_cast<size_t>(CountedChars(string))};
}

CharSpan CharsView(const Kob_UniChar* chars, Kob_Size count) {
    if (!chars) return {};
    return {chars, static_cast<size_t>(count < 0 ? Kob_UniCharLen(chars) : count)};
}

void FreeStringInternalRep(Kob_Obj* string) {
    if (String* block = BlockOf(string)) Kob_Free(block);
}

void DupStringInternalRep(Kob_Obj* source, Kob_Obj* copy) {
    if (!source->bytes) return SetCodePoints(copy, CharsOf(source));
    if (CountedChars(source) != kUncounted) SetTextForm(copy, copy->length, CountedChars(source));
}

void UpdateStringOfString(Kob_Obj* string) {
    EncodeText(CharsOf(string), ReserveStringRep(string, EncodedLength(CharsOf(string))));
    SetRoom(string, string->length);
}

// Follows a view into a block that may be about to move.
template <class View>
class Follower {
public:
    Follower(View view, const void* block, size_t size)
        : view_(view), offset_(reinterpret_cast<uintptr_t>(view.data()) - reinterpret_cast<uintptr_t>(block)) {
        inside_ = offset_ < size;
    }

    View after(const void* block) const {
        if (!inside_) return view_;
        return {reinterpret_cast<decltype(view_.data())>(static_cast<const char*>(block) + offset_), view_.size()};
    }

private:
    View view_;
    uintptr_t offset_;
    bool inside_;
};

char* OwnedBytes(const Kob_Obj* value) { return value->bytes == kobEmptyString ? nullptr : value->bytes; }

// Answers the new room.
Kob_Size GrowStringBuffer(Kob_Obj* value, Kob_Size needed) {
    constexpr Kob_Size kLeastRequest = 16;
    Kob_Size capacity;
    value->bytes =
        static_cast<char*>(KobReallocElemsEx(OwnedBytes(value), std::max(needed + 1, kLeastRequest), 1, 0, &capacity));
    return capacity - 1;
}

// Lengthens the text of a string, and answers where the new bytes go.
KOB_INLINE char* ExtendText(Kob_Obj* string, Kob_Size extra) {
    Kob_Size length = string->length + extra;
    if (length > RoomOf(string)) SetRoom(string, GrowStringBuffer(string, length));
    string->bytes[length] = '\0';  // NOLINT(clang-analyzer-core.NullDereference): a string with room has its text
    return string->bytes + std::exchange(string->length, length);
}

Kob_UniChar* ExtendCodePoints(Kob_Obj* string, Kob_Size extra) {
    String* block = BlockOf(string);
    Kob_Size count = CountedChars(string) + extra;
    if (count > block->maxChars) {
        Kob_Size capacity;
        block =
            static_cast<String*>(KobReallocElemsEx(block, count + 1, sizeof(Kob_UniChar), sizeof(String), &capacity));
        block->maxChars = capacity - 1;
        SetBlock(string, block);
    }
    SetCount(string, count);
    block->unicode()[count] = 0;
    return block->unicode() + count - extra;
}

bool TextFits(const Kob_Obj* value, Kob_WideInt extra) { return extra <= kMaxTextLength - value->length; }
bool CharsFit(const Kob_Obj* string, Kob_Size extra) { return extra <= kMaxCodePoints - CountedChars(string); }

void CopyToText(Kob_Obj* string, std::string_view text) {
    Follower source(text, string->bytes, string->length);
    char* out = ExtendText(string, SizeOf(text));
    memcpy(out, source.after(string->bytes).data(), text.size());
}

// The functions from here to TryAppend answer false, having changed nothing, when the result would be too large.

// A stray continuation byte is a character of its own, but in the text it could join the one before it.
bool AppendUtfToUnicodeRep(Kob_Obj* string, std::string_view text) {
    Kob_Size count = CountChars(text);
    if (!CharsFit(string, count)) return false;
    DecodeText(text, ExtendCodePoints(string, count));
    if (IsContinuationByte(text[0])) DropStringRep(string);
    if (string->bytes) CopyToText(string, text);
    return true;
}

bool AppendUtfToUtfRep(Kob_Obj* string, std::string_view text) {
    if (!TextFits(string, static_cast<Kob_WideInt>(text.size()))) return false;
    if (CountedChars(string) != kUncounted) SetCount(string, CountedChars(string) + CountChars(text));
    CopyToText(string, text);
    return true;
}

// The text may belong to the form that the value is about to lose, so that goes last.
bool AppendUtfToOtherType(Kob_Obj* value, std::string_view text) {
    Follower source(text, CStr(value), Str(value).size());
    if (!TextFits(value, static_cast<Kob_WideInt>(text.size()))) return false;
    Kob_Size length = value->length + SizeOf(text);
    Kob_Size room = GrowStringBuffer(value, length);
    memcpy(value->bytes + value->length, source.after(value->bytes).data(), text.size());
    value->bytes[value->length = length] = '\0';
    SetTextForm(value, room, kUncounted);
    return true;
}

KOB_INLINE bool AppendText(Kob_Obj* value, std::string_view text) {
    if (text.empty()) return true;
    if (IsContinuationByte(text[0])) [[unlikely]]
        FillUnicodeRep(value);
    if (!IsString(value)) return AppendUtfToOtherType(value, text);
    return BlockOf(value) ? AppendUtfToUnicodeRep(value, text) : AppendUtfToUtfRep(value, text);
}

bool AppendChars(Kob_Obj* value, CharSpan chars) {
    if (chars.empty()) return true;
    SetStringFromAny(nullptr, value);
    Kob_WideInt length = value->bytes ? EncodedLength(chars) : 0;
    if (BlockOf(value) ? !CharsFit(value, SizeOf(chars)) : !TextFits(value, length)) return false;

    if (value->bytes) EncodeText(chars, ExtendText(value, static_cast<Kob_Size>(length)));
    if (String* block = BlockOf(value)) {
        Follower source(chars, block, BlockSize(block->maxChars));
        Kob_UniChar* out = ExtendCodePoints(value, SizeOf(chars));
        std::ranges::copy(source.after(BlockOf(value)), out);
    } else if (CountedChars(value) != kUncounted) {
        SetCount(value, CountedChars(value) + SizeOf(chars));
    }
    return true;
}

bool AppendBytes(Kob_Obj* array, ByteSpan bytes) {
    if (SizeOf(bytes) > kMaxByteArrayLength - SizeOf(BytesOf(array))) return false;
    KobAppendBytesToByteArray(array, bytes.data(), SizeOf(bytes));
    return true;
}

bool TryAppend(Kob_Obj* value, Kob_Obj* addition) {
    RequireUnshared(value, "Kob_AppendObjToObj");
    if (IsString(value) && value->bytes && value->length > 0 && addition->bytes) [[likely]]
        return AppendText(value, Str(addition));

    if (KobCheckEmptyObj(addition) == Emptiness::Empty) return true;
    if (KobCheckEmptyObj(value) == Emptiness::Empty) {
        KobSetDuplicateObj(value, addition);
        return true;
    }
    if (KobIsByteArray(value) && KobIsByteArray(addition)) return AppendBytes(value, BytesOf(addition));
    if (!addition->bytes && IsString(addition)) return AppendChars(value, CharsOf(addition));
    return AppendText(value, BriefText(addition));
}

[[noreturn]] void PanicOverfull(const Kob_Obj* value) {
    if (HasCodePoints(value)) PanicTooManyChars();
    PanicTooLarge();
}

using Reallocator = void*(void* block, size_t size);

bool ResizeText(Kob_Obj* string, Kob_Size length, Reallocator* reallocate) {
    Kob_Size room = RoomOf(string);
    if (length > room) {
        void* bytes = reallocate(OwnedBytes(string), length + size_t{1});
        if (!bytes) return false;
        string->bytes = static_cast<char*>(bytes);
        room = length;
    }
    string->length = length;
    string->bytes[length] = '\0';
    SetTextForm(string, room, kUncounted);
    return true;
}

bool ResizeCodePoints(Kob_Obj* string, Kob_Size count, Reallocator* reallocate) {
    String* block = BlockOf(string);
    if (count > block->maxChars) {
        block = static_cast<String*>(reallocate(block, BlockSize(count)));
        if (!block) return false;
        block->maxChars = count;
        SetBlock(string, block);
    }
    block->unicode()[count] = 0;
    SetCount(string, count);
    return true;
}

bool Resize(Kob_Obj* value, Kob_Size length, Reallocator* reallocate) {
    if (!IsString(value)) Str(value);
    if (!value->bytes) return length <= kMaxCodePoints && ResizeCodePoints(value, length, reallocate);
    if (value->length == length) return true;
    SetStringFromAny(nullptr, value);
    return length <= kMaxTextLength && ResizeText(value, length, reallocate);
}

Kob_Obj* NewCodePoints(CharSpan chars) {
    Kob_Obj* value = AllocObj(nullptr);
    SetCodePoints(value, chars);
    return value;
}

Emptiness EmptyWhen(bool empty) { return empty ? Emptiness::Empty : Emptiness::NotEmpty; }

}  // namespace

const Kob_ObjType kobStringType = {
    .name = "string",
    .freeIntRepProc = FreeStringInternalRep,
    .dupIntRepProc = DupStringInternalRep,
    .updateStringProc = UpdateStringOfString,
    .setFromAnyProc = SetStringFromAny,
};

bool HasCodePoints(const Kob_Obj* value) { return IsString(value) && BlockOf(value); }

Kob_Obj* Kob_NewStringObj(const char* bytes, Kob_Size length) {
    if (bytes || length <= 0) return NewString(TextView(bytes, length));
    Kob_Obj* value = AllocObj(nullptr);
    ReserveStringRep(value, length);
    return value;
}

Kob_Obj* NewStringWithRoom(std::string_view text, Kob_Size room) {
    Kob_Obj* value = NewObj();
    SetTextForm(value, 0, kUncounted);
    SetRoom(value, GrowStringBuffer(value, std::max(room, SizeOf(text))));
    CopyToText(value, text);
    return value;
}

Kob_Obj* AttemptNewText(Kob_WideInt length) {
    if (length > kMaxTextLength) return nullptr;
    ObjRef value(AllocObj(nullptr));
    return Kob_InitStringRep(value, nullptr, static_cast<size_t>(length)) ? value.releaseFresh() : nullptr;
}

Kob_Obj* Kob_NewUnicodeObj(const Kob_UniChar* chars, Kob_Size count) { return NewCodePoints(CharsView(chars, count)); }

Kob_Obj* kobAsciiChars[0x80];

// Two references make a value count as shared whoever else holds it.
Kob_Obj* NewCharObj(Kob_UniChar ch) {
    char bytes[KOB_UTF_MAX];
    Kob_Obj* value = NewString({bytes, PutChar(bytes, ch)});
    if (ch >= 0 && ch < SizeOf(kobAsciiChars)) (kobAsciiChars[ch] = value)->refCount = 2;
    return value;
}

void Kob_SetStringObj(Kob_Obj* value, const char* bytes, Kob_Size length) {
    RequireUnshared(value, "Kob_SetStringObj");
    ObjRef text(Kob_NewStringObj(bytes, length));
    DropInternalRep(value);
    DropStringRep(value);
    value->bytes = std::exchange(text->bytes, nullptr);
    value->length = text->length;
}

void Kob_SetUnicodeObj(Kob_Obj* value, const Kob_UniChar* chars, Kob_Size count) {
    RequireUnshared(value, "Kob_SetUnicodeObj");
    SetCodePoints(value, CharsView(chars, count));
}

Kob_Size Kob_GetCharLength(Kob_Obj* value) {
    if (value->bytes && value->length < 2) return value->length;
    return KobIsByteArray(value) ? SizeOf(BytesOf(value)) : CountAsString(value);
}

Kob_UniChar Kob_GetUniChar(Kob_Obj* value, Kob_Size index) {
    if (index < 0 || index >= CharLength(value)) return -1;
    if (KobIsByteArray(value)) return BytesOf(value)[index];
    if (HasSingleByteChars(value)) return static_cast<unsigned char>(value->bytes[index]);
    return FillUnicodeRep(value)->unicode()[index];
}

Kob_UniChar* Kob_GetUnicodeFromObj(Kob_Obj* value, Kob_Size* count) {
    String* block = FillUnicodeRep(value);
    if (count) *count = CountedChars(value);
    return block->unicode();
}

Kob_Obj* Substring(Kob_Obj* value, Kob_Size first, Kob_Size count) {
    if (KobIsByteArray(value)) return NewByteArray(BytesOf(value).subspan(first, count));
    if (!HasSingleByteChars(value)) return NewCodePoints(CodePointsOf(value).subspan(first, count));
    return NewSingleByteString({value->bytes + first, static_cast<size_t>(count)});
}

Kob_Obj* NewSingleByteString(std::string_view text) {
    Kob_Obj* value = NewString(text);
    SetTextForm(value, SizeOf(text), SizeOf(text));
    return value;
}

void SetSingleByteText(Kob_Obj* value, std::string_view text) {
    RequireUnshared(value, "SetSingleByteText");
    Kob_Size length = SizeOf(text);
    bool isText = IsString(value) && !BlockOf(value);  // a form of two numbers, set again below
    // The block of any other text holds at least that text and its terminator.
    Kob_Size room = !OwnedBytes(value) ? 0 : isText ? RoomOf(value) : value->length;
    if (!isText) DropInternalRep(value);
    if (length == 0 || length > room) {
        DropStringRep(value);
        SetStringRep(value, text);
        // The block may be larger than was asked for, and the next text may need that.
        room =
            length == 0 ? 0 : static_cast<Kob_Size>(std::min<size_t>(KobpBlockSize(value->bytes) - 1, kMaxTextLength));
    } else {
        KobForgetContLineInfo(value);
        memcpy(value->bytes, text.data(), text.size());
        value->bytes[value->length = length] = '\0';
    }
    if (!isText) return SetTextForm(value, room, length);
    SetRoom(value, room);
    SetCount(value, length);
}

Kob_Obj* Kob_GetRange(Kob_Obj* value, Kob_Size first, Kob_Size last) {
    Kob_Size length = CharLength(value);
    first = std::max(first, 0);
    if (last < 0 || last >= length) last = length - 1;
    return first <= last ? Substring(value, first, last - first + 1) : NewObj();
}

Kob_Size Kob_GetCharLengthCompat(Kob_Obj* value) {
    return KobIsByteArray(value) ? SizeOf(BytesOf(value)) : Kob_NumUtfChars16(CStr(value), SizeOf(Str(value)));
}

Kob_UniChar Kob_GetUniCharCompat(Kob_Obj* value, Kob_Size index) {
    if (index < 0 || index >= Kob_GetCharLengthCompat(value)) return -1;
    if (KobIsByteArray(value)) return BytesOf(value)[index];
    const char* position = Kob_UtfAtIndex16(CStr(value), index);
    return NextChar(position);
}

Kob_Obj* Kob_GetRangeCompat(Kob_Obj* value, Kob_Size first, Kob_Size last) {
    if (KobIsByteArray(value)) return Kob_GetRange(value, first, last);
    Kob_Size length = Kob_GetCharLengthCompat(value);
    first = std::max(first, 0);
    if (last < 0 || last >= length) last = length - 1;
    if (first > last) return NewObj();
    return NewString({Kob_UtfAtIndex16(CStr(value), first), Kob_UtfAtIndex16(CStr(value), last + 1)});
}

void Kob_SetObjLength(Kob_Obj* value, Kob_Size length) {
    if (length < 0) Panic("Kob_SetObjLength: length requested is negative: %td (integer overflow?)", length);
    RequireUnshared(value, "Kob_SetObjLength");
    if (Resize(value, length, Kob_Realloc)) return;
    if (value->bytes) PanicTooLarge();
    PanicTooManyChars();
}

int Kob_AttemptSetObjLength(Kob_Obj* value, Kob_Size length) {
    if (length < 0) return 0;
    RequireUnshared(value, "Kob_AttemptSetObjLength");
    return Resize(value, length, Kob_AttemptRealloc);
}

void Append(Kob_Obj* value, std::string_view text) {
    RequireUnshared(value, "Kob_AppendLimitedToObj");
    if (!AppendText(value, text)) PanicOverfull(value);
}

void Kob_AppendToObj(Kob_Obj* value, const char* bytes, Kob_Size length) { Append(value, TextView(bytes, length)); }

void Kob_AppendLimitedToObj(Kob_Obj* value, const char* bytes, Kob_Size length, Kob_Size limit, const char* ellipsis) {
    std::string_view text = TextView(bytes, length);
    if (limit <= 0) return;
    if (SizeOf(text) <= limit) return Append(value, text);

    std::string_view ending = ClipText(ellipsis ? ellipsis : "...", limit);
    Append(value, ClipText(text, limit - ending.size()));
    Append(value, ending);
}

void Kob_AppendStringsToObj(Kob_Obj* value, ...) {
    RequireUnshared(value, "Kob_AppendStringsToObj");
    va_list texts;
    va_start(texts, value);
    while (const char* text = va_arg(texts, const char*)) Append(value, text);
    va_end(texts);
}

void Kob_AppendUnicodeToObj(Kob_Obj* value, const Kob_UniChar* chars, Kob_Size count) {
    RequireUnshared(value, "Kob_AppendUnicodeToObj");
    if (!AppendChars(value, CharsView(chars, count))) PanicOverfull(value);
}

void Kob_AppendObjToObj(Kob_Obj* value, Kob_Obj* addition) {
    if (!TryAppend(value, addition)) PanicOverfull(value);
}

int AppendChecked(Kob_Interp* interp, Kob_Obj* value, Kob_Obj* addition) {
    if (TryAppend(value, addition)) return KOB_OK;
    return FailTooLarge(interp);
}

Emptiness KobCheckEmptyObj(const Kob_Obj* value) {
    if (value->bytes) return EmptyWhen(value->length == 0);
    if (IsBareInt(value)) return Emptiness::NotEmpty;
    if (KobIsByteArray(value)) return EmptyWhen(BytesOf(value).empty());
    if (IsList(value)) return EmptyWhen(ElementsOf(value).empty());
    if (IsDict(value)) return EmptyWhen(KobDictGetSize(value) == 0);
    if (IsString(value)) return EmptyWhen(CountedChars(value) == 0);
    return Emptiness::Unknown;
}

Kob_Size DecimalLength(Kob_WideInt number) { return KobDecimalLength(number); }

// Most pieces of a concatenation are short, and are copied a word or two at a time rather than by a call.
char* CopyText(Kob_Obj* value, char* out) {
    if (IsBareInt(value)) return out + KobFormatInt(out, value->internalRep.wideValue);
    std::string_view text = Str(value);
    size_t size = text.size();
    const char* in = text.data();
    if (size > 16) return out + text.copy(out, size);
    if (size >= 8) {
        uint64_t head, tail;
        memcpy(&head, in, 8);
        memcpy(&tail, in + size - 8, 8);
        memcpy(out, &head, 8);
        memcpy(out + size - 8, &tail, 8);
    } else if (size >= 4) {
        uint32_t head, tail;
        memcpy(&head, in, 4);
        memcpy(&tail, in + size - 4, 4);
        memcpy(out, &head, 4);
        memcpy(out + size - 4, &tail, 4);
    } else {
        for (size_t i = 0; i < size; i++) out[i] = in[i];
    }
    return out + size;
}

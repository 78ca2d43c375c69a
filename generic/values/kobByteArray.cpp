// The "bytearray" type. Its text has one character for each byte.
#include "values/kobByteArray.h"

#include <algorithm>
#include <cstring>

#include "base/kobAlloc.h"
#include "base/kobUtf.h"
#include "values/kobOutcome.h"

namespace {

using ArrayRef = Ref<ByteArray, ReleaseByteArray>;

// For lengths that callers must get right: a bad one ends in a panic, where NewByteArrayOfLength
// reports an error for one that is too large.
void RequireValidLength(Kob_Size length) {
    if (length < 0 || length > kMaxByteArrayLength)
        Panic("negative length specified or max size of a Kob value exceeded");
}

// Leaves the bytes after the record unset. The one reference belongs to whoever called.
ByteArray* InitArray(void* block, Kob_Size length) {
    return new (block) ByteArray{.used = length, .allocated = length, .refCount = 1};
}

// With null bytes the contents are left for the caller to fill.
ByteArray* NewArray(const unsigned char* bytes, Kob_Size length) {
    RequireValidLength(length);
    ByteArray* array = InitArray(Kob_Alloc(sizeof(ByteArray) + length), length);
    if (bytes) memcpy(array->bytes(), bytes, length);
    return array;
}

Kob_Obj* NewValueOf(ByteArray* array) {
    Kob_Obj* value = AllocObj(nullptr);
    SetRep(value, kobByteArrayType, array);
    return value;
}

// Gives up only the value's own reference; the block lives on while a ByteView holds it.
void FreeByteArrayInternalRep(Kob_Obj* value) { ReleaseByteArray(Rep<ByteArray>(value)); }

void DupByteArrayInternalRep(Kob_Obj* source, Kob_Obj* copy) {
    SetRep(copy, kobByteArrayType, NewArray(BytesOf(source).data(), SizeOf(BytesOf(source))));
}

void UpdateStringOfByteArray(Kob_Obj* value) {
    ByteSpan bytes = BytesOf(value);
    // Zero and the bytes above 127 take two bytes each in the text, so 41 00 E9 needs 3 + 2 = 5.
    size_t wideCount = std::ranges::count_if(bytes, [](unsigned char byte) { return byte == 0 || byte > INT8_MAX; });
    if (wideCount == 0) return SetStringRep(value, AsChars(bytes));
    // The sum is made in 64 bits, since a long array of such bytes nearly doubles in length.
    char* out = ReserveStringRep(value, uint64_t{bytes.size()} + wideCount);
    for (unsigned char byte : bytes) out = PutChar(out, byte);
}

// The low bytes of the first characters of a text, and the first of those characters that needed more.
struct Narrowed {
    ArrayRef array;
    Kob_Size wideIndex = -1;
    Kob_UniChar wideChar = 0;
};

// Each character takes at least one byte of text, so `bound` bytes are room enough. The array may
// end up with fewer used than allocated.
Narrowed MakeByteArray(std::string_view text, Kob_Size limit, bool stopAtWideChar) {
    Kob_Size bound = std::min(SizeOf(text), limit);
    Narrowed result{ArrayRef::Adopt(NewArray(nullptr, bound))};
    unsigned char* bytes = result.array->bytes();

    // An ASCII prefix is the same in both forms and is copied whole; the loop below starts at the
    // first character after it.
    auto count =
        static_cast<Kob_Size>(text.copy(reinterpret_cast<char*>(bytes), AsciiPrefixLength(text.substr(0, bound))));
    for (const char *next = text.data() + count, *end = text.data() + text.size(); next < end && count < bound;
         count++) {
        Kob_UniChar ch = NextChar(next, end);
        bytes[count] = static_cast<unsigned char>(ch);
        // Only the first wide character is recorded, even when the loop goes on to narrow the
        // later ones.
        if (ch <= UINT8_MAX || result.wideIndex >= 0) continue;
        result.wideIndex = count;
        result.wideChar = ch;
        if (stopAtWideChar) break;
    }
    result.array->used = count;
    return result;
}

// On failure the value keeps the form it had. The limit counts characters and matters only while
// converting: a value that is a byte array already is returned at its full length. The text stays,
// so those who change the bytes must drop it.
ByteArray* ConvertToByteArray(Kob_Interp* interp, Kob_Obj* value, Kob_Size limit = KOB_SIZE_MAX) {
    if (KobIsByteArray(value)) return Rep<ByteArray>(value);
    if (std::min(SizeOf(Str(value)), limit) > kMaxByteArrayLength) return FailTooLarge(interp);
    auto [array, wideIndex, wideChar] = MakeByteArray(Str(value), limit, true);
    if (wideIndex >= 0) {
        return Fail(interp, {"KOB", "VALUE", "BYTES"}, "expected byte sequence but character %zu was '%c' (U+%06X)",
                    wideIndex, wideChar, wideChar);
    }
    SetRep(value, kobByteArrayType, array.release());
    return Rep<ByteArray>(value);
}

// An array that views are looking at stays as it is, and the value goes on with a copy.
ByteArray* EditableArray(Kob_Obj* value) {
    auto* array = Rep<ByteArray>(value);
    // More than one reference means that a view exists. The copy is made before SetRep lets go of
    // the old array, and has no spare room.
    if (array->refCount > 1) SetRep(value, kobByteArrayType, array = NewArray(array->bytes(), array->used));
    return array;
}

// The block has been reallocated, so the pointer is stored directly: there is no old array left to
// release. `used` and `refCount` came along with the contents.
ByteArray* Moved(Kob_Obj* value, void* block, Kob_Size allocated) {
    value->internalRep.twoPtrValue.ptr1 = block;
    Rep<ByteArray>(value)->allocated = allocated;
    return Rep<ByteArray>(value);
}

}  // namespace

const Kob_ObjType kobByteArrayType = {
    .name = "bytearray",
    .freeIntRepProc = FreeByteArrayInternalRep,
    .dupIntRepProc = DupByteArrayInternalRep,
    .updateStringProc = UpdateStringOfByteArray,
};

Kob_Obj* Kob_NewByteArrayObj(const unsigned char* bytes, Kob_Size length) {
    return NewValueOf(NewArray(bytes, length));
}
Kob_Obj* NewByteArray(ByteSpan bytes) { return Kob_NewByteArrayObj(bytes.data(), SizeOf(bytes)); }

Kob_Obj* NewByteArrayOfLength(Kob_Interp* interp, Kob_WideInt length) {
    if (length > kMaxByteArrayLength) return FailTooLarge(interp);
    void* block = Kob_AttemptAlloc(sizeof(ByteArray) + static_cast<size_t>(length));
    if (!block) return Fail(interp, {"KOB", "MEMORY"}, "unable to alloc %zu bytes", length);
    return NewValueOf(InitArray(block, static_cast<Kob_Size>(length)));
}

void Kob_SetByteArrayObj(Kob_Obj* value, const unsigned char* bytes, Kob_Size length) {
    RequireUnshared(value, "Kob_SetByteArrayObj");
    // The bytes are copied before the old form and the text go, so they may come from the value
    // itself.
    SetRep(value, kobByteArrayType, NewArray(bytes, length));
    DropStringRep(value);
}

// The pointer is not pinned as a ByteView is: a later change to the value can move or free the
// bytes.
unsigned char* Kob_GetBytesFromObj(Kob_Interp* interp, Kob_Obj* value, Kob_Size* length) {
    ByteArray* array = ConvertToByteArray(interp, value);
    if (!array) return nullptr;
    if (length) *length = array->used;
    return array->bytes();
}

std::optional<ByteView> GetBytes(Kob_Interp* interp, Kob_Obj* value) {
    ByteArray* array = ConvertToByteArray(interp, value);
    return array ? std::optional(ByteView(array)) : std::nullopt;
}

ByteView GetLowBytes(Kob_Obj* value) {
    if (ByteArray* array = ConvertToByteArray(nullptr, value)) return ByteView(array);
    // This array belongs to the view alone and the value is not converted, since its text could
    // not be rebuilt from low bytes: U+0141 and U+0041 both give 41.
    return ByteView(MakeByteArray(Str(value), kMaxByteArrayLength, false).array);
}

unsigned char* Kob_SetByteArrayLength(Kob_Obj* value, Kob_Size length) {
    RequireUnshared(value, "Kob_SetByteArrayLength");
    RequireValidLength(length);
    // Characters beyond the new length are about to be cut off, so a wide one among them does not
    // make the conversion fail.
    if (!ConvertToByteArray(nullptr, value, length)) return nullptr;
    ByteArray* array = EditableArray(value);
    // Growing allocates exactly the length asked for and leaves the new bytes unset; shrinking
    // keeps the block.
    if (length > array->allocated) array = Moved(value, Kob_Realloc(array, sizeof(ByteArray) + length), length);
    array->used = length;
    DropStringRep(value);
    return array->bytes();
}

void KobAppendBytesToByteArray(Kob_Obj* value, const unsigned char* bytes, Kob_Size length) {
    RequireUnshared(value, "KobAppendBytesToByteArray");
    if (length < 0) Panic("%s must be called with definite number of bytes to append", "KobAppendBytesToByteArray");
    if (length == 0) return;
    if (!ConvertToByteArray(nullptr, value)) Panic("attempt to append bytes to non-bytearray");
    ByteArray* array = EditableArray(value);
    // Written as a subtraction because the sum of the two lengths could overflow.
    if (length > kMaxByteArrayLength - array->used) Panic("max size of a byte array exceeded");

    if (length > array->allocated - array->used) {
        // Reallocation may move bytes that are the value's own, so their offset is taken first.
        // For an address below the array the unsigned difference wraps to a huge number, and one
        // comparison below rules out both sides.
        uintptr_t offset = reinterpret_cast<uintptr_t>(bytes) - reinterpret_cast<uintptr_t>(array->bytes());
        Kob_Size needed = array->used + length;
        Kob_Size capacity;
        void* block = KobAttemptReallocElemsEx(array, needed, 1, sizeof(ByteArray), &capacity);
        if (!block) {
            // The largest array leaves room for a header of two words, and this one is wider: the sizing rule
            // refuses the last few bytes, which are then allocated exactly.
            block = Kob_Realloc(array, sizeof(ByteArray) + static_cast<size_t>(needed));
            capacity = needed;
        }
        array = Moved(value, block, capacity);
        // `used` is still the old length here, so this holds just for a source inside the old
        // contents.
        if (offset < static_cast<uintptr_t>(array->used)) bytes = array->bytes() + offset;
    }
    if (bytes) memcpy(array->bytes() + array->used, bytes, length);
    array->used += length;
    DropStringRep(value);
}

// Byte arrays: values whose characters all lie below U+0100, held as one byte each.
#pragma once

#include "base/kobRef.h"
#include "values/kobObj.h"

extern const Kob_ObjType kobByteArrayType;

inline constexpr Kob_Size kMaxByteArrayLength = 2147483639;

using ByteSpan = std::span<const unsigned char>;

// The bytes follow the record.
struct ByteArray {
    Kob_Size used;
    Kob_Size allocated;
    Kob_Size refCount;  // its one value, and any views

    unsigned char* bytes() { return reinterpret_cast<unsigned char*>(this + 1); }
};

inline void ReleaseByteArray(ByteArray* array) {
    if (--array->refCount == 0) Kob_Free(array);
}

KOB_INLINE bool KobIsByteArray(const Kob_Obj* value) { return HasType(value, kobByteArrayType); }

inline std::string_view AsChars(ByteSpan bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }
inline ByteSpan AsBytes(std::string_view chars) {
    return {reinterpret_cast<const unsigned char*>(chars.data()), chars.size()};
}

// The bytes of a value that KobIsByteArray. Not pinned: they last until it is changed, converted or freed.
inline std::span<unsigned char> BytesOf(const Kob_Obj* value) {
    return {Rep<ByteArray>(value)->bytes(), static_cast<size_t>(Rep<ByteArray>(value)->used)};
}

// The bytes of a value, pinned: whatever becomes of the value, they stay as they are. It converts to a ByteSpan.
class ByteView {
public:
    explicit ByteView(ByteArray* array) : array_(array) {}

    Kob_Size size() const { return array_->used; }
    bool empty() const { return size() == 0; }
    unsigned char operator[](Kob_Size index) const { return data()[index]; }
    const unsigned char* data() const { return array_->bytes(); }
    const unsigned char* begin() const { return data(); }
    const unsigned char* end() const { return data() + size(); }
    ByteSpan span() const { return {begin(), end()}; }
    std::string_view chars() const { return AsChars(span()); }

private:
    Ref<ByteArray, ReleaseByteArray> array_;
};

// Fails, with a message unless the interpreter is null, when the value has a character above U+00FF.
std::optional<ByteView> GetBytes(Kob_Interp* interp, Kob_Obj* value);

// Takes the low eight bits of such characters instead.
ByteView GetLowBytes(Kob_Obj* value);

Kob_Obj* NewByteArray(ByteSpan bytes);
inline Kob_Obj* NewByteArray(std::string_view bytes) { return NewByteArray(AsBytes(bytes)); }

// A byte array for the caller to fill; null, with a message, when it would be too large.
Kob_Obj* NewByteArrayOfLength(Kob_Interp* interp, Kob_WideInt length);

// Appends to an unshared value. The bytes may be its own; with null, they are for the caller to fill.
void KobAppendBytesToByteArray(Kob_Obj* value, const unsigned char* bytes, Kob_Size length);

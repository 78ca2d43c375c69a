// The value record: making, holding and freeing values, and moving between their two forms.
//
// An ObjRef holds one reference; a bare Kob_Obj* is borrowed, or fresh (count 0) when it comes from a New function.
#pragma once

#include "base/kobCommon.h"
#include "base/kobPoison.h"

extern const Kob_ObjType kobIntType;
extern const Kob_ObjType kobDoubleType;

// The string form of every empty value. It is never written to or freed.
extern char kobEmptyString[1];

// Free records, linked through the first word of their internal form.
extern Kob_Obj* kobFreeObjList;
void KobAllocObjBlock();
// Empties the list, at the end of the process.
void KobForgetFreeObjs();

// A record with a count of 0 and the given forms, whose internal words are for the caller to fill.
KOB_INLINE Kob_Obj* AllocObj(const Kob_ObjType* type, char* bytes = nullptr, Kob_Size length = 0) {
    if (!kobFreeObjList) [[unlikely]]
        KobAllocObjBlock();
    Kob_Obj* value = kobFreeObjList;
    KobUnpoisonRecord(value);
    kobFreeObjList = static_cast<Kob_Obj*>(value->internalRep.twoPtrValue.ptr1);
    value->refCount = 0;
    value->length = length;
    value->bytes = bytes;
    value->typePtr = type;
    return value;
}

// Takes back a record that owns nothing any more.
KOB_INLINE void RecycleObj(Kob_Obj* value) {
    value->length = -1;
    value->internalRep.twoPtrValue.ptr1 = std::exchange(kobFreeObjList, value);
    KobPoisonAllBut(value, &value->internalRep.twoPtrValue.ptr1);
}

KOB_INLINE void IncrRef(Kob_Obj* value) { value->refCount++; }
KOB_INLINE void DecrRef(Kob_Obj* value) {
    if (value->refCount-- <= 1) KobFreeObj(value);
}

// DecrRef for a reference that the caller holds, so that the count is at least 1 and the decrement itself tells whether
// it was the last. Most of the values that die so are plain numbers, which go back to the free list at once.
KOB_INLINE void ReleaseHeld(Kob_Obj* value) {
    if (--value->refCount != 0) [[likely]]
        return;
    !value->bytes && !value->typePtr->freeIntRepProc ? RecycleObj(value) : KobFreeObj(value);
}
KOB_INLINE bool IsShared(const Kob_Obj* value) { return value->refCount > 1; }

inline void KobDecrRefCountNoFree(Kob_Obj* value) {
    if (value->refCount > 0) value->refCount--;
}

// One reference to a value, or none. It converts to the borrowed pointer, and a pointer may be assigned to it.
class ObjRef {
public:
    constexpr ObjRef() = default;
    constexpr ObjRef(std::nullptr_t) {}
    explicit ObjRef(Kob_Obj* value) : value_(value) {
        if (value_) IncrRef(value_);
    }
    ObjRef(const ObjRef& other) : ObjRef(other.value_) {}
    KOB_INLINE ObjRef(ObjRef&& other) noexcept : value_(other.release()) {}
    KOB_INLINE ~ObjRef() {
        if (value_) DecrRef(value_);
    }

    // Takes over a reference that the caller holds.
    static ObjRef Adopt(Kob_Obj* value) {
        ObjRef ref;
        ref.value_ = value;
        return ref;
    }

    ObjRef& operator=(ObjRef other) noexcept {
        std::swap(value_, other.value_);
        return *this;
    }
    ObjRef& operator=(Kob_Obj* value) { return *this = ObjRef(value); }
    void reset() { *this = ObjRef(); }

    // Hands the reference to the caller.
    [[nodiscard]] KOB_INLINE Kob_Obj* release() { return std::exchange(value_, nullptr); }

    // Drops the reference without freeing, to return a value that may now be fresh through the public interface.
    [[nodiscard]] Kob_Obj* releaseFresh() {
        if (value_) KobDecrRefCountNoFree(value_);
        return release();
    }

    Kob_Obj* get() const { return value_; }
    Kob_Obj* operator->() const { return value_; }
    operator Kob_Obj*() const { return value_; }

private:
    Kob_Obj* value_ = nullptr;
};

// Held values, seen as the borrowed words that commands take.
inline ObjSpan Borrow(std::span<const ObjRef> refs) {
    static_assert(sizeof(ObjRef) == sizeof(Kob_Obj*));
    return {reinterpret_cast<Kob_Obj* const*>(refs.data()), refs.size()};
}

KOB_INLINE Kob_Obj* NewObj() { return AllocObj(nullptr, kobEmptyString); }
Kob_Obj* NewString(std::string_view text);

KOB_INLINE Kob_Obj* NewInt(Kob_WideInt number) {
    Kob_Obj* value = AllocObj(&kobIntType);
    value->internalRep.wideValue = number;
    return value;
}

KOB_INLINE Kob_Obj* NewBool(bool truth) { return NewInt(truth); }

KOB_INLINE Kob_Obj* NewDouble(double number) {
    Kob_Obj* value = AllocObj(&kobDoubleType);
    value->internalRep.doubleValue = number;
    return value;
}

// The value itself when nobody else holds it, else a fresh copy: something that the caller may change.
inline Kob_Obj* Unshared(Kob_Obj* value) { return IsShared(value) ? Kob_DuplicateObj(value) : value; }

// Makes an unshared value a copy of another.
void KobSetDuplicateObj(Kob_Obj* destination, Kob_Obj* source);

// Every operation that changes a value in place begins with this.
[[noreturn]] void PanicShared(const char* operation);
KOB_INLINE void RequireUnshared(const Kob_Obj* value, const char* operation) {
    if (IsShared(value)) [[unlikely]]
        PanicShared(operation);
}

void GenerateStringRep(Kob_Obj* value);

// The string form. A NUL follows it, and it lasts until the value is changed or freed.
KOB_INLINE std::string_view Str(Kob_Obj* value) {
    if (!value->bytes) [[unlikely]]
        GenerateStringRep(value);
    return {value->bytes, static_cast<size_t>(value->length)};
}

KOB_INLINE const char* CStr(Kob_Obj* value) { return Str(value).data(); }

// For update procedures: makes or resizes the string form for the caller to fill. Panics past the size limit.
char* ReserveStringRep(Kob_Obj* value, uint64_t length);

// For update procedures: gives a value that has no string form a copy of the text.
void SetStringRep(Kob_Obj* value, std::string_view text);

KOB_INLINE void DropStringRep(Kob_Obj* value) {
    if (value->bytes) Kob_InvalidateStringRep(value);
}

KOB_INLINE bool HasType(const Kob_Obj* value, const Kob_ObjType& type) { return value->typePtr == &type; }

// The caller sees to it that the value has a string form, or gets another internal form at once.
KOB_INLINE void DropInternalRep(Kob_Obj* value) {
    if (value->typePtr && value->typePtr->freeIntRepProc) value->typePtr->freeIntRepProc(value);
    value->typePtr = nullptr;
}

// Replaces the internal form by two words.
inline void SetRep(Kob_Obj* value, const Kob_ObjType& type, void* first, void* second = nullptr) {
    DropInternalRep(value);
    value->internalRep.twoPtrValue = {first, second};
    value->typePtr = &type;
}

// The record that the first or second word of the internal form points at.
template <class T>
KOB_INLINE T* Rep(const Kob_Obj* value) {
    return static_cast<T*>(value->internalRep.twoPtrValue.ptr1);
}
template <class T>
KOB_INLINE T* SecondRep(const Kob_Obj* value) {
    return static_cast<T*>(value->internalRep.twoPtrValue.ptr2);
}

// The length operation of types whose values count as lists of one element.
Kob_Size LengthOne(Kob_Obj* value);

int KobObjIsFreed(Kob_Obj* value);
void KobObjNoOp();

// Part of the full finalisation: empties the type registry and forgets the free records.
void KobFinalizeObjects();

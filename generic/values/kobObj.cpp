// The life of a value. Records come from a free list, and values freed while another is being freed wait on a
// pending list, so that the depth of a nested value never becomes depth on the machine stack.
#include "values/kobObj.h"

#include <cstring>

#include "base/kobAlloc.h"
#include "base/kobFormat.h"
#include "values/kobContLines.h"
#include "values/kobOutcome.h"

// Implements the creation, copying, conversion and release of value records, each of which can
// hold a string form, an internal form or both. A null `bytes` means the text is missing, and the
// type's update procedure makes it on the first request. Text is allocated through
// Kob_InitStringRep and given up through Kob_InvalidateStringRep, which both treat the shared
// empty string as nobody's property. When the count runs out, KobFreeObj either recycles the
// record at once or first has its forms released.
char kobEmptyString[1] = "";
Kob_Obj* kobFreeObjList = nullptr;

namespace {

constexpr size_t kRecordsPerBlock = 100;

// True while the outermost free is running. Nested frees see it and only queue their record.
bool freeingInternalRep = false;
Kob_Obj* pendingFrees = nullptr;  // linked through `bytes`

void FreeInternalRepAndRecord(Kob_Obj* value) {
    value->typePtr->freeIntRepProc(value);
    RecycleObj(value);
}

// The text goes first because `bytes` then serves as the queue link, while `typePtr` stays so that
// the free procedure can still be found. If freeing a list releases A and then B, both are queued
// and B is finished before A, since the newest is at the head.
KOB_NOINLINE void FreeOwningObj(Kob_Obj* value) {
    DropStringRep(value);
    if (!value->typePtr || !value->typePtr->freeIntRepProc) return RecycleObj(value);

    value->length = -1;
    if (freeingInternalRep) {
        value->bytes = reinterpret_cast<char*>(std::exchange(pendingFrees, value));
        return;
    }
    ScopedValue freeing(freeingInternalRep, true);
    FreeInternalRepAndRecord(value);
    // Each pass may queue more records, so the head is read afresh every time. The link is cleared
    // before the type's free procedure sees the record.
    while (Kob_Obj* pending = pendingFrees) {
        pendingFrees = reinterpret_cast<Kob_Obj*>(std::exchange(pending->bytes, nullptr));
        FreeInternalRepAndRecord(pending);
    }
}

// Expects a copy without an internal form. Lacking a duplicate procedure, the two words are copied
// as they are, so any pointer in them is then shared by both values.
void CopyForms(Kob_Obj* copy, Kob_Obj* source) {
    if (source->bytes) SetStringRep(copy, Str(source));
    if (!source->typePtr) return;
    if (source->typePtr->dupIntRepProc) return source->typePtr->dupIntRepProc(source, copy);
    copy->internalRep = source->internalRep;
    copy->typePtr = source->typePtr;
}

}  // namespace

void KobAllocObjBlock() {
    if constexpr (kPoisonPools) {
        // Each record a block of its own, so that the leak checker still names every value that nobody freed, and the
        // heap's guards lie between records.
        for (size_t count = 0; count < kRecordsPerBlock; count++) {
            RecycleObj(static_cast<Kob_Obj*>(Kob_Alloc(sizeof(Kob_Obj))));
        }
        return;
    }
    auto* block = static_cast<Kob_Obj*>(Kob_Alloc(kRecordsPerBlock * sizeof(Kob_Obj)));
    for (Kob_Obj& record : std::span(block, kRecordsPerBlock)) {
        record.internalRep.twoPtrValue.ptr1 = std::exchange(kobFreeObjList, &record);
    }
}

// Blocks of records stay allocated; a record that is a block of its own goes back to the heap.
void KobForgetFreeObjs() {
    if constexpr (kPoisonPools) {
        while (Kob_Obj* record = kobFreeObjList) {
            KobUnpoisonRecord(record);
            kobFreeObjList = static_cast<Kob_Obj*>(record->internalRep.twoPtrValue.ptr1);
            Kob_Free(record);
        }
    }
    kobFreeObjList = nullptr;
}

Kob_Obj* Kob_NewObj() { return NewObj(); }

Kob_Obj* NewString(std::string_view text) {
    Kob_Obj* value = AllocObj(nullptr);
    SetStringRep(value, text);
    return value;
}

void Kob_IncrRefCount(Kob_Obj* value) { IncrRef(value); }
void Kob_DecrRefCount(Kob_Obj* value) { DecrRef(value); }
int Kob_IsShared(Kob_Obj* value) { return IsShared(value); }
// Relies on both RecycleObj and FreeOwningObj setting the length to -1, so a record still waiting
// in the queue counts as freed too.
int KobObjIsFreed(Kob_Obj* value) { return value->length == -1; }

void KobFreeObj(Kob_Obj* value) {
    bool ownsText = value->bytes && value->bytes != kobEmptyString;
    if (ownsText || (value->typePtr && value->typePtr->freeIntRepProc)) return FreeOwningObj(value);
    RecycleObj(value);
}

Kob_Obj* Kob_DuplicateObj(Kob_Obj* value) {
    Kob_Obj* copy = AllocObj(nullptr);
    CopyForms(copy, value);
    return copy;
}

void KobSetDuplicateObj(Kob_Obj* destination, Kob_Obj* source) {
    RequireUnshared(destination, "KobSetDuplicateObj");
    // Without this test, the drops below would destroy the forms about to be copied.
    if (destination == source) return;
    DropStringRep(destination);
    DropInternalRep(destination);
    CopyForms(destination, source);
}

void PanicShared(const char* operation) { Panic("%s called with shared object", operation); }
void GenerateStringRep(Kob_Obj* value) {
    const Kob_ObjType* type = value->typePtr;
    if (!type->updateStringProc) Panic("UpdateStringProc should not be invoked for type %s", type->name);
    type->updateStringProc(value);
    // A type's procedure must leave text, a length of zero or more, and a NUL right after it.
    if (!value->bytes || value->length < 0 || value->bytes[value->length] != '\0') {
        Panic("UpdateStringProc for type '%s' failed to create a valid string rep", type->name);
    }
}

char* Kob_GetString(Kob_Obj* value) { return Kob_GetStringFromObj(value, nullptr); }

char* Kob_GetStringFromObj(Kob_Obj* value, Kob_Size* length) {
    if (!value->bytes) GenerateStringRep(value);
    if (length) *length = value->length;
    return value->bytes;
}

int Kob_HasStringRep(Kob_Obj* value) { return value->bytes != nullptr; }

void Kob_InvalidateStringRep(Kob_Obj* value) {
    char* bytes = std::exchange(value->bytes, nullptr);
    if (!bytes || bytes == kobEmptyString) return;  // no continuation line lies inside an empty text
    KobForgetContLineInfo(value);
    KobGiveSmallBlock(bytes);
}

// With `bytes`, copies them into a value that has no text; with null, reserves or resizes room for
// the caller to fill. A length of 5 takes 6 bytes, with the NUL at index 5.
char* Kob_InitStringRep(Kob_Obj* value, const char* bytes, size_t length) {
    KOB_ASSERT(!value->bytes || !bytes);
    if (length == 0) {
        DropStringRep(value);
        value->length = 0;
        return value->bytes = kobEmptyString;
    }

    bool ownsText = value->bytes && value->bytes != kobEmptyString;
    void* block = nullptr;
    if (length <= kMaxTextLength) {
        block = ownsText ? Kob_AttemptRealloc(value->bytes, length + 1) : KobTakeSmallBlock(length + 1);
    }
    if (!block) {
        // A failed resize leaves the old block in place, so it is released here and the value ends
        // up without text.
        DropStringRep(value);
        return nullptr;
    }
    value->bytes = static_cast<char*>(block);
    value->length = static_cast<Kob_Size>(length);
    if (bytes) std::memcpy(value->bytes, bytes, length);
    value->bytes[length] = '\0';
    return value->bytes;
}

char* ReserveStringRep(Kob_Obj* value, uint64_t length) {
    if (length > kMaxTextLength) PanicTooLarge();
    char* bytes = Kob_InitStringRep(value, nullptr, length);
    if (!bytes) Panic("unable to alloc %zu bytes", length + 1);
    return bytes;
}

void SetStringRep(Kob_Obj* value, std::string_view text) {
    // For empty text the copy writes nothing, so the shared empty string stays untouched.
    text.copy(ReserveStringRep(value, text.size()), text.size());
}

void Kob_StoreInternalRep(Kob_Obj* value, const Kob_ObjType* type, const Kob_ObjInternalRep* rep) {
    DropInternalRep(value);
    if (!rep) return;
    value->internalRep = *rep;
    value->typePtr = type;
}

// The result points into the value itself, so writing through it changes the value.
Kob_ObjInternalRep* Kob_FetchInternalRep(Kob_Obj* value, const Kob_ObjType* type) {
    return value->typePtr == type ? &value->internalRep : nullptr;
}

void Kob_FreeInternalRep(Kob_Obj* value) { DropInternalRep(value); }

int Kob_ConvertToType(Kob_Interp* interp, Kob_Obj* value, const Kob_ObjType* type) {
    if (value->typePtr == type) return KOB_OK;
    if (!type->setFromAnyProc) return Fail(interp, {"KOB", "API_ABUSE"}, "can't convert value to type %s", type->name);
    return type->setFromAnyProc(interp, value);
}

Kob_Size LengthOne(Kob_Obj*) { return 1; }

void KobObjNoOp() {}

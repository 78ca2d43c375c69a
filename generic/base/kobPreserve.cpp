// Preserve and release, and weak handles.
//
// The blocks being held are kept in an open-addressed table, so that holding one costs no search and no heap call.

#include "base/kobPreserve.h"

#include <algorithm>

#include "base/kobAlloc.h"
#include "base/kobCommon.h"

namespace {

struct PreserveRecord {
    void* clientData;
    int refCount;  // 0 in an empty slot
    bool mustFree;
    Kob_FreeProc* freeProc;
};

// At most half full. It has no destructor, since records are still released while the process ends.
class PreserveTable {
public:
    PreserveRecord* find(const void* block) const {
        PreserveRecord* slot = slots_ ? SlotFor(block) : nullptr;
        return slot && slot->refCount > 0 ? slot : nullptr;
    }

    void hold(void* block) {
        if (count_ >= capacity_ / 2) Grow();
        PreserveRecord* slot = SlotFor(block);
        if (slot->refCount++ > 0) return;
        *slot = {block, 1};
        count_++;
    }

    // Later records of the same run move up, so that no search stops short at the gap.
    void remove(PreserveRecord* record) {
        auto gap = static_cast<uint32_t>(record - slots_);
        for (uint32_t i = Wrap(gap + 1); slots_[i].refCount > 0; i = Wrap(i + 1)) {
            if (Wrap(i - Home(slots_[i].clientData)) >= Wrap(i - gap)) slots_[std::exchange(gap, i)] = slots_[i];
        }
        slots_[gap].refCount = 0;
        count_--;
    }

    void clear() {
        Kob_Free(slots_);
        *this = {};
    }

private:
    uint32_t Wrap(uint32_t index) const { return index & (capacity_ - 1); }

    uint32_t Home(const void* block) const {
        constexpr uint64_t kGoldenRatio = 0x9E3779B97F4A7C15;
        return Wrap(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block) * kGoldenRatio >> 32));
    }

    PreserveRecord* SlotFor(const void* block) const {
        uint32_t i = Home(block);
        while (slots_[i].refCount > 0 && slots_[i].clientData != block) i = Wrap(i + 1);
        return &slots_[i];
    }

    KOB_COLD void Grow() {
        std::span old(slots_, capacity_);
        capacity_ = std::max(capacity_ * 2, 32u);
        slots_ = static_cast<PreserveRecord*>(Kob_Alloc(capacity_ * sizeof(PreserveRecord)));
        std::fill_n(slots_, capacity_, PreserveRecord{});
        for (const PreserveRecord& record : old) {
            if (record.refCount > 0) *SlotFor(record.clientData) = record;
        }
        Kob_Free(old.data());
    }

    PreserveRecord* slots_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t count_ = 0;
};

constinit PreserveTable preserved;

}  // namespace

void Kob_Preserve(void* block) { preserved.hold(block); }

void Kob_Release(void* block) {
    PreserveRecord* record = preserved.find(block);
    if (!record) Kob_Panic("Kob_Release couldn't find reference for %p", block);
    if (--record->refCount > 0) return;

    PreserveRecord last = *record;
    preserved.remove(record);
    if (last.mustFree) KobCallFreeProc(last.freeProc, block);
}

void Kob_EventuallyFree(void* block, Kob_FreeProc* freeProc) {
    PreserveRecord* record = preserved.find(block);
    if (!record) return KobCallFreeProc(freeProc, block);
    if (record->mustFree) Kob_Panic("Kob_EventuallyFree called twice for %p", block);
    record->mustFree = true;
    record->freeProc = freeProc;
}

void KobFinalizePreserve() { preserved.clear(); }

KobHandle* KobHandleCreate(void* block) { return new KobHandle{block, 0}; }

void KobHandleFree(KobHandle* handle) {
    handle->ptr = nullptr;
    if (handle->refCount == 0) delete handle;
}

KobHandle* KobHandlePreserve(KobHandle* handle) {
    handle->refCount++;
    return handle;
}

void KobHandleRelease(KobHandle* handle) {
    if (handle->refCount-- <= 1 && !handle->ptr) delete handle;
}

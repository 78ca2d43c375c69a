// Keeping a record alive across a call that may delete it, and finding out whether one still exists.
#pragma once

#include <utility>

#include "kob.h"

// Holds off the Kob_EventuallyFree of a record (or of none) for as long as it lives. One word wide; O(1).
template <class T>
class Preserved {
public:
    Preserved() = default;
    explicit Preserved(T* record) : record_(record) {
        if (record_) Kob_Preserve(record_);
    }
    Preserved(const Preserved& other) : Preserved(other.record_) {}
    Preserved(Preserved&& other) noexcept : record_(std::exchange(other.record_, nullptr)) {}
    Preserved& operator=(Preserved other) noexcept {
        std::swap(record_, other.record_);
        return *this;
    }
    ~Preserved() { reset(); }

    void reset() {
        if (record_) Kob_Release(std::exchange(record_, nullptr));
    }
    T* get() const { return record_; }
    T* operator->() const { return record_; }
    operator T*() const { return record_; }

private:
    T* record_ = nullptr;
};

// Kob_EventuallyFree for a record that came from `new`.
template <class T>
void EventuallyDelete(T* record) {
    Kob_EventuallyFree(record, [](void* block) { delete static_cast<T*>(block); });
}

// A weak reference: it outlives the block that it watches for as long as anybody holds it.
struct KobHandle {
    void* ptr;  // null once the block is gone
    int refCount;
};

KobHandle* KobHandleCreate(void* block);
// Called by the block's owner when the block goes.
void KobHandleFree(KobHandle* handle);
KobHandle* KobHandlePreserve(KobHandle* handle);
void KobHandleRelease(KobHandle* handle);

void KobFinalizePreserve();

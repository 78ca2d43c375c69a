// Marks for the address sanitiser on records that wait in a pool for reuse.
//
// To the heap, a record that a free list keeps is still in use, so the sanitiser alone cannot tell that nobody should
// touch it. Every pool marks what it keeps as poisoned when it takes it back, and unpoisons it when it hands it out
// again, so that a use of a record after its release is reported as surely as a use after free.
//
// By itself the leak checker reads no poisoned word, and a check may come at any time (a fuzzer asks for one after an
// input that took more than it gave back), while the pools hold records that own memory: so it is told to read them
// (kobAlloc.cpp). A list that runs through its records keeps the word of each link readable all the same, and a kept
// record that still owns memory is unpoisoned as the process ends, so that the check at the end holds even where
// LSAN_OPTIONS says otherwise. Without the address sanitiser the marks are nothing, and the code of the pools is what
// it would be without them.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define KOB_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOB_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(KOB_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>

// Whether the pools mark their records.
inline constexpr bool kPoisonPools = true;

inline void KobPoison(const void* record, size_t size) { ASAN_POISON_MEMORY_REGION(record, size); }
inline void KobUnpoison(const void* record, size_t size) { ASAN_UNPOISON_MEMORY_REGION(record, size); }
inline bool KobIsPoisoned(const void* address) { return __asan_address_is_poisoned(address) != 0; }
#else
inline constexpr bool kPoisonPools = false;

inline void KobPoison(const void*, size_t) {}
inline void KobUnpoison(const void*, size_t) {}
inline bool KobIsPoisoned(const void*) { return false; }
#endif

// The same for a whole record.
template <class T>
inline void KobPoisonRecord(const T* record) {
    KobPoison(record, sizeof(T));
}
template <class T>
inline void KobUnpoisonRecord(const T* record) {
    KobUnpoison(record, sizeof(T));
}
// All of a record but the word through which its list runs.
template <class T>
inline void KobPoisonAllBut(const T* record, const void* link) {
    auto* start = reinterpret_cast<const char*>(record);
    auto* after = static_cast<const char*>(link) + sizeof(void*);
    KobPoison(start, static_cast<size_t>(static_cast<const char*>(link) - start));
    KobPoison(after, static_cast<size_t>(start + sizeof(T) - after));
}

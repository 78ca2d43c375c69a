// The heap underneath Kob_Alloc, and the sizing rule shared by every growing array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "kob.h"

// The runtime library's heap. Failure is a null result.
void* KobpAlloc(size_t size);
void* KobpRealloc(void* block, size_t size);
void KobpFree(void* block);
// How many bytes a block of that heap can hold, which may be more than were asked for.
size_t KobpBlockSize(void* block);

// Starts fetching the heap's own record of a block, which lies just before it, so that freeing the block soon after
// need not wait for memory. Only a hint: any address will do.
inline void KobPrefetchBlockRecord(const void* block) {
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(block) - sizeof(size_t)), 1);
}

// Sizes a block of `leadSize` bytes followed by at least `count` elements, with half again as many to spare when
// memory allows, and stores the number that fit in `capacity` (which may be null). The attempt form answers null and
// leaves `block` alone when it cannot; the other two panic.
void* KobAttemptReallocElemsEx(void* block, Kob_Size count, Kob_Size elemSize, Kob_Size leadSize, Kob_Size* capacity);
void* KobAllocElemsEx(Kob_Size count, Kob_Size elemSize, Kob_Size leadSize, Kob_Size* capacity);
void* KobReallocElemsEx(void* block, Kob_Size count, Kob_Size elemSize, Kob_Size leadSize, Kob_Size* capacity);

// Hooks for a memory-debugging build; they do nothing here.
int KobMemDebugNoop4();
void KobFinalizeMemorySubsystem();

// Owns a block that came from Kob_Alloc.
struct FreeBlock {
    void operator()(const void* block) const { Kob_Free(const_cast<void*>(block)); }
};
template <class T>
using HeapBlock = std::unique_ptr<T, FreeBlock>;

// A NUL-terminated copy of the text in a block from Kob_Alloc.
char* KobCopyText(std::string_view text);

// The "free procedure" that frees with Kob_Free, or any other, applied to a block.
void KobCallFreeProc(Kob_FreeProc* freeProc, void* block);

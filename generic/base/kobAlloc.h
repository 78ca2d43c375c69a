// The heap underneath Kob_Alloc, the blocks kept for short texts and small lists, and the sizing rule shared by every
// growing array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>

#include "base/kobCommon.h"
#include "base/kobPoison.h"

// The runtime library's heap. Failure is a null result.
void* KobpAlloc(size_t size);
void* KobpRealloc(void* block, size_t size);
void KobpFree(void* block);
// How many bytes a block of that heap can hold, which may be more than were asked for.
size_t KobpBlockSize(void* block);

// Short texts and small list stores come and go all the time, so their blocks are kept after freeing, by size, for
// the next one that fits: a fraction of the cost of a round trip through the heap. They stay blocks of the heap all
// along, so that Kob_Free and Kob_Realloc may still free and resize them, and any block of the heap may be given.
// Kind k holds blocks of at least kSmallest + k * kStep bytes, the sizes that the heap hands out. No more than
// kMostKept bytes are kept in all, which is enough for a script to free a large tree of small lists and build it
// again without asking the heap.
struct KobSmallBlocks {
    struct Link {
        Link* next;
    };
    static constexpr size_t kSmallest = 24;
    static constexpr size_t kStep = 16;
    static constexpr size_t kKinds = 8;
    static constexpr size_t kMostKept = size_t{4} << 20;

    Link* kept[kKinds] = {};
    size_t keptBytes = 0;

    void clear();
};
extern constinit KobSmallBlocks kobSmallBlocks;

// Whether blocks of that size are kept.
KOB_INLINE bool KobIsSmallBlock(size_t size) {
    using Blocks = KobSmallBlocks;
    return size != 0 && size <= Blocks::kSmallest + (Blocks::kKinds - 1) * Blocks::kStep;
}

// The bytes that a block taken for `size` bytes holds for sure, which may be more. A caller that uses them all and
// gives the block back with that size spares the heap the question.
KOB_INLINE size_t KobSmallBlockBytes(size_t size) {
    using Blocks = KobSmallBlocks;
    if (!KobIsSmallBlock(size)) return size;
    if (size <= Blocks::kSmallest) return Blocks::kSmallest;
    return Blocks::kSmallest + (size - Blocks::kSmallest + Blocks::kStep - 1) / Blocks::kStep * Blocks::kStep;
}

// A block of at least `size` bytes, or null.
KOB_INLINE void* KobTakeSmallBlock(size_t size) {
    using Blocks = KobSmallBlocks;
    if (!KobIsSmallBlock(size)) return KobpAlloc(size);
    size_t bytes = KobSmallBlockBytes(size);
    size_t kind = (bytes - Blocks::kSmallest) / Blocks::kStep;
    if (Blocks::Link* block = kobSmallBlocks.kept[kind]) {
        if constexpr (kPoisonPools) KobUnpoison(block, KobpBlockSize(block));
        kobSmallBlocks.kept[kind] = block->next;
        kobSmallBlocks.keptBytes -= bytes;
        return block;
    }
    return KobpAlloc(bytes);
}

// Takes back a block of the heap that surely holds `size` bytes; with a smaller size, the heap is asked how many.
KOB_INLINE void KobGiveSmallBlock(void* block, size_t size = 0) {
    using Blocks = KobSmallBlocks;
    if (!block) return;
    if (size < Blocks::kSmallest) size = KobpBlockSize(block);
    KOB_ASSERT(size <= KobpBlockSize(block));
    // Rounded down: a block goes to the kind whose requests it can surely serve.
    size_t kind = size < Blocks::kSmallest ? Blocks::kKinds : (size - Blocks::kSmallest) / Blocks::kStep;
    if (kind >= Blocks::kKinds) return KobpFree(block);
    size_t bytes = Blocks::kSmallest + kind * Blocks::kStep;
    if (kobSmallBlocks.keptBytes + bytes > Blocks::kMostKept) return KobpFree(block);
    kobSmallBlocks.kept[kind] = new (block) Blocks::Link{kobSmallBlocks.kept[kind]};
    kobSmallBlocks.keptBytes += bytes;
    if constexpr (kPoisonPools)
        KobPoison(static_cast<Blocks::Link*>(block) + 1, KobpBlockSize(block) - sizeof(Blocks::Link));
}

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

// A hook for a memory-debugging build, which does nothing here.
int KobMemDebugNoop4();
// Gives the kept small blocks back to the heap.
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

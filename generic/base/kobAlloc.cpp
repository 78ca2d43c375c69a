// The allocation entry points, and the panic that ends the program when they or anything else cannot go on.

#include "base/kobAlloc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <malloc.h>

#include "base/kobCommon.h"

namespace {

Kob_PanicProc* panicHook;

// Variable arguments cannot be passed on, so the hook gets the finished message. The heap may be what failed.
void CallPanicHook(const char* format, va_list args) {
    char message[4096];
    vsnprintf(message, sizeof message, format, args);
    panicHook("%s", message);
}

void* CheckDebugBlock(void* block, const char* verb, size_t size, const char* file, int line) {
    if (block || size == 0) return block;
    fflush(stdout);
    Kob_Panic("unable to %s %zu bytes, %s line %d", verb, size, file, line);
}

// The most elements that a block may hold. Pointers count as four bytes, so that wider ones do not lower the limits.
Kob_Size ElementLimit(Kob_Size elemSize, Kob_Size leadSize) {
    constexpr Kob_Size kPointerSize = sizeof(void*);
    Kob_Size scale = elemSize % kPointerSize == 0 ? kPointerSize / 4 : 1;
    return (KOB_SIZE_MAX - leadSize / scale) / (elemSize / scale);
}

}  // namespace

void Kob_Panic(const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (panicHook) {
        CallPanicHook(format, args);
    } else {
        vfprintf(stderr, format, args);
        fputc('\n', stderr);
        fflush(stderr);
    }
    va_end(args);
    __builtin_trap();
}

const char* Kob_SetPanicProc(Kob_PanicProc* hook) {
    panicHook = hook;
    return Kob_InitSubsystems();
}

void PanicTooLarge() { Kob_Panic("max size for a Kob value (%d bytes) exceeded", KOB_SIZE_MAX); }

void* KobpAlloc(size_t size) { return malloc(size); }
void* KobpRealloc(void* block, size_t size) { return realloc(block, size); }
void KobpFree(void* block) { free(block); }
size_t KobpBlockSize(void* block) { return malloc_usable_size(block); }

void* Kob_AttemptAlloc(size_t size) { return KobpAlloc(size); }
void* Kob_AttemptRealloc(void* block, size_t size) { return KobpRealloc(block, size); }
void Kob_Free(void* block) { KobpFree(block); }

void* Kob_Alloc(size_t size) {
    void* block = KobpAlloc(size);
    if (!block && size != 0) Kob_Panic("unable to alloc %zu bytes", size);
    return block;
}

void* Kob_Realloc(void* block, size_t size) {
    block = KobpRealloc(block, size);
    if (!block && size != 0) Kob_Panic("unable to realloc %zu bytes", size);
    return block;
}

void* Kob_DebugAlloc(size_t size, const char* file, int line) {
    return CheckDebugBlock(KobpAlloc(size), "alloc", size, file, line);
}

void* Kob_DebugRealloc(void* block, size_t size, const char* file, int line) {
    return CheckDebugBlock(KobpRealloc(block, size), "realloc", size, file, line);
}

void* Kob_AttemptDebugAlloc(size_t size, const char*, int) { return KobpAlloc(size); }
void* Kob_AttemptDebugRealloc(void* block, size_t size, const char*, int) { return KobpRealloc(block, size); }
void Kob_DebugFree(void* block, const char*, int) { KobpFree(block); }

constinit KobSmallBlocks kobSmallBlocks;

#if defined(KOB_ADDRESS_SANITIZER)
// What the records kept in the pools own is reachable only through poisoned words (kobPoison.h).
extern "C" const char* __lsan_default_options() { return "use_poisoned=1"; }
#endif

void KobSmallBlocks::clear() {
    for (Link*& head : kept) {
        while (Link* block = head) {
            if constexpr (kPoisonPools) KobUnpoison(block, KobpBlockSize(block));
            head = block->next;
            KobpFree(block);
        }
    }
    keptBytes = 0;
}

void Kob_MemDebugNoop1() {}
int Kob_MemDebugNoop2() { return 0; }
void Kob_MemDebugNoop3() {}
int KobMemDebugNoop4() { return 1; }
void KobFinalizeMemorySubsystem() { kobSmallBlocks.clear(); }

void* KobAttemptReallocElemsEx(void* block, Kob_Size count, Kob_Size elemSize, Kob_Size leadSize, Kob_Size* capacity) {
    KOB_ASSERT(count > 0 && elemSize > 0 && elemSize < KOB_SIZE_MAX && leadSize >= 0 && leadSize < KOB_SIZE_MAX);

    Kob_Size limit = ElementLimit(elemSize, leadSize);
    if (count > limit) return nullptr;

    for (Kob_Size spare = std::min(count / 2, limit - count);; spare /= 2) {
        size_t size =
            static_cast<size_t>(leadSize) + static_cast<size_t>(count + spare) * static_cast<size_t>(elemSize);
        if (void* resized = block ? KobpRealloc(block, size) : KobTakeSmallBlock(size)) {
            if (capacity) *capacity = count + spare;
            return resized;
        }
        if (spare == 0) return nullptr;
    }
}

void* KobAllocElemsEx(Kob_Size count, Kob_Size elemSize, Kob_Size leadSize, Kob_Size* capacity) {
    void* block = KobAttemptReallocElemsEx(nullptr, count, elemSize, leadSize, capacity);
    if (!block) Kob_Panic("Failed to allocate %d elements of size %d bytes.", count, elemSize);
    return block;
}

void* KobReallocElemsEx(void* block, Kob_Size count, Kob_Size elemSize, Kob_Size leadSize, Kob_Size* capacity) {
    block = KobAttemptReallocElemsEx(block, count, elemSize, leadSize, capacity);
    if (!block) Kob_Panic("Failed to reallocate %d elements of size %d bytes.", count, elemSize);
    return block;
}

char* KobCopyText(std::string_view text) {
    auto* copy = static_cast<char*>(Kob_Alloc(text.size() + 1));
    copy[text.copy(copy, text.size())] = '\0';
    return copy;
}

void KobCallFreeProc(Kob_FreeProc* freeProc, void* block) {
    if (freeProc == KOB_DYNAMIC) {
        Kob_Free(block);
    } else {
        freeProc(block);
    }
}

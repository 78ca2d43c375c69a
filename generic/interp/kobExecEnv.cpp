// Making and deleting execution environments, and moving between the blocks of an evaluation stack.
//
// Every block below the current one holds allocations, except perhaps the first. The last environment deleted with
// nothing on its stack but its first block is kept for the next, so that a coroutine that is made and finishes costs
// no heap calls for it.
#include "interp/kobExecEnv.h"

#include <algorithm>
#include <cstring>

#include "base/kobExitHandlers.h"
#include "base/kobPoison.h"

namespace {

size_t CapacityOf(ExecStack* block) { return static_cast<size_t>(block->endPtr - block->stackWords()); }

// The words of an empty block that is kept are nobody's until it is used again.
void PoisonWords(ExecStack* block) { KobPoison(block->stackWords(), CapacityOf(block) * sizeof(StackWord)); }
void UnpoisonWords(ExecStack* block) { KobUnpoison(block->stackWords(), CapacityOf(block) * sizeof(StackWord)); }

ExecStack* NewBlock(size_t words, ExecStack* below) {
    auto* block = new (Kob_Alloc(sizeof(ExecStack) + words * sizeof(StackWord))) ExecStack{.prevPtr = below};
    block->tosPtr = block->stackWords();
    block->endPtr = block->tosPtr + words;
    if (below) below->nextPtr = block;
    return block;
}

void DeleteBlock(ExecStack* block) {
    if (block->markerPtr && !KobInExit()) Kob_Panic("freeing an execStack which is still in use");
    if (block->prevPtr) block->prevPtr->nextPtr = block->nextPtr;
    if (block->nextPtr) block->nextPtr->prevPtr = block->prevPtr;
    UnpoisonWords(block);
    Kob_Free(block);
}

// Makes the allocation the first of a new block.
void* MoveToNewBlock(ExecEnv* env, size_t numBytes) {
    ExecStack* old = env->execStackPtr;
    StackWord* marker = old->markerPtr;
    KobGrowStack(env, StackWordsFor(numBytes) + 1);
    void* memory = StackAlloc(env, numBytes);
    memcpy(memory, marker + 1, static_cast<size_t>(old->tosPtr - (marker + 1)) * sizeof(StackWord));

    old->tosPtr = marker;
    old->markerPtr = marker->previousMarker;
    if (!old->markerPtr) DeleteBlock(old);
    return memory;
}

ExecEnv* spareEnv = nullptr;

#if defined(KOB_ADDRESS_SANITIZER)
// The kept environment holds its stack and two values, which must still be seen as the process ends.
struct SpareAtExit {
    ~SpareAtExit() {
        if (spareEnv) KobUnpoisonRecord(spareEnv);
    }
} spareAtExit;
#endif

bool MayKeep(const ExecEnv* env) {
    const ExecStack* block = env->execStackPtr;
    return !spareEnv && !block->prevPtr && !block->nextPtr && !block->markerPtr && !env->callbackPtr && !env->corPtr &&
           !KobInExit();
}

void Destroy(ExecEnv* env) {
    ExecStack* block = env->execStackPtr;
    if (block->nextPtr) block = block->nextPtr;
    while (block) DeleteBlock(std::exchange(block, block->prevPtr));

    if (!KobInExit()) {
        if (env->callbackPtr) Kob_Panic("Deleting execEnv with pending KEOV callbacks!");
        if (env->corPtr) Kob_Panic("Deleting execEnv with existing coroutine");
    }
    delete env;
}

}  // namespace

ExecEnv* KobCreateExecEnv(Interp* interp, size_t size) {
    if (ExecEnv* env = spareEnv) {
        KobUnpoisonRecord(env);
        if (CapacityOf(env->execStackPtr) == size) {
            spareEnv = nullptr;
            UnpoisonWords(env->execStackPtr);
            env->interp = interp;
            return env;
        }
        KobPoisonRecord(env);
    }
    return new ExecEnv{
        .execStackPtr = NewBlock(size, nullptr), .constants = {ObjRef(NewInt(0)), ObjRef(NewInt(1))}, .interp = interp};
}

void KobDeleteExecEnv(ExecEnv* env) {
    if (!MayKeep(env)) return Destroy(env);
    env->interp = nullptr;
    env->rewind = false;
    env->nestedRuns = 0;
    spareEnv = env;
    PoisonWords(env->execStackPtr);
    KobPoisonRecord(env);
}

void KobFinalizeExecEnvs() {
    if (!spareEnv) return;
    KobUnpoisonRecord(spareEnv);
    Destroy(std::exchange(spareEnv, nullptr));
}

ExecStack* KobGrowStack(ExecEnv* env, size_t words) {
    ExecStack* current = env->execStackPtr;
    size_t size = CapacityOf(current);
    if (ExecStack* spare = current->nextPtr) {
        if (spare->markerPtr) Kob_Panic("STACK: Stack after current is in use");
        if (spare->nextPtr) Kob_Panic("STACK: Stack after current is not last");
        size = CapacityOf(spare);
        if (size >= words) {
            UnpoisonWords(spare);
            return env->execStackPtr = spare;
        }
        DeleteBlock(spare);
    }
    size = std::max<size_t>(size, 1);
    do {
        size *= 2;
    } while (size < words);
    return env->execStackPtr = NewBlock(size, current);
}

// The newest block stays as the spare one, so that a depth that hovers at a boundary costs no heap calls.
void KobLeaveStackBlock(ExecEnv* env) {
    ExecStack* emptied = env->execStackPtr;
    env->execStackPtr = emptied->prevPtr;
    if (emptied->nextPtr) return DeleteBlock(emptied);
    PoisonWords(emptied);
}

void PanicStackOrder(const void* given, const void* expected) {
    Kob_Panic("KobStackFree: incorrect freePtr (%p != %p). Call out of sequence?", given, expected);
}

void* StackRealloc(ExecEnv* env, void* memory, size_t numBytes) {
    ExecStack* block = env->execStackPtr;
    if (!block->markerPtr) Kob_Panic("STACK: Reallocating with no previous alloc");
    StackWord* start = block->markerPtr + 1;
    if (memory != start) Kob_Panic("KobStackRealloc: incorrect ptr. Call out of sequence?");

    size_t words = StackWordsFor(numBytes);
    if (words > static_cast<size_t>(block->endPtr - start)) return MoveToNewBlock(env, numBytes);
    block->tosPtr = start + words;
    return memory;
}

void* KobStackRealloc(Interp* interp, void* memory, size_t numBytes) {
    if (!interp || !interp->execEnvPtr) return Kob_Realloc(memory, numBytes);
    return StackRealloc(interp->execEnvPtr, memory, numBytes);
}

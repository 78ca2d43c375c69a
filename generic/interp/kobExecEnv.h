// Execution environments. An interpreter has one, and each coroutine another: a list of callbacks, and the evaluation
// stack, which is last-in-first-out memory for frames, operands and scratch work.
//
// The stack is a chain of blocks, so growing it moves nothing. Each allocation is preceded by a marker word that points
// at the marker of the allocation before it.
#pragma once

#include <memory>

#include "interp/kobInterp.h"

struct CoroutineData;

struct alignas(8) StackWord {
    StackWord* previousMarker;
};

// The words follow the record.
struct alignas(StackWord) ExecStack {
    ExecStack* prevPtr;
    ExecStack* nextPtr;    // of the current block: an empty one that is kept for reuse, or null
    StackWord* markerPtr;  // of the newest allocation; null in an empty block
    StackWord* tosPtr;     // the first free word
    StackWord* endPtr;     // just beyond the last word

    StackWord* stackWords() { return reinterpret_cast<StackWord*>(this + 1); }
};

struct ExecEnv {
    ExecStack* execStackPtr = nullptr;
    NRE_callback* callbackPtr = nullptr;
    ObjRef constants[2];  // the integers 0 and 1
    Interp* interp = nullptr;
    CoroutineData* corPtr = nullptr;  // null in the interpreter's own environment
    bool rewind = false;              // its coroutine is being killed: every evaluation ends at once
    int nestedRuns = 0;               // runs that instructions have started, which raise no nesting level
};

// The size is that of the first block of the stack, in words.
ExecEnv* KobCreateExecEnv(Interp* interp, size_t size);
void KobDeleteExecEnv(ExecEnv* env);

// Part of the full finalisation: frees the environment that is kept for reuse.
void KobFinalizeExecEnvs();

// A shared 0 or 1.
KOB_INLINE Kob_Obj* TruthObj(const Interp* interp, bool truth) { return interp->execEnvPtr->constants[truth]; }

// The slow paths of the functions below.
ExecStack* KobGrowStack(ExecEnv* env, size_t words);
void KobLeaveStackBlock(ExecEnv* env);
[[noreturn]] void PanicStackOrder(const void* given, const void* expected);

constexpr size_t StackWordsFor(size_t numBytes) { return (numBytes + sizeof(StackWord) - 1) / sizeof(StackWord); }

// The words that an allocation of `numBytes` takes, its marker included.
constexpr size_t StackTakesWords(size_t numBytes) { return StackWordsFor(numBytes) + 1; }

// Whether an allocation of that many words fits in the block.
KOB_INLINE bool StackHasRoom(const ExecStack* block, size_t words) {
    return words <= static_cast<size_t>(block->endPtr - block->tosPtr);
}

// An allocation of that many words in a block that has room for it.
KOB_INLINE void* TakeStackWords(ExecStack* block, size_t words) {
    StackWord* marker = block->tosPtr;
    marker->previousMarker = std::exchange(block->markerPtr, marker);
    block->tosPtr = marker + words;
    return marker + 1;
}

// An allocation of that many words.
KOB_INLINE void* StackAllocWords(ExecEnv* env, size_t words) {
    ExecStack* block = env->execStackPtr;
    if (!StackHasRoom(block, words)) [[unlikely]]
        block = KobGrowStack(env, words);
    return TakeStackWords(block, words);
}

KOB_INLINE void* StackAlloc(ExecEnv* env, size_t numBytes) { return StackAllocWords(env, StackTakesWords(numBytes)); }

// Releases the newest allocation, which `memory` must be unless it is null.
KOB_INLINE void StackFree(ExecEnv* env, void* memory) {
    ExecStack* block = env->execStackPtr;
    StackWord* marker = block->markerPtr;
    if (memory != marker + 1 && memory) [[unlikely]]
        PanicStackOrder(memory, marker + 1);
    block->tosPtr = marker;
    block->markerPtr = marker->previousMarker;
    if (!block->markerPtr && block->prevPtr) [[unlikely]]
        KobLeaveStackBlock(env);
}

// The same on an interpreter's current stack, or on the heap when there is no interpreter or it has no environment.
KOB_INLINE void* KobStackAlloc(Interp* interp, size_t numBytes) {
    return interp && interp->execEnvPtr ? StackAlloc(interp->execEnvPtr, numBytes) : Kob_Alloc(numBytes);
}
KOB_INLINE void KobStackFree(Interp* interp, void* memory) {
    interp && interp->execEnvPtr ? StackFree(interp->execEnvPtr, memory) : Kob_Free(memory);
}

// Resizes the newest allocation, which may move.
void* StackRealloc(ExecEnv* env, void* memory, size_t numBytes);
void* KobStackRealloc(Interp* interp, void* memory, size_t numBytes);

// Owns a record on the evaluation stack. Scratch memory must be released in the reverse order of its allocation; a
// handle takes two words of a callback.
template <class T>
class [[nodiscard]] Scratch {
public:
    template <class... Args>
    explicit Scratch(Interp* interp, Args&&... args)
        : env_(interp->execEnvPtr), record_(new (StackAlloc(env_, sizeof(T))) T{std::forward<Args>(args)...}) {
        static_assert(alignof(T) <= alignof(StackWord));
    }
    Scratch(Scratch&& other) noexcept : env_(other.env_), record_(std::exchange(other.record_, nullptr)) {}
    ~Scratch() {
        if (!record_) return;
        record_->~T();
        StackFree(env_, record_);
    }

    T* get() const { return record_; }
    T* operator->() const { return record_; }
    T& operator*() const { return *record_; }

private:
    ExecEnv* env_;
    T* record_;
};

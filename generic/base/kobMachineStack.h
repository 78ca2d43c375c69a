// Tells code that recurses at a script's bidding when to stop, so that no script can overflow the machine stack.
#pragma once

#include "base/kobCommon.h"

// The last stretch of the main thread's stack, which is kept for reporting the error.
struct StackReserve {
    uintptr_t start;
    uintptr_t size;
};

extern const StackReserve kobStackReserve;

KOB_INLINE bool KobMachineStackLow() {
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - kobStackReserve.start < kobStackReserve.size;
}

// An address inside the function's own stack frame.
void* KobStackPosition();

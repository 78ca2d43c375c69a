// The guard for code that recurses as deeply as a script chooses.
#pragma once

#include <cstdint>

// The last stretch of the machine stack, kept for reporting the error. Empty before KobInitMachineStack.
struct StackReserve {
    uintptr_t start;
    uintptr_t size;
};
extern StackReserve kobStackReserve;

// Measures the stack of the calling thread.
void KobInitMachineStack();

inline void* KobStackPosition() { return __builtin_frame_address(0); }

// True when the caller should fail with an error instead of going deeper. The position is that of a local rather than
// the frame's address, which would make every caller keep a frame pointer.
inline bool KobMachineStackIsLow() {
    char here;
    return reinterpret_cast<uintptr_t>(&here) - kobStackReserve.start < kobStackReserve.size;
}

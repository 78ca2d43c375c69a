// Finds the end of the machine stack, once, while the program starts and the stack is still nearly empty.
#include "base/kobMachineStack.h"

#include <sys/resource.h>

#include <algorithm>

namespace {

constexpr uintptr_t kAssumedStackSize = 256 << 10;
constexpr uintptr_t kLargestStackUsed = 256 << 20;

uintptr_t StackSize() {
    rlimit limit;
    if (getrlimit(RLIMIT_STACK, &limit) != 0) return kAssumedStackSize;
    return std::min<uint64_t>(limit.rlim_cur, kLargestStackUsed);
}

// The arguments and the environment lie above the first frame, and may take a quarter of the stack.
StackReserve FindReserve() {
    uintptr_t size = StackSize();
    return {reinterpret_cast<uintptr_t>(KobStackPosition()) - size, size / 3};
}

}  // namespace

const StackReserve kobStackReserve = FindReserve();

KOB_NOINLINE void* KobStackPosition() { return __builtin_frame_address(0); }

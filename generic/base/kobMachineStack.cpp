// Where the machine stack's reserve lies. The stack grows downwards.

#include "base/kobMachineStack.h"

#include <algorithm>

#include "base/kobPlatform.h"

StackReserve kobStackReserve;

void KobInitMachineStack() {
    constexpr uintptr_t kReserve = uintptr_t{256} * 1024;
    constexpr uintptr_t kMostToUse = uintptr_t{1024} * 1024 * 1024;  // "no limit" must not come to mean all of memory

    auto top = reinterpret_cast<uintptr_t>(KobStackPosition());
    uintptr_t room = std::min(top - KobpStackLimit(), kMostToUse);
    kobStackReserve = {top - room, std::min(kReserve, room / 2)};
}

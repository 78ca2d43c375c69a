// The machine under the runtime library: its clock, its processor, its stack, and waiting on its descriptors.
#pragma once

#include <cstdint>
#include <span>

#include "kob.h"

Kob_Time DosTimeOfDay();

// The registers EAX, EBX, ECX and EDX after the identification instruction; false on a processor without one.
bool DosCpuId(uint32_t leaf, uint32_t registers[4]);

// The lowest address that the calling thread's stack may grow to.
uintptr_t DosStackLimit();

// Masks of KOB_READABLE, KOB_WRITABLE and KOB_EXCEPTION.
struct DosWatch {
    int descriptor;
    int wanted;
    int ready;
};

// Waits until a descriptor is ready, the time (null for no limit) is up or a signal arrives, and fills in `ready`.
// A descriptor that has failed or whose peer has gone is ready to be read and written.
void DosSelect(std::span<DosWatch> watches, const Kob_Time* limit);

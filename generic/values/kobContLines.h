// Where a value's text had backslash-newline sequences before they became spaces, so that a script held in the value
// still gets true line numbers. Few values have such a record; they are kept in a table beside the values.
#pragma once

#include <vector>

#include "base/kobCommon.h"

struct ContLineLoc {
    std::vector<Kob_Size> offsets;  // ascending byte offsets into the value's text, then -1

    Kob_Size count() const { return SizeOf(offsets) - 1; }
};

// Replaces the value's record. A record lasts as long as the string form that it describes.
ContLineLoc* KobSetContLineInfo(Kob_Obj* value, std::span<const Kob_Size> offsets);

// For a value whose text is the stretch of a script that begins at `start`: records those of the script's offsets
// (which end with a negative one, and may be null) that fall inside the stretch.
void KobSetDerivedContLineInfo(Kob_Obj* value, Kob_Size start, const Kob_Size* offsets);

void KobCopyContLineInfo(Kob_Obj* destination, Kob_Obj* source);
ContLineLoc* KobGetContLineInfo(Kob_Obj* value);

// How many records there are, in all and for each group of addresses. Every string form that is freed forgets its
// record, and most often there are none, or none in its group: the counts tell without a lookup.
extern size_t kobContLineRecords;
inline constexpr size_t kContLineGroups = 1024;
extern uint32_t kobContLineGroups[kContLineGroups];
KOB_INLINE uint32_t& KobContLineGroupOf(const Kob_Obj* value) {
    return kobContLineGroups[reinterpret_cast<uintptr_t>(value) / sizeof(Kob_Obj) % kContLineGroups];
}
void KobForgetContLineRecord(Kob_Obj* value);
KOB_INLINE void KobForgetContLineInfo(Kob_Obj* value) {
    if (kobContLineRecords && KobContLineGroupOf(value)) [[unlikely]]
        KobForgetContLineRecord(value);
}

// Indices into lists and strings: 7, end, end-1, 3+2. The interpreter, which receives the message, may be null.
#pragma once

#include <cstdint>
#include <optional>

#include "kob.h"
#include "values/kobNumberObj.h"

extern const Kob_ObjType kobEndOffsetType;

// Resolves an index, `end` being the index of the last element. What lies outside stays outside, but not how far.
int KobParseIndex(Kob_Interp* interp, Kob_Obj* obj, Kob_WideInt end, Kob_WideInt* result);

// The same within 32 bits. Every index before the start is negative, and mostly -1.
inline std::optional<Kob_Size> ListIndex(Kob_Interp* interp, Kob_Obj* obj, Kob_Size end) {
    if (IsInt(obj) && static_cast<Kob_WideUInt>(IntOf(obj)) <= KOB_SIZE_MAX) [[likely]] {
        return static_cast<Kob_Size>(IntOf(obj));
    }
    Kob_Size index;
    if (Kob_GetIntForIndex(interp, obj, end, &index) != KOB_OK) return std::nullopt;
    return index;
}

// An index as an instruction operand: itself when not negative, KOB_INDEX_END - k for end-k.
inline constexpr int KOB_INDEX_START = 0;
inline constexpr int KOB_INDEX_END = -2;

// Indices that lie before the start or after the end of every list become `before` and `after`.
int KobIndexEncode(Kob_Interp* interp, Kob_Obj* obj, int before, int after, int* encoded);

inline std::optional<int> EncodeIndex(Kob_Interp* interp, Kob_Obj* obj, int before, int after) {
    int encoded;
    if (KobIndexEncode(interp, obj, before, after, &encoded) != KOB_OK) return std::nullopt;
    return encoded;
}

inline Kob_Size KobIndexDecode(int encoded, Kob_Size end) {
    if (encoded > KOB_INDEX_END) return encoded;
    int64_t index = int64_t{end} + encoded - KOB_INDEX_END;
    return index < 0 ? KOB_INDEX_NONE : static_cast<Kob_Size>(index);
}

// Word lookup. An "index" value holds the table in its first word, and the stride and the answer in its second.

#include "values/kobLookup.h"

#include "base/kobSmallVector.h"
#include "values/kobChoice.h"
#include "values/kobNumberObj.h"

namespace {

// Views an array of records of any type, each beginning with a pointer to its key. With a stride
// of 24, key 2 is read at byte 48. A null key ends the table.
struct KeyTable {
    const void* records;
    Kob_Size stride;

    const char* operator[](Kob_Size index) const {
        return *reinterpret_cast<const char* const*>(static_cast<const char*>(records) + ptrdiff_t{stride} * index);
    }
};

// Only the address of the table is kept, so a table must outlive the words that remember it;
// KOB_INDEX_NO_CACHE avoids the tie.
struct IndexRep {
    KeyTable table;
    Kob_Size index;
};

constexpr int kHalfWordBits = 16;
constexpr Kob_Size kHalfWordLimit = 1 << kHalfWordBits;

// Undoes the packing: stride 24 and index 2 are held as 24 * 65536 + 3 = 1572867, which gives back
// 24 and 3 - 1. Adding one lets an index of -1 be stored as 0.
IndexRep RepOf(const Kob_Obj* word) {
    auto [records, packed] = word->internalRep.ptrAndWordValue;
    return {{records, static_cast<Kob_Size>(packed >> kHalfWordBits)},
            static_cast<Kob_Size>(packed % kHalfWordLimit) - 1};
}

void Remember(Kob_Obj* word, IndexRep rep) {
    // What does not fit in its half, such as an index above 65534, is not remembered. The word
    // keeps its old form and the next lookup searches again.
    if (rep.table.stride >= kHalfWordLimit || rep.index + 1 >= kHalfWordLimit) return;
    uintptr_t packed =
        static_cast<uintptr_t>(rep.table.stride) << kHalfWordBits | static_cast<uintptr_t>(rep.index + 1);
    // The word must have its text by now, or its value would be lost with the old form. The search
    // has already asked for it.
    DropInternalRep(word);
    word->internalRep.ptrAndWordValue = {const_cast<void*>(rep.table.records), packed};
    word->typePtr = &kobIndexType;
}

void UpdateStringOfIndex(Kob_Obj* word) { SetStringRep(word, FullKeyOf(word)); }

// "must be a, b, or c"
std::string DescribeKeys(KeyTable table, bool emptyAllowed) {
    SmallVector<const char*, 32> keys;
    for (Kob_Size i = 0; table[i]; i++) {
        // Empty keys keep their index in the table but are not offered to the user.
        if (*table[i]) keys.push_back(table[i]);
    }
    if (keys.empty()) return "no valid options";

    std::string text = StrFormat("must be %s", keys[0]);
    for (Kob_Size i = 1; i < keys.size(); i++) {
        // Two keys give "a or b" and three give "a, b, or c". When the empty text is allowed it
        // comes last, as in "a, b, or \"\"", so no key gets the "or".
        bool isLast = i == keys.size() - 1 && !emptyAllowed;
        text += !isLast ? ", " : i > 1 ? ", or " : " or ";
        text += keys[i];
    }
    return emptyAllowed ? text + ", or \"\"" : text;
}

// The text is followed by a NUL.
std::optional<Kob_Size> Search(Kob_Interp* interp, std::string_view text, KeyTable table, const char* what, int flags) {
    // This is a successful answer, unlike the empty optional of a failed search.
    if (text.empty() && (flags & KOB_INDEX_NULL_OK)) return KOB_INDEX_NONE;
    Kob_Size candidate = KOB_INDEX_NONE;
    Kob_Size candidateCount = 0;
    for (Kob_Size i = 0; const char* key = table[i]; i++) {
        size_t common = 0;
        while (key[common] && key[common] == text.data()[common]) common++;
        // The comparison ended inside the text, so the text is no prefix of this key. The NUL
        // after the text stops the loop at its end when the key is longer.
        if (common < text.size()) continue;
        // An exact match wins at once, even after longer candidates: "in" finds "in" although
        // "index" came before it.
        if (!key[common]) return i;
        candidate = i;
        candidateCount++;
    }
    // Clearing the count refuses abbreviations and also makes the message say "bad" instead of
    // "ambiguous".
    if (flags & KOB_INDEX_EXACT) candidateCount = 0;
    // Empty text is a prefix of every key, so without the second test it would select the key of a
    // one-key table.
    if (candidateCount == 1 && !text.empty()) return candidate;
    if (!interp) return std::nullopt;
    return Fail(interp, {"KOB", "LOOKUP", "INDEX", what, text}, "%s %s \"%s\": %s",
                candidateCount > 1 ? "ambiguous" : "bad", what, text, DescribeKeys(table, flags & KOB_INDEX_NULL_OK));
}

int StoreIndex(void* place, int flags, Kob_Size index) {
    constexpr int kSizeBits = 0x1E;
    if (!place) return KOB_OK;
    // The size flag must match the variable behind `place`, since it alone decides how many bytes
    // are written. Without one, 32 bits are.
    switch (flags & kSizeBits) {
        case KOB_INDEX_SIZE_CHAR: *static_cast<int8_t*>(place) = static_cast<int8_t>(index); break;
        case KOB_INDEX_SIZE_SHORT: *static_cast<int16_t*>(place) = static_cast<int16_t>(index); break;
        case KOB_INDEX_SIZE_WIDE: *static_cast<int64_t*>(place) = index; break;
        default: *static_cast<int32_t*>(place) = index;
    }
    return KOB_OK;
}

constexpr auto kCompletionCodes = Choices<int>(
    {{"ok", KOB_OK}, {"error", KOB_ERROR}, {"return", KOB_RETURN}, {"break", KOB_BREAK}, {"continue", KOB_CONTINUE}});

}  // namespace

const Kob_ObjType kobIndexType = {.name = "index", .updateStringProc = UpdateStringOfIndex};

std::string_view FullKeyOf(Kob_Obj* word) {
    // A word that was abbreviated yields the whole key, while a word that is no index yields its
    // own text.
    if (!IsIndexWord(word)) return Str(word);
    IndexRep rep = RepOf(word);
    return rep.index == KOB_INDEX_NONE ? "" : rep.table[rep.index];
}

int LookupIndexUnchecked(Kob_Interp* interp, Kob_Obj* obj, const void* table, Kob_Size stride, const char* what,
                         int flags, void* index) {
    bool caching = obj && !(flags & KOB_INDEX_NO_CACHE);
    if (caching && IsIndexWord(obj)) {
        IndexRep rep = RepOf(obj);
        bool sameTable = rep.table.records == table && rep.table.stride == stride;
        // A remembered KOB_INDEX_NONE came from empty text that was allowed then. This call may
        // not allow it, so the search decides again.
        if (sameTable && rep.index != KOB_INDEX_NONE) return StoreIndex(index, flags, rep.index);
    }
    // A null `obj` is looked up as empty text.
    auto found = Search(interp, obj ? Str(obj) : "", {table, stride}, what, flags);
    if (!found) return KOB_ERROR;
    if (caching) Remember(obj, {{table, stride}, *found});
    return StoreIndex(index, flags, *found);
}

int Kob_LookupIndex(Kob_Interp* interp, Kob_Obj* word, const void* table, Kob_Size stride, const char* what, int flags,
                    void* index) {
    // With a smaller stride the key pointers would overlap, and with 0 the search would never move
    // on to the null key.
    if (stride < static_cast<Kob_Size>(sizeof(char*)))
        return Fail(interp, "Invalid %s value %td.", "struct offset", stride);
    return LookupIndexUnchecked(interp, word, table, stride, what, flags, index);
}

int KobGetCompletionCodeFromObj(Kob_Interp* interp, Kob_Obj* obj, int* code) {
    // Both attempts are silent, because the one message below covers numbers and names. "7" gives
    // 7, "break" gives KOB_BREAK, and "brea" fails since names must be complete.
    auto found = GetInt(nullptr, obj);
    if (!found) found = Choose(nullptr, obj, kCompletionCodes, "code", KOB_INDEX_EXACT);
    if (!found) {
        return Fail(interp, {"KOB", "RESULT", "ILLEGAL_CODE"},
                    "bad completion code \"%s\": must be ok, error, return, break, continue, or an integer", obj);
    }
    *code = *found;
    return KOB_OK;
}

int KobCommandWordLimitError(Kob_Interp* interp, Kob_Size count) {
    // A count that is not positive is left out of the message.
    if (count > 0) return Fail(interp, "Number of words (%td) in command exceeds limit %td.", count, KOB_SIZE_MAX);
    return Fail(interp, "Number of words in command exceeds limit %td.", KOB_SIZE_MAX);
}

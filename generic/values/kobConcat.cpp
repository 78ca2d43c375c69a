// Concatenation of values: as lists when that says the same as joining their texts would.

#include <algorithm>

#include "base/kobDString.h"
#include "base/kobListText.h"
#include "values/kobListObj.h"
#include "values/kobStringObj.h"

namespace {

bool NeedsNoParsing(const Kob_Obj* value) { return IsCanonicalList(value) || IndexProcOf(value); }

// A leading "#" is quoted in the text of the list that it starts, and would not be in the middle of another.
bool StartsWithHash(const ListView& list) { return !list.empty() && BriefText(list.front()).starts_with('#'); }

// Null when the texts have to be joined after all.
Kob_Obj* ConcatLists(ObjSpan values) {
    ObjRef joined;
    for (Kob_Obj* value : values) {
        if (!NeedsNoParsing(value)) continue;
        if (!joined) {
            joined = KobListObjCopy(nullptr, value);
            if (!joined) return nullptr;
            continue;
        }
        auto elements = ListElements(nullptr, value);
        if (!elements || StartsWithHash(*elements)) return nullptr;
        if (KobListObjAppendElements(nullptr, joined, elements->span()) != KOB_OK) return nullptr;
    }
    return joined ? joined.releaseFresh() : NewObj();
}

Kob_Obj* ConcatTexts(ObjSpan values) {
    DString joined;
    for (Kob_Obj* value : values) {
        std::string_view piece = TrimForConcat(Str(value));
        if (!joined.empty() && !piece.empty()) joined += ' ';
        joined += piece;
    }
    return joined.toObj();
}

}  // namespace

Kob_Obj* Kob_ConcatObj(Kob_Size objc, Kob_Obj* const objv[]) {
    ObjSpan values(objv, static_cast<size_t>(std::max(objc, 0)));
    auto joinsAsList = [](Kob_Obj* value) { return NeedsNoParsing(value) || IsEmpty(value); };
    Kob_Obj* list = std::all_of(values.begin(), values.end(), joinsAsList) ? ConcatLists(values) : nullptr;
    return list ? list : ConcatTexts(values);
}

// A list's text is made of the texts of its elements. Asking each for its own would recurse once for every level, so
// the nested lists and dictionaries get theirs beforehand, innermost first, from a work list.
#include "values/kobNestedText.h"

#include "base/kobListText.h"
#include "base/kobSmallVector.h"
#include "values/kobDictObj.h"
#include "values/kobListObj.h"
#include "values/kobStringObj.h"

namespace {

using WorkList = SmallVector<Kob_Obj*, 32>;

bool NestsWithoutText(const Kob_Obj* value) { return !value->bytes && (IsList(value) || IsDict(value)); }

// Whether the list or dictionary had any parts that must come first.
bool AddTextlessParts(Kob_Obj* container, WorkList& work) {
    Kob_Size before = work.size();
    auto add = [&](Kob_Obj* part) {
        if (NestsWithoutText(part)) work.push_back(part);
    };
    if (IsList(container)) {
        for (Kob_Obj* element : ElementsOf(container)) add(element);
    } else {
        for (DictPair pair : DictView(Rep<Dict>(container))) add(pair.value);
    }
    return work.size() > before;
}

void GenerateInnermostFirst(Kob_Obj* container) {
    WorkList work{container};
    while (!work.empty()) {
        Kob_Obj* next = work.back();
        if (!next->bytes && AddTextlessParts(next, work)) continue;
        Str(next);
        work.pop_back();
    }
}

int HashRule(Kob_Size index) { return index > 0 ? KOB_DONT_QUOTE_HASH : 0; }

}  // namespace

void WriteListText(Kob_Obj* value, ObjSpan elements) {
    if (elements.empty()) return SetStringRep(value, "");

    Kob_Size count = SizeOf(elements);
    SmallVector<char, 64> quoting(count);
    uint64_t length = count - 1;
    for (Kob_Size i = 0; i < count; i++) {
        Kob_Obj* element = elements[i];
        if (NestsWithoutText(element)) GenerateInnermostFirst(element);
        quoting[i] = static_cast<char>(HashRule(i));
        length += IsBareInt(element) ? TextLength(element) : KobScanElement(Str(element), &quoting[i]);
    }

    char* start = ReserveStringRep(value, length);
    char* out = start;
    for (Kob_Size i = 0; i < count; i++) {
        Kob_Obj* element = elements[i];
        if (i > 0) *out++ = ' ';
        if (IsBareInt(element)) {
            out = CopyText(element, out);
        } else {
            out += KobConvertElement(Str(element), out, quoting[i] | HashRule(i));
        }
    }
    *out = '\0';
    value->length = static_cast<Kob_Size>(out - start);
}

namespace {

// Whether `text` begins with `form`, and if so steps over it. Forms are short, and a byte loop beats a call.
bool SkipOver(std::string_view form, const char*& at, const char* end) {
    if (static_cast<size_t>(end - at) < form.size()) return false;
    for (char byte : form) {
        if (*at++ != byte) return false;
    }
    return true;
}

// The same for the form that an element takes when it needs quoting.
KOB_NOINLINE bool SkipOverQuoted(std::string_view element, int hashRule, const char*& at, const char* end) {
    char quoting = static_cast<char>(hashRule);
    int64_t most = KobScanElement(element, &quoting);
    if (most > kMaxTextLength) return false;
    SmallVector<char, 64> written(static_cast<Kob_Size>(most));
    Kob_Size length = KobConvertElement(element, written.data(), quoting | hashRule);
    return SkipOver({written.data(), static_cast<size_t>(length)}, at, end);
}

// Writing the range's text would have given each of its elements a text of its own, so the elements after the place
// where it differs get theirs too.
KOB_NOINLINE bool Differs(ObjSpan rest) {
    for (Kob_Obj* element : rest) {
        if (NestsWithoutText(element)) GenerateInnermostFirst(element);
        if (!IsBareInt(element)) Str(element);
    }
    return false;
}

}  // namespace

bool ListTextIs(ObjSpan elements, std::string_view text) {
    const char* at = text.data();
    const char* end = at + text.size();
    for (Kob_Size i = 0; i < SizeOf(elements); i++) {
        if (i > 0 && !SkipOver(" ", at, end)) return Differs(elements.subspan(static_cast<size_t>(i)));
        Kob_Obj* element = elements[i];
        if (IsBareInt(element)) {
            char digits[KOB_INTEGER_SPACE];
            if (!SkipOver({digits, static_cast<size_t>(CopyText(element, digits) - digits)}, at, end)) {
                return Differs(elements.subspan(static_cast<size_t>(i) + 1));
            }
            continue;
        }
        if (NestsWithoutText(element)) GenerateInnermostFirst(element);
        std::string_view raw = Str(element);
        bool same =
            KobElementIsPlain(raw, HashRule(i)) ? SkipOver(raw, at, end) : SkipOverQuoted(raw, HashRule(i), at, end);
        if (!same) return Differs(elements.subspan(static_cast<size_t>(i) + 1));
    }
    return at == end;
}

// Dynamic strings: growth, list elements, and handing the buffer over to a value.

#include "base/kobDString.h"

#include <algorithm>

#include "base/kobAlloc.h"
#include "base/kobCommon.h"
#include "base/kobListText.h"
#include "base/kobUtf.h"

namespace {

bool IsInline(const Kob_DString* ds) { return ds->string == ds->staticSpace; }

void SetLength(Kob_DString* ds, Kob_Size length) {
    ds->length = length;
    ds->string[length] = '\0';
}

// Makes room, and follows `text` to the new buffer if it lay in the old one.
char* ReserveKeeping(Kob_DString* ds, size_t extra, std::string_view& text) {
    uintptr_t offset = reinterpret_cast<uintptr_t>(text.data()) - reinterpret_cast<uintptr_t>(ds->string);
    char* end = KobDStringReserve(ds, extra);
    if (offset <= static_cast<uintptr_t>(ds->length)) text = {ds->string + offset, text.size()};
    return end;
}

bool NeedsSpace(std::string_view list) { return NeedsSeparatorSpace(list.data(), list.data() + list.size()); }

bool HasElement(std::string_view list) {
    while (!list.empty() && KobIsSpaceChar(list.back())) list.remove_suffix(1);
    return NeedsSpace(list);
}

}  // namespace

void Kob_DStringInit(Kob_DString* ds) {
    ds->string = ds->staticSpace;
    ds->spaceAvl = KOB_DSTRING_STATIC_SIZE;
    SetLength(ds, 0);
}

void Kob_DStringFree(Kob_DString* ds) {
    if (!IsInline(ds)) Kob_Free(ds->string);
    Kob_DStringInit(ds);
}

char* KobDStringReserve(Kob_DString* ds, size_t extra) {
    if (extra > static_cast<size_t>(kMaxTextLength - ds->length)) PanicTooLarge();
    Kob_Size needed = ds->length + static_cast<Kob_Size>(extra) + 1;
    if (needed <= ds->spaceAvl) return ds->string + ds->length;

    if (IsInline(ds)) {
        ds->string = static_cast<char*>(KobAllocElemsEx(needed, 1, 0, &ds->spaceAvl));
        memcpy(ds->string, ds->staticSpace, static_cast<size_t>(ds->length) + 1);
    } else {
        ds->string = static_cast<char*>(KobReallocElemsEx(ds->string, needed, 1, 0, &ds->spaceAvl));
    }
    return ds->string + ds->length;
}

void Kob_DStringSetLength(Kob_DString* ds, Kob_Size length) {
    if (length == KOB_SIZE_MAX) Kob_Panic("Kob_Concat: max size of Kob value exceeded");
    if (length >= ds->spaceAvl) KobDStringReserve(ds, static_cast<size_t>(length - ds->length));
    SetLength(ds, std::max(length, 0));
}

void KobDStringAppendView(Kob_DString* ds, std::string_view text) {
    if (text.empty()) return;
    char* end = ReserveKeeping(ds, text.size(), text);
    memmove(end, text.data(), text.size());
    SetLength(ds, ds->length + SizeOf(text));
}

char* Kob_DStringAppend(Kob_DString* ds, const char* bytes, Kob_Size length) {
    KobDStringAppendView(ds, TextView(bytes, length));
    return ds->string;
}

char* KobDStringAppendObj(Kob_DString* ds, Kob_Obj* obj) {
    Kob_Size length;
    const char* bytes = Kob_GetStringFromObj(obj, &length);
    return Kob_DStringAppend(ds, bytes, length);
}

void KobDStringAppendElementView(Kob_DString* ds, std::string_view element) {
    bool needsSpace = NeedsSpace(View(ds));
    int hashRule = needsSpace || HasElement(View(ds)) ? KOB_DONT_QUOTE_HASH : 0;
    auto flags = static_cast<char>(hashRule);
    int64_t size = std::min<int64_t>(KobScanElement(element, &flags) + needsSpace, KOB_SIZE_MAX);

    char* end = ReserveKeeping(ds, static_cast<size_t>(size), element);
    if (needsSpace) *end++ = ' ';
    SetLength(ds, ds->length + needsSpace + KobConvertElement(element, end, flags | hashRule));
}

char* Kob_DStringAppendElement(Kob_DString* ds, const char* element) {
    KobDStringAppendElementView(ds, TextView(element, -1));
    return ds->string;
}

void Kob_DStringStartSublist(Kob_DString* ds) { KobDStringAppendView(ds, NeedsSpace(View(ds)) ? " {" : "{"); }

void Kob_DStringEndSublist(Kob_DString* ds) { KobDStringAppendView(ds, "}"); }

Kob_Obj* Kob_DStringToObj(Kob_DString* ds) {
    Kob_Obj* obj;
    if (IsInline(ds) || ds->length == 0) {
        obj = Kob_NewStringObj(ds->string, ds->length);
    } else {
        obj = Kob_NewObj();
        obj->length = ds->length;
        obj->bytes = std::exchange(ds->string, ds->staticSpace);
    }
    Kob_DStringFree(ds);
    return obj;
}

void Kob_DStringResult(Kob_Interp* interp, Kob_DString* ds) { Kob_SetObjResult(interp, Kob_DStringToObj(ds)); }

void Kob_DStringGetResult(Kob_Interp* interp, Kob_DString* ds) {
    Kob_DStringFree(ds);
    KobDStringAppendObj(ds, Kob_GetObjResult(interp));
    Kob_ResetResult(interp);
}

// The "clock-format" type. A catalog keeps every format that it has localised, and with it the parsed tokens.
#include "clock/kobClockFormatObj.h"

#include "clock/kobClockLocale.h"

namespace {

// Declared ahead because the type's copy procedure calls it while its definition needs the type.
void Attach(Kob_Obj* value, ClockFmtScnStorage* storage);

// Copies of a value share one storage, tokens included, and the last reference deletes it.
const Kob_ObjType kClockFormatType = {
    .name = "clock-format",
    .freeIntRepProc = [](Kob_Obj* value) { DeleteWithLastRef(Rep<ClockFmtScnStorage>(value)); },
    .dupIntRepProc = [](Kob_Obj* source, Kob_Obj* copy) { Attach(copy, Rep<ClockFmtScnStorage>(source)); },
    .updateStringProc = [](Kob_Obj* value) { SetStringRep(value, Rep<ClockFmtScnStorage>(value)->text); },
};

void Attach(Kob_Obj* value, ClockFmtScnStorage* storage) {
    // The value gets a reference of its own. New storage starts at a count of 0, so this brings it
    // to 1.
    SetRep(value, kClockFormatType, ClockFormatRef(storage).release());
}

ClockFormatRef ClockFmtObjGetStorage(Kob_Obj* format) {
    if (!HasType(format, kClockFormatType)) Attach(format, new ClockFmtScnStorage{.text = std::string(Str(format))});
    return ClockFormatRef(Rep<ClockFmtScnStorage>(format));
}

}  // namespace

FormatPiece TakeFormatPiece(std::string_view& format, bool (*isGroup)(std::string_view group)) {
    // Cuts `length` characters off the front of `format` and returns them as a view of the same
    // text.
    auto take = [&](size_t length) { return std::exchange(format, format.substr(length)).substr(0, length); };
    if (format.starts_with("%%")) return {take(2).substr(1)};
    if (format.starts_with('%')) {
        // For "%d at %H" the pieces are the group "d", the text " at " and the group "H". An
        // unknown group falls through and is kept as text, with its percent sign.
        std::string_view group = format.substr(1, format.starts_with("%E") || format.starts_with("%O") ? 2 : 1);
        if (isGroup(group)) return {take(group.size() + 1), group};
    }
    // The search starts at the second character, so a stray "%" at the front is taken as well and
    // the caller's loop always advances.
    return {take(std::min(format.find('%', 1), format.size()))};
}

ClockFormatRef ClockLocalizeFormat(Interp* interp, Catalog& catalog, Kob_Obj* format) {
    // This reference keeps the storage and its catalogKey in place during the script call below,
    // even if `format` changes its type meanwhile.
    ClockFormatRef plain = ClockFmtObjGetStorage(format);
    if (!plain->catalogKey) plain->catalogKey = ObjFormat("FMT_%s", format);
    if (Kob_Obj* known = ClockMCFind(catalog, plain->catalogKey)) return ClockFmtObjGetStorage(known);

    ObjRef answer = CallClockLibrary(interp, "LocalizeFormat", {catalog.locale, format, catalog.entries});
    if (!answer) return nullptr;
    // A copy, which no script can turn into something else.
    ObjRef localized(NewString(Str(answer)));
    // Stored only after success, so a failed call is tried again next time. The storage made from
    // `localized` stays with this value, and later calls find its tokens there.
    ClockMCSet(catalog, plain->catalogKey, localized);
    return ClockFmtObjGetStorage(localized);
}

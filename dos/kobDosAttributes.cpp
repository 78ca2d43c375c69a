// What `file attributes` shows of a native file, and the list of drives.
#include <array>

#include "dos/kobDosFilesystem.h"
#include "dos/runtime/dosEnvironment.h"
#include "dos/runtime/dosFiles.h"
#include "values/kobListObj.h"
#include "values/kobNumberObj.h"
#include "values/kobPosixError.h"

namespace {

// Answers questions about a native file's attributes from one table, whose positions are the
// indexes that the get and set procedures receive. The list of names is derived from the same
// table, so the two cannot get out of step. Attributes with a mask go through the file's whole
// attribute word, while the two names are taken from the path alone. The list of drives is
// independent of all this.
struct Attribute {
    const char* name;
    int mask;  // in the attribute word; 0 for the two names, which can only be read
};

constexpr Attribute DosAttributeTable[] = {
    {"-archive", kDosArchive},   {"-hidden", kDosHidden}, {"-longname", 0},
    {"-readonly", kDosReadOnly}, {"-shortname", 0},       {"-system", kDosSystem},
};

// One element longer than the table: the last one stays null and ends the list.
constexpr auto kAttributeNames = [] {
    std::array<const char*, std::size(DosAttributeTable) + 1> names{};
    for (size_t i = 0; i < std::size(DosAttributeTable); i++) names[i] = DosAttributeTable[i].name;
    return names;
}();

std::optional<int> ReadAttributeWord(Kob_Interp* interp, Kob_Obj* path) {
    const char* name = Kob_FSGetNativePath(path);
    // A path without a native name gives -1 as well, so both failures leave by the same line.
    int word = name ? DosGetAttributes(name) : -1;
    if (word < 0) return Fail(interp, "%s:%s", path, Kob_PosixError(interp));
    return word;
}

// The runtime has no short names, so both of a file's names are the last element of its path.
Kob_Obj* GetLongOrShortName(Kob_Obj* path) {
    ObjRef list(Kob_FSSplitPath(path, nullptr));
    ListView elements = *ListElements(nullptr, list);
    return NewString(elements.empty() ? "" : Str(elements.back()));
}

}  // namespace

const char* const* NativeAttrNames(Kob_Obj*, Kob_Obj**) { return kAttributeNames.data(); }

int NativeAttrGet(Kob_Interp* interp, int index, Kob_Obj* path, Kob_Obj** value) {
    int mask = DosAttributeTable[index].mask;
    // For the two names the 0 still becomes an optional with a value, so the test below passes and
    // the file is not touched.
    auto word = mask ? ReadAttributeWord(interp, path) : 0;
    if (!word) return KOB_ERROR;
    *value = mask ? NewBool(*word & mask) : GetLongOrShortName(path);
    return KOB_OK;
}

int NativeAttrSet(Kob_Interp* interp, int index, Kob_Obj* path, Kob_Obj* value) {
    auto [attribute, mask] = DosAttributeTable[index];
    if (!mask)
        return Fail(interp, "cannot set attribute \"%s\" for file \"%s\": attribute is readonly", attribute, path);
    auto word = ReadAttributeWord(interp, path);
    // The value is parsed only after the word has been read, so trouble with the file is reported
    // before a bad boolean.
    auto isOn = word ? GetBool(interp, value) : std::nullopt;
    if (!isOn) return KOB_ERROR;

    // Changes one bit and keeps the rest: with word 0x21 and mask 0x01, on gives 0x21 and off
    // gives 0x20.
    int newWord = *isOn ? *word | mask : *word & ~mask;
    if (DosSetAttributes(Kob_FSGetNativePath(path), newWord) == 0) return KOB_OK;
    return Fail(interp, "%s:%s%d", path, Kob_PosixError(interp), newWord);
}

Kob_Obj* KobpListVolumes() {
    ObjRef roots(NewList());
    for (char letter : std::string_view(kDosDriveLetters)) ListAppend(roots, StrFormat("%c:/", letter));
    return roots.release();
}

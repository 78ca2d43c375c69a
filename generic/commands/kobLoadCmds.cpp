// load and unload. The process keeps one record for each library, and each interpreter the list of those that are
// attached to it. A library never leaves the process.
#include "commands/kobLoadCmds.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "base/kobPreserve.h"
#include "base/kobUtf.h"
#include "interp/kobInterp.h"
#include "values/kobChoice.h"
#include "values/kobListObj.h"

namespace {

using UnloadProc = int(Interp* interp, int flag);

// What an unload procedure is told.
constexpr int kDetachFromInterp = 1;
constexpr int kDetachFromProcess = 2;

// How a library serves one kind of interpreter, trusted or safe.
struct LibraryFace {
    Kob_LibraryInitProc* initProc = nullptr;
    UnloadProc* unloadProc = nullptr;
    int interpCount = 0;
};

struct LibraryRecord {
    std::string fileName;  // empty for a static library
    std::string prefix;
    LibraryFace trusted;
    LibraryFace safe;

    LibraryFace& faceFor(Interp* interp) { return Kob_IsSafe(interp) ? safe : trusted; }
    int interpCount() const { return trusted.interpCount + safe.interpCount; }
};

// Newest first.
using Libraries = std::vector<LibraryRecord*>;

// Never destroyed by the C++ runtime, so that the records stay reachable in a process that exits without finalising.
Libraries& Registry() {
    static auto* registry = new Libraries;
    return *registry;
}

LibraryRecord* Register(LibraryRecord record) {
    return *Registry().insert(Registry().begin(), new LibraryRecord(std::move(record)));
}

template <class Predicate>
LibraryRecord* FindIn(const Libraries& libraries, Predicate matches) {
    auto found = std::find_if(libraries.begin(), libraries.end(), matches);
    return found == libraries.end() ? nullptr : *found;
}

int CallUnloadProc(LibraryRecord* library, Interp* target, bool keepLibrary) {
    bool last = !keepLibrary && library->interpCount() <= 1;
    return library->faceFor(target).unloadProc(target, last ? kDetachFromProcess : kDetachFromInterp);
}

void CountDetached(LibraryRecord* library, Interp* target) {
    int& count = library->faceFor(target).interpCount;
    count = std::max(count - 1, 0);
}

void AttachedLibrariesCleanup(void* clientData, Interp* interp) {
    std::unique_ptr<Libraries> attached(static_cast<Libraries*>(clientData));
    for (LibraryRecord* library : *attached) {
        if (library->faceFor(interp).unloadProc && CallUnloadProc(library, interp, false) != KOB_OK) continue;
        CountDetached(library, interp);
    }
}

Libraries& AttachedTo(Interp* interp) {
    constexpr const char* key = "kobLoad";
    auto* attached = static_cast<Libraries*>(Kob_GetAssocData(interp, key, nullptr));
    if (!attached) Kob_SetAssocData(interp, key, AttachedLibrariesCleanup, attached = new Libraries);
    return *attached;
}

bool IsAttached(LibraryRecord* library, Interp* interp) {
    return FindIn(AttachedTo(interp), [&](LibraryRecord* other) { return other == library; });
}

void Attach(LibraryRecord* library, Interp* interp) {
    if (!IsAttached(library, interp)) AttachedTo(interp).insert(AttachedTo(interp).begin(), library);
}

// The words "fileName ?prefix? ?interp?".
struct Operands {
    Kob_Obj* path;
    std::string fileName;
    std::string prefix;
    Preserved<Interp> target;
};

std::optional<Operands> ParseOperands(Interp* interp, ObjSpan words) {
    if (Kob_FSConvertToPathType(interp, words[0]) != KOB_OK) return std::nullopt;
    Interp* target = words.size() == 3 ? Kob_GetChildInterp(interp, CStr(words[2])) : interp;
    if (!target) return std::nullopt;
    return Operands{words[0], CStr(words[0]), words.size() > 1 ? CStr(words[1]) : "", Preserved(target)};
}

bool NamesNothing(ObjSpan words) { return Str(words[0]).empty() && (words.size() == 1 || Str(words[1]).empty()); }

// "libfoo2.dxe" gives "Foo".
std::string GuessPrefix(Kob_Obj* path) {
    auto components = ListElements(nullptr, ObjRef(Kob_FSSplitPath(path, nullptr)));
    if (!components || components->empty()) return {};
    std::string_view name = Str(components->back());
    for (std::string_view lead : {"lib", "kob9"}) {
        if (name.starts_with(lead)) name.remove_prefix(lead.size());
    }

    const char* end = name.data();
    for (const char* next = end; *next; end = next) {
        int low = NextChar(next) & 0xFF;
        if (!Kob_UniCharIsWordChar(low) || Kob_UniCharIsDigit(low)) break;
    }
    std::string prefix(name.data(), end);
    prefix.resize(Kob_UtfToTitle(prefix.data()));
    return prefix;
}

LibraryRecord* LoadFile(Interp* interp, const Operands& operands, int flags) {
    std::string prefix = operands.prefix.empty() ? GuessPrefix(operands.path) : operands.prefix;
    if (prefix.empty()) {
        return Fail(interp, {"KOB", "OPERATION", "LOAD", "WHATLIBRARY"}, "cannot figure out prefix for %s",
                    operands.fileName);
    }

    std::string initName = prefix + "_Init";
    const char* const symbols[] = {initName.c_str(), nullptr};
    void* init;
    Kob_LoadHandle handle;
    if (Kob_FSLoadFile(interp, operands.path, symbols, flags, &init, &handle) != KOB_OK) return nullptr;

    auto find = [&](const char* suffix) { return Kob_FindSymbol(nullptr, handle, (prefix + suffix).c_str()); };
    auto face = [](void* initProc, void* unloadProc) {
        return LibraryFace{reinterpret_cast<Kob_LibraryInitProc*>(initProc), reinterpret_cast<UnloadProc*>(unloadProc)};
    };
    return Register(
        {operands.fileName, prefix, face(init, find("_Unload")), face(find("_SafeInit"), find("_SafeUnload"))});
}

LibraryRecord* FindOrLoad(Interp* interp, const Operands& operands, int flags) {
    auto sameFile = [&](LibraryRecord* library) { return library->fileName == operands.fileName; };
    auto samePrefix = [&](LibraryRecord* library) { return library->prefix == operands.prefix; };

    if (operands.fileName.empty()) {
        LibraryRecord* library = FindIn(Registry(), [&](auto* each) { return sameFile(each) && samePrefix(each); });
        if (library || (library = FindIn(Registry(), samePrefix))) return library;
        return Fail(interp, {"KOB", "OPERATION", "LOAD", "NOTSTATIC"},
                    "no library with prefix \"%s\" is loaded statically", operands.prefix);
    }
    LibraryRecord* library = FindIn(Registry(), sameFile);
    if (!library) return LoadFile(interp, operands, flags);
    if (operands.prefix.empty() || samePrefix(library)) return library;
    return Fail(interp, {"KOB", "OPERATION", "LOAD", "SPLITPERSONALITY"},
                "file \"%s\" is already loaded for prefix \"%s\"", operands.fileName, library->prefix);
}

// A library written for the oldest interface leaves its message in the interpreter's first word.
void TakeLegacyResult(Interp* interp) {
    if (!interp->legacyResult || !*interp->legacyResult || interp->legacyFreeProc != 0) return;
    Kob_SetObjResult(interp, NewString(std::exchange(interp->legacyResult, nullptr)));
    interp->legacyFreeProc = -1;
}

int Initialise(Interp* interp, LibraryRecord* library, Interp* target) {
    LibraryFace& face = library->faceFor(target);
    if (!face.initProc && Kob_IsSafe(target)) {
        return Fail(interp, {"KOB", "OPERATION", "LOAD", "UNSAFE"},
                    "cannot use library in a safe interpreter: no %s_SafeInit procedure", library->prefix);
    }
    if (!face.initProc) {
        return Fail(interp, {"KOB", "OPERATION", "LOAD", "ENTRYPOINT"},
                    "cannot attach library to interpreter: no %s_Init procedure", library->prefix);
    }

    if (int code = face.initProc(target); code != KOB_OK) {
        TakeLegacyResult(target);
        Kob_TransferResult(target, code, interp);
        return code;
    }
    face.interpCount++;
    Attach(library, target);
    return KOB_OK;
}

int UnloadLibraryRecord(Interp* interp, LibraryRecord* library, Interp* target, bool keepLibrary) {
    if (!library->faceFor(target).unloadProc) {
        return Fail(interp, {"KOB", "OPERATION", "UNLOAD", "CANNOT"},
                    "file \"%s\" cannot be unloaded under a %s interpreter", library->fileName,
                    Kob_IsSafe(target) ? "safe" : "trusted");
    }
    if (int code = CallUnloadProc(library, target, keepLibrary); code != KOB_OK) {
        Kob_TransferResult(target, code, interp);
        return code;
    }
    std::erase(AttachedTo(target), library);
    CountDetached(library, target);
    if (keepLibrary || library->interpCount() > 0) return KOB_OK;
    return Fail(interp, {"KOB", "OPERATION", "UNLOAD", "DISABLED"},
                "file \"%s\" cannot be unloaded: unloading disabled", library->fileName);
}

int Unload(Interp* interp, const Operands& operands, bool keepLibrary) {
    const std::string& fileName = operands.fileName;
    if (fileName.empty() && operands.prefix.empty()) {
        return Fail(interp, {"KOB", "OPERATION", "UNLOAD", "NOLIBRARY"}, "must specify either file name or prefix");
    }
    if (fileName.empty()) {
        return Fail(interp, {"KOB", "OPERATION", "UNLOAD", "STATIC"},
                    "library with prefix \"%s\" is loaded statically and cannot be unloaded", operands.prefix);
    }
    LibraryRecord* library = FindIn(Registry(), [&](LibraryRecord* each) { return each->fileName == fileName; });
    if (!library || !IsAttached(library, operands.target)) {
        return Fail(interp, {"KOB", "OPERATION", "UNLOAD", "NEVERLOADED"}, "file \"%s\" has never been loaded%s",
                    fileName, library ? " in this interpreter" : "");
    }
    return UnloadLibraryRecord(interp, library, operands.target, keepLibrary);
}

constexpr int kEndOfOptions = 0;

// Takes options off the front while more than `reserved` words remain, and returns the union of their bits.
std::optional<int> TakeOptions(Interp* interp, ObjSpan& words, size_t reserved, const ChoiceTable<int, 3>& table) {
    int bits = 0;
    while (words.size() > reserved && Str(words[0]).starts_with('-')) {
        auto bit = Choose(interp, words[0], table, "option");
        if (!bit) return std::nullopt;
        words = words.subspan(1);
        if (*bit == kEndOfOptions) break;
        bits |= *bit;
    }
    return bits;
}

}  // namespace

int Kob_LoadObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    enum { Global = 1, Lazy = 2 };
    static constexpr auto kOptions = Choices<int>({{"-global", Global}, {"-lazy", Lazy}, {"--", kEndOfOptions}});

    ObjSpan words(objv + 1, objv + objc);
    auto flags = TakeOptions(interp, words, 1, kOptions);
    if (!flags) return KOB_ERROR;
    if (words.empty() || words.size() > 3)
        return Usage(interp, 1, objv, "?-global? ?-lazy? ?--? fileName ?prefix? ?interp?");
    if (NamesNothing(words)) {
        return Fail(interp, {"KOB", "OPERATION", "LOAD", "NOLIBRARY"}, "must specify either file name or prefix");
    }

    auto operands = ParseOperands(interp, words);
    LibraryRecord* library = operands ? FindOrLoad(interp, *operands, *flags) : nullptr;
    if (!library) return KOB_ERROR;
    return IsAttached(library, operands->target) ? KOB_OK : Initialise(interp, library, operands->target);
}

int Kob_UnloadObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    enum { NoComplain = 1, KeepLibrary = 2 };
    static constexpr auto kOptions =
        Choices<int>({{"-nocomplain", NoComplain}, {"-keeplibrary", KeepLibrary}, {"--", kEndOfOptions}});

    ObjSpan words(objv + 1, objv + objc);
    auto flags = TakeOptions(interp, words, 0, kOptions);
    if (!flags) return KOB_ERROR;
    if (words.empty() || words.size() > 3) return Usage(interp, 1, objv, "?-switch ...? fileName ?prefix? ?interp?");

    auto operands = ParseOperands(interp, words);
    if (!operands) return KOB_ERROR;
    int code = Unload(interp, *operands, *flags & KeepLibrary);
    if (code == KOB_OK || !(*flags & NoComplain)) return code;
    Kob_ResetResult(interp);
    return KOB_OK;
}

void Kob_RegisterStaticLibrary(Interp* interp, const char* prefix, Kob_LibraryInitProc* initProc,
                               Kob_LibraryInitProc* safeInitProc) {
    LibraryRecord* library = FindIn(Registry(), [&](LibraryRecord* each) {
        return each->trusted.initProc == initProc && each->safe.initProc == safeInitProc && each->prefix == prefix;
    });
    if (!library) library = Register({"", prefix, {initProc}, {safeInitProc}});
    if (interp) Attach(library, interp);
}

int KobListLoadedLibraries(Interp* interp, const char* targetName, const char* prefix) {
    Interp* target = targetName ? Kob_GetChildInterp(interp, targetName) : nullptr;
    if (targetName && !target) return KOB_ERROR;
    const Libraries& libraries = target ? AttachedTo(target) : Registry();

    if (target && prefix) {
        LibraryRecord* library = FindIn(libraries, [&](LibraryRecord* each) { return each->prefix == prefix; });
        return library ? Succeed(interp, library->fileName) : KOB_OK;
    }
    Kob_Obj* result = NewList();
    for (LibraryRecord* library : libraries) {
        ListAppend(result, NewList({NewString(library->fileName), NewString(library->prefix)}));
    }
    return Succeed(interp, result);
}

void KobFinalizeLoad() {
    for (LibraryRecord* library : std::exchange(Registry(), {})) delete library;
}

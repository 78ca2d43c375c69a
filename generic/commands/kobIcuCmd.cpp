// A binding to the ICU library, made at run time by name. It takes a filesystem that can load libraries.
//
// The binding is shared by all its commands, in whatever interpreter, and goes with the last of them.
#include "commands/kobIcuCmd.h"

#include "values/kobByteArray.h"
#include "values/kobListObj.h"

namespace {

// Finds a version of ICU that can be loaded, looks up its functions by name and offers them as
// script commands. KobLoadIcuObjCmd has LoadBinding fill the one global icu and then creates the
// commands. The member commandCount counts the users of icu, and ReleaseBinding, the delete
// callback of each command, unloads the libraries when it reaches zero. A function that was not
// found stays null, so each command tests the pointers it needs before it starts.
constexpr int kNewestVersion = 79;
constexpr int kOldestVersion = 59;

// ICU's own conventions: handles are opaque, and a status above 0 is a failure.
using Status = int;
// Negative values are ICU's warnings and count as success, like 0.
constexpr bool IsFailure(Status status) { return status > 0; }

struct Binding {
    Kob_LoadHandle common = nullptr;
    Kob_LoadHandle i18n = nullptr;
    int commandCount = 0;
    enum class Naming { Unknown, Plain, Suffixed } naming = Naming::Unknown;
    int version = 0;

    // These have no initializers of their own. They start as null because icu is a global, and
    // each assignment of a braced value to icu makes them null again.
    void (*cleanup)();
    const char* (*errorName)(Status);
    uint16_t (*countAliases)(const char* converter, Status*);
    int32_t (*countAvailable)();
    const char* (*getAlias)(const char* converter, uint16_t index, Status*);
    const char* (*getAvailableName)(int32_t index);
    void (*closeEnumeration)(void* enumeration);
    int32_t (*countEnumeration)(void* enumeration, Status*);
    const char* (*nextInEnumeration)(void* enumeration, int32_t* length, Status*);
    void* (*openDetector)(Status*);
    void (*closeDetector)(void* detector);
    void (*setText)(void* detector, const char* text, int32_t length, Status*);
    const void* (*detect)(void* detector, Status*);
    const void** (*detectAll)(void* detector, int32_t* count, Status*);
    const char* (*getName)(const void* match, Status*);
    void* (*getAllDetectable)(void* detector, Status*);
};
Binding icu;

// A build of ICU has the version at the end of all its names, or of none.
template <class Function>
void Bind(Function*& function, Kob_LoadHandle library, const char* name) {
    using enum Binding::Naming;
    void* address = nullptr;
    // The first symbol found settles the naming for all later ones. With version 74, "u_cleanup"
    // is tried first and then "u_cleanup_74"; if the second is found, the next call asks only for
    // "u_errorName_74".
    if (library && icu.naming != Suffixed && (address = Kob_FindSymbol(nullptr, library, name))) icu.naming = Plain;
    if (library && icu.naming != Plain) {
        address = Kob_FindSymbol(nullptr, library, StrFormat("%s_%d", name, icu.version).c_str());
        if (address) icu.naming = Suffixed;
    }
    function = reinterpret_cast<Function*>(address);
}

void BindFunctions() {
    Bind(icu.cleanup, icu.common, "u_cleanup");
    Bind(icu.errorName, icu.common, "u_errorName");
    Bind(icu.countAliases, icu.common, "ucnv_countAliases");
    Bind(icu.countAvailable, icu.common, "ucnv_countAvailable");
    Bind(icu.getAlias, icu.common, "ucnv_getAlias");
    Bind(icu.getAvailableName, icu.common, "ucnv_getAvailableName");
    Bind(icu.closeEnumeration, icu.common, "uenum_close");
    Bind(icu.countEnumeration, icu.common, "uenum_count");
    Bind(icu.nextInEnumeration, icu.common, "uenum_next");
    Bind(icu.closeDetector, icu.i18n, "ucsdet_close");
    Bind(icu.detect, icu.i18n, "ucsdet_detect");
    Bind(icu.detectAll, icu.i18n, "ucsdet_detectAll");
    Bind(icu.getName, icu.i18n, "ucsdet_getName");
    Bind(icu.getAllDetectable, icu.i18n, "ucsdet_getAllDetectableCharsets");
    Bind(icu.openDetector, icu.i18n, "ucsdet_open");
    Bind(icu.setText, icu.i18n, "ucsdet_setText");
}

Kob_LoadHandle LoadLibrary(Kob_Interp* interp, const char* part, int version) {
    // Clears the message of the attempt before, so that after a failed search only the last one is
    // left.
    Kob_ResetResult(interp);
    Kob_LoadHandle handle = nullptr;
    ObjRef name(ObjFormat("libicu%s.so.%d", part, version));
    return Kob_FSLoadFile(interp, name, nullptr, 0, nullptr, &handle) == KOB_OK ? handle : nullptr;
}

bool LoadBinding(Kob_Interp* interp) {
    for (int version = kNewestVersion; version >= kOldestVersion; version--) {
        Kob_LoadHandle common = LoadLibrary(interp, "uc", version);
        if (!common) continue;
        // This also sets commandCount to 0, so it may run only while no command uses the binding.
        // A missing i18n library is accepted: its handle is null, and Bind then leaves the
        // detector functions null.
        icu = {.common = common, .i18n = LoadLibrary(interp, "i18n", version), .version = version};
        // The i18n library may have failed to load and left a message, though the binding as a
        // whole succeeded.
        Kob_ResetResult(interp);
        BindFunctions();
        return true;
    }
    return false;
}

void ReleaseBinding(void*) {
    if (--icu.commandCount > 0) return;
    // The cleanup function lives in the common library, so it has to run before that is unloaded.
    // The i18n library goes first because it depends on the common one.
    if (icu.cleanup) icu.cleanup();
    if (icu.i18n) Kob_FSUnloadFile(nullptr, icu.i18n);
    Kob_FSUnloadFile(nullptr, icu.common);
    // Forgets the handles, the pointers and the naming, so that a later load starts afresh,
    // perhaps with another version.
    icu = {};
}

int FailUnavailable(Kob_Interp* interp) {
    return Fail(interp, {"KOB", "ICU", "UNSUPPORTED_OP"}, "ICU function not available");
}

int FailIcu(Kob_Interp* interp, const char* message, Status status) {
    const char* name = icu.errorName ? icu.errorName(status) : nullptr;
    // The name of the status becomes the third word of the error code, as in "KOB ICU
    // U_FILE_ACCESS_ERROR" for status 4. Without a name the code has two words.
    SetErrorCode(interp, name ? ErrorCode{"KOB", "ICU", name} : ErrorCode{"KOB", "ICU"});
    return Fail(interp, "%s. ICU error (%d): %s", message, status, name);
}

const char* NameOrUnknown(const char* name, Status status) { return name && !IsFailure(status) ? name : "unknown"; }

int ListDetectable(Kob_Interp* interp, void* detector) {
    Status status = 0;
    void* enumeration = icu.getAllDetectable(detector, &status);
    if (IsFailure(status) || !enumeration) return FailIcu(interp, "Could not get list of detectable encodings", status);
    // Closes the enumeration on each way out, and before the detector, which the caller closes
    // later.
    ScopeExit closing([enumeration] { icu.closeEnumeration(enumeration); });

    int32_t count = icu.countEnumeration(enumeration, &status);
    if (IsFailure(status)) return FailIcu(interp, "Could not get charset enumerator count", status);
    // The list is made after the last return with an error, so no path has to free it.
    Kob_Obj* names = NewList();
    for (int32_t length; count > 0; count--) {
        // ICU functions do nothing when they are handed a failed status, so without this reset one
        // bad name would spoil all that follow.
        status = 0;
        const char* name = icu.nextInEnumeration(enumeration, &length, &status);
        ListAppend(names, NameOrUnknown(name, status));
    }
    return Succeed(interp, names);
}

int Detect(Kob_Interp* interp, void* detector, std::string_view bytes, bool wantsAll) {
    Status status = 0;
    // ICU keeps the pointer and doesn't copy the text, so the bytes must stay in place until
    // detection is over. The caller holds them until then.
    icu.setText(detector, bytes.data(), SizeOf(bytes), &status);
    if (IsFailure(status)) return FailIcu(interp, "Could not set detection text", status);

    int32_t count = 1;
    const void* best = wantsAll ? nullptr : icu.detect(detector, &status);
    // A single match is treated as an array of one, by way of the address of best, so that both
    // forms share the test and the loop below. If ICU finds no match, best is null and the test on
    // matches[0] reports it.
    const void** matches = wantsAll ? icu.detectAll(detector, &count, &status) : &best;
    if (IsFailure(status) || !matches || count <= 0 || !matches[0])
        return FailIcu(interp, "Could not detect character set", status);

    Kob_Obj* names = NewList();
    for (const void* match : std::span(matches, count)) {
        status = 0;
        const char* name = icu.getName(match, &status);
        ListAppend(names, NameOrUnknown(name, status));
    }
    return Succeed(interp, names);
}

int DetectCmd(void*, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc > 3) return Usage(interp, 1, objv, "?bytes ?-all??");
    if (objc == 3 && Str(objv[2]) != "-all") return Fail(interp, "Invalid option %s, must be \"-all\"", objv[2]);
    // Only the functions of the chosen form are required: without arguments the command lists the
    // detectable encodings, otherwise it examines the bytes.
    bool canList = icu.getAllDetectable && icu.nextInEnumeration && icu.countEnumeration && icu.closeEnumeration;
    bool canDetect = icu.setText && icu.detect && icu.detectAll && icu.getName;
    if (!icu.openDetector || !icu.closeDetector || !(objc == 1 ? canList : canDetect)) return FailUnavailable(interp);

    auto bytes = objc > 1 ? GetBytes(interp, objv[1]) : std::nullopt;
    if (objc > 1 && !bytes) return KOB_ERROR;
    Status status = 0;
    void* detector = icu.openDetector(&status);
    if (IsFailure(status)) return FailIcu(interp, "Could not open charset detector", status);
    ScopeExit closing([detector] { icu.closeDetector(detector); });
    // Here bytes is without a value only if no argument was given. An empty argument still has one
    // and goes to Detect.
    return bytes ? Detect(interp, detector, bytes->chars(), objc == 3) : ListDetectable(interp, detector);
}

int ConvertersCmd(void*, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 1) return Usage(interp, 1, objv);
    if (!icu.countAvailable || !icu.getAvailableName) return FailUnavailable(interp);
    Kob_Obj* names = NewList();
    for (int32_t index = 0, count = icu.countAvailable(); index < count; index++) {
        // A null name is left out, so the list can be shorter than the count.
        if (const char* name = icu.getAvailableName(index)) ListAppend(names, name);
    }
    return Succeed(interp, names);
}

int AliasesCmd(void*, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return Usage(interp, 1, objv, "convertername");
    if (!icu.countAliases || !icu.getAlias) return FailUnavailable(interp);
    Status status = 0;
    uint16_t count = icu.countAliases(CStr(objv[1]), &status);
    if (IsFailure(status)) return FailIcu(interp, "Could not get aliases", status);

    Kob_Obj* aliases = NewList();
    for (uint16_t index = 0; index < count; index++) {
        status = 0;
        const char* alias = icu.getAlias(CStr(objv[1]), index, &status);
        // An alias that can't be read is skipped, where the detector commands would put "unknown".
        if (alias && !IsFailure(status)) ListAppend(aliases, alias);
    }
    return Succeed(interp, aliases);
}

void CreateIcuCommand(Kob_Interp* interp, const char* name, Kob_ObjCmdProc* proc) {
    // Counted before the command exists, because creating it may delete an older one of the same
    // name, whose callback takes one off the count.
    icu.commandCount++;
    std::string fullName = StrFormat("::kob::unsupported::icu::%s", name);
    // If creation fails there is no command to give the count back later, so it is given back
    // here.
    if (!Kob_CreateObjCommand(interp, fullName.c_str(), proc, nullptr, ReleaseBinding)) ReleaseBinding(nullptr);
}

}  // namespace

// Not finding the library is no error; the result then says why the last attempt failed.
int KobLoadIcuObjCmd(void*, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 1) return Usage(interp, 1, objv);
    // While commands exist, in this interpreter or another, their binding is used again and no
    // library is searched for.
    if (icu.commandCount == 0 && !LoadBinding(interp)) return KOB_OK;

    // This extra count keeps the binding loaded until the end of the function. On a first load
    // with both libraries the count goes from 1 to 4 and ends at 3, one for each command.
    icu.commandCount++;  // traces on the commands being replaced may delete the new ones
    if (icu.i18n) CreateIcuCommand(interp, "detect", DetectCmd);
    CreateIcuCommand(interp, "converters", ConvertersCmd);
    CreateIcuCommand(interp, "aliases", AliasesCmd);
    // Drops the extra count. If no command could be created, this unloads the libraries again.
    ReleaseBinding(nullptr);
    return KOB_OK;
}

// Providing and requiring packages. A script may forget any package, so a record is looked up anew after each.
#include "interp/kobPackage.h"

#include <cstdlib>
#include <memory>

#include "base/kobDString.h"
#include "interp/kobEval.h"
#include "interp/kobInUse.h"
#include "interp/kobVersion.h"
#include "values/kobListObj.h"

namespace {

// One `package require` on its way.
struct Request {
    std::string name;
    std::vector<ObjRef> requirements;
    // Limits a request to one call of the unknown handler: when that has run and the package is
    // still missing, Advance gives the answer instead of asking again.
    bool askedHandler = false;

    PackageRecord& record(Interp* interp) const { return interp->packages->records[name]; }
    bool accepts(std::string_view version) const { return KobVersionSatisfies(version, Borrow(requirements)); }
    std::string describe() const { return KobDescribeRequirements(Borrow(requirements)); }
};

using RequestPtr = std::unique_ptr<Request>;

// The common end of a request, whether the package was there already, a script has just brought it
// or nothing could. The requirements are tested here too, since a version provided earlier was not
// chosen for them.
int FinishRequest(Interp* interp, const Request& request) {
    Kob_Obj* version = request.record(interp).version;
    if (!version) {
        return Fail(interp, {"KOB", "PACKAGE", "UNFOUND"}, "can't find package %s%s", request.name, request.describe());
    }
    if (!request.accepts(Str(version))) {
        return Fail(interp, {"KOB", "PACKAGE", "VERSIONCONFLICT"},
                    "version conflict for package \"%s\": have %s, need%s", request.name, version, request.describe());
    }
    return Succeed(interp, version);
}

// Finds the highest acceptable version and, beside it, the highest stable one. With 1.2 stable and
// 2.0b1 not, preferStable gives 1.2, and otherwise 2.0b1 wins; if 2.0b1 is the only one, it is
// taken either way. The pointer leads into the record's list, so it must be used before a script
// can change that list.
const AvailableEntry* ChoosePackageScript(Interp* interp, const Request& request) {
    const AvailableEntry* best = nullptr;
    const AvailableEntry* bestStable = nullptr;
    auto improve = [](const AvailableEntry*& choice, const AvailableEntry& entry) {
        // Strictly greater, so of two equal versions the one registered first stays.
        if (!choice || KobCompareVersions(entry.version, choice->version) > 0) choice = &entry;
    };
    for (const AvailableEntry& entry : request.record(interp).available) {
        if (!request.accepts(entry.version)) continue;
        improve(best, entry);
        if (KobIsStableVersion(entry.version)) improve(bestStable, entry);
    }
    return interp->packages->preferStable && bestStable ? bestStable : best;
}

// Whether the script that was to provide a version has done so.
int CheckProvided(Interp* interp, int code, const std::string& name, Kob_Obj* chosen, Kob_Obj* provided) {
    auto refuse = [&](const char* kind, const std::string& reason) -> int {
        return Fail(interp, {"KOB", "PACKAGE", kind}, "attempt to provide package %s %s failed: %s", name, chosen,
                    reason);
    };
    if (code == KOB_ERROR) return code;
    if (code != KOB_OK) return refuse("BADRESULT", StrFormat("bad return code: %d", code));

    Kob_ResetResult(interp);
    if (!provided) return refuse("UNPROVIDED", StrFormat("no version of package %s provided", name));
    // Kob_PkgProvideEx stores a first version without checking its form, so that is done here
    // before the comparison.
    if (KobCheckVersion(interp, Str(provided)) != KOB_OK) return KOB_ERROR;
    if (KobCompareVersions(Str(provided), Str(chosen)) == 0) return KOB_OK;
    return refuse("WRONGPROVIDE", StrFormat("package %s %s provided instead", name, provided));
}

// Runs when the script has ended, with whatever code. The file recording and the loading mark are
// undone first: a mark left behind would make a later request for the still missing package look
// circular.
int ChosenScriptDone(Interp* interp, int code, const Request& request, Kob_Obj* chosen) {
    KobPopPackageFiles(interp);
    request.record(interp).loadingVersion.clear();
    if (CheckProvided(interp, code, request.name, chosen, ObjRef(request.record(interp).version)) == KOB_OK) {
        return FinishRequest(interp, request);
    }
    AddErrorLine(interp, "(\"package ifneeded %s %s\" script)", request.name, chosen);
    // Whatever the script did provide is withdrawn, so a later request searches again instead of
    // finding a half-loaded package.
    request.record(interp).version.reset();
    request.record(interp).clientData = nullptr;
    return KOB_ERROR;
}

int RunChosenScript(Interp* interp, RequestPtr request, const AvailableEntry& entry) {
    // Marks the package as being loaded before its script starts. A nested request for it, while
    // no version is provided yet, then meets this mark in Advance.
    request->record(interp).loadingVersion = entry.version;
    KobPushPackageFiles(interp, request->name);
    // Comes after the push, so that the index file is counted for this package and not for an
    // outer one.
    if (entry.indexFile) KobPkgFileSeen(interp, Str(entry.indexFile));

    // Registered before the script is scheduled, so that it follows the script. The lambda owns
    // the request and a copy of the version, because the entry may be gone by then.
    Then(interp, [request = std::move(request), chosen = ObjRef(NewString(entry.version))](Interp* interp, int code) {
        return ChosenScriptDone(interp, code, *request, chosen);
    });
    return Kob_NREvalObj(interp, ObjRef(NewString(entry.script)), KOB_EVAL_GLOBAL);
}

int Advance(Interp* interp, RequestPtr request);

// Calls the handler with the name and the requirements as added words. For a handler `find` and a
// package foo without requirements the script is `find foo 0-`.
int RunUnknownHandler(Interp* interp, RequestPtr request) {
    DString script(interp->packages->unknownScript);
    script.appendElement(request->name);
    for (Kob_Obj* requirement : request->requirements) script.appendElement(Str(requirement));
    if (request->requirements.empty()) script.appendElement("0-");

    request->askedHandler = true;
    Then(interp, [request = std::move(request)](Interp* interp, int code) mutable {
        if (code == KOB_OK) {
            Kob_ResetResult(interp);
            // The handler may have provided the package or only registered a script for it, so the
            // search is gone through again, now with askedHandler set.
            return Advance(interp, std::move(request));
        }
        if (code != KOB_ERROR) return int{Fail(interp, {"KOB", "PACKAGE", "BADRESULT"}, "bad return code: %d", code)};
        AddErrorLine(interp, "(\"package unknown\" script)");
        return int{KOB_ERROR};
    });
    return Kob_NREvalObj(interp, ObjRef(script.toObj()), KOB_EVAL_GLOBAL);
}

// Starts the next thing that may bring the package, or gives the answer.
int Advance(Interp* interp, RequestPtr request) {
    const PackageRecord& record = request->record(interp);
    // Tested before the loading mark: a script that provides its package first may then require
    // others that require it in turn.
    if (record.version) return FinishRequest(interp, *request);
    // If a's script requires b, and b's script requires a before a is provided, the inner request
    // for a ends here.
    if (!record.loadingVersion.empty()) {
        return Fail(interp, {"KOB", "PACKAGE", "CIRCULARITY"},
                    "circular package dependency: attempt to provide %s %s requires %s%s", request->name,
                    record.loadingVersion, request->name, request->describe());
    }
    if (const AvailableEntry* entry = ChoosePackageScript(interp, *request)) {
        return RunChosenScript(interp, std::move(request), *entry);
    }
    if (request->askedHandler || interp->packages->unknownScript.empty()) return FinishRequest(interp, *request);
    return RunUnknownHandler(interp, std::move(request));
}

}  // namespace

void KobInitPackageInfo(Interp* interp) {
    interp->packages = new PackageTable;
    // The variable counts by being set, even to an empty value.
    interp->packages->preferStable = !getenv("KOB_PKG_PREFER_LATEST");
}

void KobFreePackageInfo(Interp* interp) { delete std::exchange(interp->packages, nullptr); }

void KobPushPackageFiles(Interp* interp, std::string_view package) { interp->packages->loading.emplace_back(package); }

void KobPopPackageFiles(Interp* interp) { interp->packages->loading.pop_back(); }

void KobPkgFileSeen(Interp* interp, std::string_view fileName) {
    const std::vector<std::string>& loading = interp->packages->loading;
    if (loading.empty() || loading.back().empty()) return;
    ObjRef& files = interp->packages->files[loading.back()];
    // A list that someone else holds is copied before it grows. A file sourced twice is listed
    // twice.
    files = files ? Unshared(files) : NewList();
    ListAppend(files, fileName);
}

Kob_Obj* KobProvidedVersion(Interp* interp, std::string_view name) {
    // Uses find, so that asking leaves no empty record behind. The caller gets the record's own
    // pointer, without a reference.
    PackageRecord* record = interp->packages->records.find(name);
    return record ? record->version.get() : nullptr;
}

int KobNRRequirePackage(Interp* interp, std::string_view name, ObjSpan requirements) {
    if (KobCheckRequirements(interp, requirements) != KOB_OK) return KOB_ERROR;
    // The request takes its own copies, since it goes on after this function has returned.
    return Advance(interp,
                   std::make_unique<Request>(Request{std::string(name), {requirements.begin(), requirements.end()}}));
}

// The first version is stored as it is. Providing again succeeds only with an equal version, and
// then a null clientData leaves the earlier one in place.
int Kob_PkgProvideEx(Interp* interp, const char* name, const char* version, const void* clientData) {
    PackageRecord& record = interp->packages->records[name];
    if (!record.version) {
        record.version = NewString(version);
        record.clientData = clientData;
        return KOB_OK;
    }
    std::string_view provided = Str(record.version);
    if (KobCheckVersion(interp, provided) != KOB_OK || KobCheckVersion(interp, version) != KOB_OK) return KOB_ERROR;
    if (KobCompareVersions(provided, version) != 0) {
        return Fail(interp, {"KOB", "PACKAGE", "VERSIONCONFLICT"},
                    "conflicting versions provided for package \"%s\": %s, then %s", name, provided, version);
    }
    if (clientData) record.clientData = clientData;
    return KOB_OK;
}

int Kob_PkgRequireProc(Interp* interp, const char* name, Kob_Size count, Kob_Obj* const requirements[],
                       void* clientDataPtr) {
    InterpInUse inUse(interp);
    int code = RunToCompletion(interp, [&] {
        return KobNRRequirePackage(interp, name, {requirements, requirements + count});
    });
    if (code == KOB_OK && clientDataPtr) {
        memcpy(clientDataPtr, &interp->packages->records[name].clientData, sizeof(void*));
    }
    return code;
}

const char* Kob_PkgRequireEx(Interp* interp, const char* name, const char* version, int exact, void* clientDataPtr) {
    InterpInUse inUse(interp);
    if (version && exact && KobCheckVersion(interp, version) != KOB_OK) return nullptr;
    ObjRef held(!version ? nullptr : exact ? KobNewExactRequirement(version) : NewString(version));
    Kob_Obj* requirement = held;
    if (Kob_PkgRequireProc(interp, name, version ? 1 : 0, &requirement, clientDataPtr) != KOB_OK) return nullptr;
    Kob_ResetResult(interp);
    // The text belongs to the record's version value and lasts no longer than that.
    return CStr(KobProvidedVersion(interp, name));
}

const char* Kob_PkgPresentEx(Interp* interp, const char* name, const char* version, int exact, void* clientDataPtr) {
    // With a version provided, Advance goes straight to the answer, so this path runs no script
    // and only tests the requirement.
    if (KobProvidedVersion(interp, name)) return Kob_PkgRequireEx(interp, name, version, exact, clientDataPtr);
    return Fail(interp, {"KOB", "LOOKUP", "PACKAGE", name}, "package %s%s%s is not present", name, version ? " " : "",
                version);
}

// The package command. Versions and requirements are checked before anything changes.
#include "commands/kobPackageCmd.h"

#include "interp/kobInterp.h"
#include "interp/kobPackage.h"
#include "interp/kobVersion.h"
#include "values/kobChoice.h"
#include "values/kobListObj.h"

namespace {

// The words of a subcommand, from "package" on.
struct Call {
    Interp* interp;
    Kob_Size objc;
    Kob_Obj* const* objv;

    PackageTable& packages() const { return *interp->packages; }
    std::string_view operator[](Kob_Size index) const { return Str(objv[index]); }
    ObjSpan from(Kob_Size index) const { return {objv + index, objv + objc}; }
    bool isVersion(Kob_Size index) const { return KobCheckVersion(interp, Str(objv[index])) == KOB_OK; }
    Failure usage(const char* arguments) const { return Usage(interp, 2, objv, arguments); }
};

int Files(const Call& call) {
    if (call.objc != 3) return call.usage("package");
    ObjRef files = call.packages().files.get(call[2]);
    return files ? Succeed(call.interp, files) : KOB_OK;
}

int Forget(const Call& call) {
    for (Kob_Obj* name : call.from(2)) {
        call.packages().files.erase(Str(name));
        call.packages().records.erase(Str(name));
    }
    return KOB_OK;
}

AvailableEntry* FindAvailable(PackageRecord* record, std::string_view version) {
    if (!record) return nullptr;
    for (AvailableEntry& entry : record->available) {
        if (KobCompareVersions(entry.version, version) == 0) return &entry;
    }
    return nullptr;
}

int IfNeeded(const Call& call) {
    if (call.objc != 4 && call.objc != 5) return call.usage("package version ?script?");
    if (!call.isVersion(3)) return KOB_ERROR;

    AvailableEntry* entry = FindAvailable(call.packages().records.find(call[2]), call[3]);
    if (call.objc == 4) return entry ? Succeed(call.interp, entry->script) : KOB_OK;
    if (!entry) entry = &call.packages().records[call[2]].available.emplace_back(AvailableEntry{std::string(call[3])});
    entry->script = call[4];
    entry->indexFile = call.interp->scriptFile;
    return KOB_OK;
}

int Names(const Call& call) {
    if (call.objc != 2) return call.usage(nullptr);
    Kob_Obj* names = NewList();
    for (auto [name, record] : call.packages().records) {
        if (record.version || !record.available.empty()) ListAppend(names, name);
    }
    return Succeed(call.interp, names);
}

int Prefer(const Call& call) {
    static constexpr auto kPreferences = Choices<bool>({{"latest", false}, {"stable", true}});
    if (call.objc > 3) return call.usage("?latest|stable?");
    if (call.objc == 3) {
        auto stable = Choose(call.interp, call.objv[2], kPreferences, "preference");
        if (!stable) return KOB_ERROR;
        call.packages().preferStable &= *stable;
    }
    return Succeed(call.interp, kPreferences.nameOf(call.packages().preferStable));
}

// What `require` and `present` are asked for.
struct Wanted {
    Kob_Obj* name;
    Kob_Obj* version;  // the exact one, or else the first requirement if that is a plain version; or null
    std::vector<ObjRef> requirements;
};

std::optional<Wanted> ParseWanted(const Call& call) {
    bool exact = call.objc > 2 && call[2] == "-exact";
    if (exact ? call.objc != 5 : call.objc < 3) return call.usage("?-exact? package ?requirement ...?");
    if (exact) {
        if (!call.isVersion(4)) return std::nullopt;
        return Wanted{call.objv[3], call.objv[4], {ObjRef(KobNewExactRequirement(call[4]))}};
    }
    ObjSpan requirements = call.from(3);
    if (KobCheckRequirements(call.interp, requirements) != KOB_OK) return std::nullopt;
    bool plain = !requirements.empty() && KobCheckVersion(nullptr, call[3]) == KOB_OK;
    return Wanted{call.objv[2], plain ? call.objv[3] : nullptr, {requirements.begin(), requirements.end()}};
}

int Require(const Call& call) {
    auto wanted = ParseWanted(call);
    return wanted ? KobNRRequirePackage(call.interp, Str(wanted->name), Borrow(wanted->requirements)) : KOB_ERROR;
}

int Present(const Call& call) {
    auto wanted = ParseWanted(call);
    if (!wanted) return KOB_ERROR;
    if (KobProvidedVersion(call.interp, Str(wanted->name))) return Require(call);
    Kob_PkgPresentEx(call.interp, CStr(wanted->name), wanted->version ? CStr(wanted->version) : nullptr, false,
                     nullptr);
    return KOB_ERROR;
}

int Provide(const Call& call) {
    if (call.objc != 3 && call.objc != 4) return call.usage("package ?version?");
    if (call.objc == 4) {
        return call.isVersion(3) ? Kob_PkgProvideEx(call.interp, call[2].data(), call[3].data(), nullptr) : KOB_ERROR;
    }
    Kob_Obj* version = KobProvidedVersion(call.interp, call[2]);
    return version ? Succeed(call.interp, version) : KOB_OK;
}

int Unknown(const Call& call) {
    if (call.objc > 3) return call.usage("?command?");
    if (call.objc == 2) return Succeed(call.interp, call.packages().unknownScript);
    call.packages().unknownScript = call[2];
    return KOB_OK;
}

int Compare(const Call& call) {
    if (call.objc != 4) return call.usage("version1 version2");
    if (!call.isVersion(2) || !call.isVersion(3)) return KOB_ERROR;
    return Succeed(call.interp, KobCompareVersions(call[2], call[3]));
}

int Versions(const Call& call) {
    if (call.objc != 3) return call.usage("package");
    Kob_Obj* versions = NewList();
    if (PackageRecord* record = call.packages().records.find(call[2])) {
        for (const AvailableEntry& entry : record->available) ListAppend(versions, entry.version);
    }
    return Succeed(call.interp, versions);
}

int Satisfies(const Call& call) {
    if (call.objc < 4) return call.usage("version ?requirement ...?");
    if (!call.isVersion(2) || KobCheckRequirements(call.interp, call.from(3)) != KOB_OK) return KOB_ERROR;
    return Succeed(call.interp, KobVersionSatisfies(call[2], call.from(3)));
}

constexpr auto kSubcommands = Choices<int (*)(const Call&)>({
    {"files", Files},
    {"forget", Forget},
    {"ifneeded", IfNeeded},
    {"names", Names},
    {"prefer", Prefer},
    {"present", Present},
    {"provide", Provide},
    {"require", Require},
    {"unknown", Unknown},
    {"vcompare", Compare},
    {"versions", Versions},
    {"vsatisfies", Satisfies},
});

}  // namespace

int KobNRPackageObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 2) return Usage(interp, 1, objv, "option ?arg ...?");
    auto subcommand = Choose(interp, objv[1], kSubcommands, "option");
    return subcommand ? (*subcommand)({interp, objc, objv}) : KOB_ERROR;
}

int Kob_PackageObjCmd(void* clientData, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    return Kob_NRCallObjProc(interp, KobNRPackageObjCmd, clientData, objc, objv);
}

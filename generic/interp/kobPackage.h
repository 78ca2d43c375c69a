// The package database of an interpreter: what is provided, how to get what is not, and which files that took.
#pragma once

#include <string>
#include <vector>

#include "base/kobHashTable.h"
#include "values/kobObj.h"

// How to get one version of a package.
struct AvailableEntry {
    std::string version;
    std::string script;
    ObjRef indexFile;  // the file that registered it, if any
};

struct PackageRecord {
    ObjRef version;  // null until it is provided
    const void* clientData = nullptr;
    std::vector<AvailableEntry> available;  // in the order of registration
    std::string loadingVersion;             // while one of those scripts runs
};

struct PackageTable {
    HashTable<std::string_view, PackageRecord> records;
    std::string unknownScript;
    bool preferStable = true;

    HashTable<std::string_view, ObjRef> files;  // by package, the list of the files sourced for it
    std::vector<std::string> loading;           // the packages whose scripts are running, innermost last
};

// For the creation and the teardown of an interpreter.
void KobInitPackageInfo(Kob_Interp* interp);
void KobFreePackageInfo(Kob_Interp* interp);

// Between these two, sourced files count as the package's. An empty name stops the recording, for `source -nopkg`.
void KobPushPackageFiles(Kob_Interp* interp, std::string_view package);
void KobPopPackageFiles(Kob_Interp* interp);
void KobPkgFileSeen(Kob_Interp* interp, std::string_view fileName);

// The version of a package that is present, else null.
Kob_Obj* KobProvidedVersion(Kob_Interp* interp, std::string_view name);

// Schedules the search for a version that meets one of the requirements, if any. The result is that version.
int KobNRRequirePackage(Kob_Interp* interp, std::string_view name, ObjSpan requirements);

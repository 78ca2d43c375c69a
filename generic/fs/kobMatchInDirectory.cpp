// Listing a directory: what its owner finds there, and the mount points that other filesystems have in it.
#include "fs/kobFilesystem.h"
#include "fs/kobPath.h"
#include "values/kobListObj.h"
#include "values/kobPosixError.h"

namespace {

// Equality comes from Kob_FSEqualPaths, so two spellings with the same normalised form match. The
// unchecked dereference needs `list` to be a valid list.
std::optional<Kob_Size> FindPath(Kob_Obj* list, Kob_Obj* path) {
    ListView elements = *ListElements(nullptr, list);
    for (Kob_Size i = 0; i < elements.size(); i++) {
        if (Kob_FSEqualPaths(path, elements[i])) return i;
    }
    return std::nullopt;
}

// A mount point counts as a directory, whatever lies under it in the owner of the directory.
void FsAddMountedEntries(Kob_Obj* matches, Kob_Obj* directory, const char* pattern, const Kob_GlobTypeData* types) {
    constexpr Kob_GlobTypeData kMountsOnly = {KOB_GLOB_TYPE_MOUNT};
    // A null `types` sets no restriction, so directories are wanted then too.
    bool wantsDirectories = !types || (types->type & KOB_GLOB_TYPE_DIR);
    ObjRef mounts(NewList());
    for (const Kob_Filesystem* filesystem : KobForeignFilesystems()) {
        if (filesystem->matchInDirectoryProc)
            filesystem->matchInDirectoryProc(nullptr, mounts, directory, pattern, &kMountsOnly);
    }

    for (Kob_Obj* mount : ListElements(nullptr, mounts).value_or(ListView())) {
        // The index is looked up afresh for each mount, because a replacement or an append changes
        // the list it points into.
        auto index = FindPath(matches, mount);
        if (index && !wantsDirectories) Kob_ListObjReplace(nullptr, matches, *index, 1, 0, nullptr);
        if (index || !wantsDirectories) continue;
        // The result keeps the caller's spelling of the directory. With directory "lib",
        // normalised to "/app/lib", a mount reported as "/app/lib/zip" is cut to "zip" and added
        // as "lib/zip".
        if (ObjRef normalized{Kob_FSGetNormalizedPath(nullptr, directory)}) {
            ListAppend(matches, KobNewFSPathObj(directory, Str(KobFSMakePathRelative(mount, normalized))));
        }
    }
}

int MatchIn(Kob_Interp* interp, Kob_Obj* matches, Kob_Obj* directory, const char* pattern,
            const Kob_GlobTypeData* types) {
    const Kob_Filesystem* owner = Kob_FSGetFileSystemForPath(directory);
    if (!owner || !owner->matchInDirectoryProc) return FailWithErrno(KOB_ENOENT);
    int code = owner->matchInDirectoryProc(interp, matches, directory, pattern, types);
    // Mounts are merged only after the owner has succeeded, since its matches must be there for
    // duplicates to be found.
    if (code == KOB_OK && pattern) FsAddMountedEntries(matches, directory, pattern, types);
    return code;
}

int MatchInCwd(Kob_Interp* interp, Kob_Obj* matches, const char* pattern, const Kob_GlobTypeData* types) {
    ObjRef cwd = ObjRef::Adopt(Kob_FSGetCwd(nullptr)), found(NewList());
    if (!cwd) return Fail(interp, "glob couldn't determine the current working directory");
    // Matches go to a list of their own, so a failure leaves `matches` untouched and only new
    // paths are made relative.
    if (int code = MatchIn(interp, found, cwd, pattern, types)) return code;
    for (Kob_Obj* path : ListElements(nullptr, found).value_or(ListView()))
        ListAppend(matches, KobFSMakePathRelative(path, cwd));
    return KOB_OK;
}

}  // namespace

int Kob_FSMatchInDirectory(Kob_Interp* interp, Kob_Obj* matches, Kob_Obj* directory, const char* pattern,
                           const Kob_GlobTypeData* types) {
    if (types && (types->type & KOB_GLOB_TYPE_MOUNT)) return KOB_OK;
    // An empty name stands for the current directory only if no filesystem claims it.
    if (!directory || (!Kob_FSGetFileSystemForPath(directory) && Str(directory).empty())) {
        return MatchInCwd(interp, matches, pattern, types);
    }
    return MatchIn(interp, matches, directory, pattern, types);
}

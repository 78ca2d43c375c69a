// The list of filesystems, and the operations that find a path's owner in it and hand the work to that.
#include "fs/kobFilesystem.h"

#include <algorithm>
#include <climits>

#include "base/kobPlatform.h"
#include "fs/kobPath.h"
#include "fs/kobPathText.h"
#include "values/kobListObj.h"
#include "values/kobPosixError.h"

namespace {

struct Registration {
    const Kob_Filesystem* filesystem;
    void* clientData;
};
std::vector<Registration> registrations;  // newest first; the native filesystem comes after them all
int filesystemEpoch = 1;

// The owner's procedure for an operation. Without an owner errno becomes ENOENT, without the procedure `missing`.
template <class Proc>
Proc ProcFor(Kob_Obj* path, Proc Kob_Filesystem::*slot, int missing) {
    const Kob_Filesystem* owner = Kob_FSGetFileSystemForPath(path);
    if (owner && owner->*slot) return owner->*slot;
    Kob_SetErrno(owner ? missing : KOB_ENOENT);
    return nullptr;
}

template <class Proc, class... Args>
int Dispatch(Proc Kob_Filesystem::*slot, int missing, Kob_Obj* path, Args... args) {
    Proc proc = ProcFor(path, slot, missing);
    return proc ? proc(path, args...) : -1;
}

// For an operation that one filesystem must do for both paths.
template <class Proc, class... Args>
int DispatchPair(Proc Kob_Filesystem::*slot, Kob_Obj* source, Kob_Obj* target, Args... args) {
    const Kob_Filesystem* owner = Kob_FSGetFileSystemForPath(source);
    bool isPossible = owner && owner == Kob_FSGetFileSystemForPath(target) && owner->*slot;
    int result = isPossible ? (owner->*slot)(source, target, args...) : -1;
    return result == -1 ? FailWithErrno(KOB_EXDEV) : result;
}

bool Claims(const Kob_Filesystem* filesystem, Kob_Obj* path) {
    void* rep = nullptr;
    if (!filesystem->pathInFilesystemProc || filesystem->pathInFilesystemProc(path, &rep) == -1) return false;
    KobFSSetPathDetails(path, filesystem, rep);
    return true;
}

// "//name:/...": a volume that only some other filesystem can have mounted.
bool IsVirtualVolume(std::string_view path) {
    if (path.size() <= 2 || !IsPathSeparator(path[0]) || path[1] != path[0]) return false;
    return path.substr(0, path.find(path[0], 2)).ends_with(':');
}

// Normalising is not always faithful: "c:", the drive's current directory, becomes its root.
bool NameOneFile(Kob_Obj* first, Kob_Obj* second) {
    Kob_StatBuf a, b;
    return Kob_FSLstat(first, &a) == 0 && Kob_FSLstat(second, &b) == 0 && a.device == b.device && a.inode == b.inode;
}

// The name by which a tree can be removed without the process, or the name itself, depending on something inside it.
// When the current directory lies in the tree, it is moved out.
ObjRef StepOutOf(Kob_Obj* tree) {
    ObjRef cwd = ObjRef::Adopt(Kob_FSGetCwd(nullptr)), normalized(Kob_FSGetNormalizedPath(nullptr, tree));
    if (!normalized || !NameOneFile(tree, normalized)) return ObjRef(tree);
    if (cwd && IsWithin(Str(cwd), Str(normalized))) {
        Kob_FSChdir(KobPathPart(normalized, PathPortion::Directory));
        return normalized;
    }
    return Str(KobPathPart(tree, PathPortion::Tail)) == ".." ? normalized : ObjRef(tree);
}

}  // namespace

std::vector<const Kob_Filesystem*> KobForeignFilesystems() {
    std::vector<const Kob_Filesystem*> filesystems;
    filesystems.reserve(registrations.size());
    for (const Registration& registration : registrations) filesystems.push_back(registration.filesystem);
    return filesystems;
}

int KobFilesystemEpoch() { return filesystemEpoch; }
void Kob_FSMountsChanged(const Kob_Filesystem*) { filesystemEpoch = filesystemEpoch % INT_MAX + 1; }

int Kob_FSRegister(void* clientData, const Kob_Filesystem* filesystem) {
    if (!filesystem) return KOB_ERROR;
    registrations.insert(registrations.begin(), {filesystem, clientData});
    Kob_FSMountsChanged(filesystem);
    return KOB_OK;
}

int Kob_FSUnregister(const Kob_Filesystem* filesystem) {
    auto found = std::find_if(registrations.begin(), registrations.end(),
                              [&](const Registration& registration) { return registration.filesystem == filesystem; });
    if (found == registrations.end()) return KOB_ERROR;
    registrations.erase(found);
    Kob_FSMountsChanged(filesystem);
    return KOB_OK;
}

void* Kob_FSData(const Kob_Filesystem* filesystem) {
    for (const Registration& registration : registrations) {
        if (registration.filesystem == filesystem && registration.clientData) return registration.clientData;
    }
    return nullptr;
}

void KobFinalizeFilesystem() {
    KobForgetCwd();
    KobResetFilesystem();
}

void KobResetFilesystem() {
    registrations.clear();
    Kob_FSMountsChanged(nullptr);
}

const Kob_Filesystem* Kob_FSGetFileSystemForPath(Kob_Obj* path) {
    if (!path) Kob_Panic("Kob_FSGetFileSystemForPath called with NULL object");
    if (path->refCount == 0) Kob_Panic("Kob_FSGetFileSystemForPath called with object with refCount == 0");
    if (const Kob_Filesystem* owner = KobFSCachedOwner(path)) return owner;

    for (const Kob_Filesystem* filesystem : KobForeignFilesystems()) {
        if (Claims(filesystem, path)) return filesystem;
    }
    return Claims(&kobpNativeFilesystem, path) ? &kobpNativeFilesystem : nullptr;
}

const char* Kob_FSGetNativePath(Kob_Obj* path) {
    return static_cast<const char*>(Kob_FSGetInternalRep(path, &kobpNativeFilesystem));
}

Kob_Obj* Kob_FSFileSystemInfo(Kob_Obj* path) {
    const Kob_Filesystem* owner = Kob_FSGetFileSystemForPath(path);
    if (!owner) return nullptr;
    Kob_Obj* info = NewList({NewString(owner->typeName)});
    if (Kob_Obj* subtype = owner->filesystemPathTypeProc ? owner->filesystemPathTypeProc(path) : nullptr) {
        ListAppend(info, subtype);
    }
    return info;
}

Kob_Obj* Kob_FSPathSeparator(Kob_Obj* path) {
    const Kob_Filesystem* owner = Kob_FSGetFileSystemForPath(path);
    if (!owner) return nullptr;
    return owner->filesystemSeparatorProc ? owner->filesystemSeparatorProc(path) : NewString("/");
}

Kob_Obj* Kob_FSListVolumes() {
    std::vector<const Kob_Filesystem*> filesystems = KobForeignFilesystems();
    filesystems.push_back(&kobpNativeFilesystem);
    Kob_Obj* all = NewList();
    for (const Kob_Filesystem* filesystem : filesystems) {
        ObjRef volumes = ObjRef::Adopt(filesystem->listVolumesProc ? filesystem->listVolumesProc() : nullptr);
        if (volumes) Kob_ListObjAppendList(nullptr, all, volumes);
    }
    return all;
}

int KobNormalizeToUniquePath(Kob_Interp* interp, Kob_Obj* path, int checkpoint) {
    if (!IsVirtualVolume(Str(path))) checkpoint = kobpNativeFilesystem.normalizePathProc(interp, path, checkpoint);
    for (const Kob_Filesystem* filesystem : KobForeignFilesystems()) {
        if (filesystem->normalizePathProc)
            checkpoint = filesystem->normalizePathProc(interp, path, std::max(checkpoint, 0));
    }
    return checkpoint;
}

int Kob_FSStat(Kob_Obj* path, Kob_StatBuf* status) {
    return Dispatch(&Kob_Filesystem::statProc, KOB_ENOENT, path, status);
}

int Kob_FSLstat(Kob_Obj* path, Kob_StatBuf* status) {
    const Kob_Filesystem* owner = Kob_FSGetFileSystemForPath(path);
    return owner && owner->lstatProc ? owner->lstatProc(path, status) : Kob_FSStat(path, status);
}

int Kob_FSAccess(Kob_Obj* path, int mode) { return Dispatch(&Kob_Filesystem::accessProc, KOB_ENOENT, path, mode); }

int Kob_FSUtime(Kob_Obj* path, const Kob_FileTimes* times) {
    return Dispatch(&Kob_Filesystem::utimeProc, KOB_ENOTSUP, path, times);
}

Kob_Obj* Kob_FSLink(Kob_Obj* path, Kob_Obj* target, int action) {
    auto proc = ProcFor(path, &Kob_Filesystem::linkProc, KOB_ENOTSUP);
    return proc ? proc(path, target, action) : nullptr;
}

int Kob_FSCreateDirectory(Kob_Obj* path) { return Dispatch(&Kob_Filesystem::createDirectoryProc, KOB_ENOTSUP, path); }
int Kob_FSDeleteFile(Kob_Obj* path) { return Dispatch(&Kob_Filesystem::deleteFileProc, KOB_ENOTSUP, path); }

int Kob_FSRemoveDirectory(Kob_Obj* path, int recursive, Kob_Obj** errorPath) {
    *errorPath = nullptr;
    auto proc = ProcFor(path, &Kob_Filesystem::removeDirectoryProc, KOB_ENOTSUP);
    if (!proc) return -1;

    ObjRef name = recursive ? StepOutOf(path) : ObjRef(path);
    int result = proc(name, recursive, errorPath);
    if (*errorPath && Str(*errorPath) == Str(name)) DecrRef(std::exchange(*errorPath, ObjRef(path).release()));
    return result;
}

int Kob_FSRenameFile(Kob_Obj* source, Kob_Obj* target) {
    return DispatchPair(&Kob_Filesystem::renameFileProc, source, target);
}
int Kob_FSCopyFile(Kob_Obj* source, Kob_Obj* target) {
    return DispatchPair(&Kob_Filesystem::copyFileProc, source, target);
}

int Kob_FSCopyDirectory(Kob_Obj* source, Kob_Obj* target, Kob_Obj** errorPath) {
    *errorPath = nullptr;
    return DispatchPair(&Kob_Filesystem::copyDirectoryProc, source, target, errorPath);
}

const char* const* Kob_FSFileAttrStrings(Kob_Obj* path, Kob_Obj** list) {
    *list = nullptr;
    auto proc = ProcFor(path, &Kob_Filesystem::fileAttrStringsProc, KOB_ENOENT);
    return proc ? proc(path, list) : nullptr;
}

int Kob_FSFileAttrsGet(Kob_Interp* interp, int index, Kob_Obj* path, Kob_Obj** value) {
    auto proc = ProcFor(path, &Kob_Filesystem::fileAttrsGetProc, KOB_ENOENT);
    return proc ? proc(interp, index, path, value) : -1;
}

int Kob_FSFileAttrsSet(Kob_Interp* interp, int index, Kob_Obj* path, Kob_Obj* value) {
    auto proc = ProcFor(path, &Kob_Filesystem::fileAttrsSetProc, KOB_ENOENT);
    return proc ? proc(interp, index, path, value) : -1;
}

std::optional<std::vector<std::string>> KobFSAttrNames(Kob_Obj* path) {
    Kob_Obj* answer;
    const char* const* table = Kob_FSFileAttrStrings(path, &answer);
    ObjRef list(answer);
    if (table && list) Kob_Panic("must not update objPtrRef's variable and return non-NULL");

    std::vector<std::string> names;
    auto elements = list ? ListElements(nullptr, list) : std::nullopt;
    if (!table && !elements) return std::nullopt;
    for (; table && *table; table++) names.emplace_back(*table);
    for (Kob_Obj* element : elements.value_or(ListView())) names.emplace_back(Str(element));
    return names;
}

namespace {

// The index of the attribute with exactly this name, when the path's filesystem has one.
std::optional<int> AttrIndex(Kob_Obj* path, std::string_view name) {
    auto names = KobFSAttrNames(path);
    for (int index = 0; names && index < SizeOf(*names); index++) {
        if ((*names)[index] == name) return index;
    }
    return std::nullopt;
}

}  // namespace

void KobFSTrySetPermissions(Kob_Obj* path, std::string_view permissions) {
    if (auto index = AttrIndex(path, "-permissions")) {
        Kob_FSFileAttrsSet(nullptr, *index, path, ObjRef(NewString(permissions)));
    }
}

int Kob_Access(const char* path, int mode) { return Kob_FSAccess(ObjRef(NewString(path)), mode); }

int Kob_Stat(const char* path, Kob_StatBuf* status) {
    if (Kob_FSStat(ObjRef(NewString(path)), status) != 0) return -1;
    return status->inode < 0 ? FailWithErrno(KOB_EFBIG) : 0;
}

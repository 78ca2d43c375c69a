// The current directory. It is remembered as a normalised path, and checked against its filesystem whenever it is asked
// for, since anything in the process may have changed it.
#include <climits>

#include "base/kobDString.h"
#include "base/kobPlatform.h"
#include "fs/kobFileStatus.h"
#include "fs/kobFilesystem.h"
#include "fs/kobPath.h"
#include "fs/kobPathText.h"
#include "values/kobPosixError.h"

namespace {

struct Cwd {
    ObjRef path;                               // null while it is unknown
    const Kob_Filesystem* repOwner = nullptr;  // a filesystem of version 2, when `rep` is its last answer
    void* rep = nullptr;
};
Cwd& cwd = *new Cwd;  // never destroyed: exit handlers may still want it
int cwdEpoch = 1;

void FreeRep(const Kob_Filesystem* owner, void* rep) {
    if (rep && owner->freeInternalRepProc) owner->freeInternalRepProc(rep);
}

// Takes over the rep.
void FsSetCwd(Kob_Obj* normalized, const Kob_Filesystem* repOwner = nullptr, void* rep = nullptr) {
    if (rep != cwd.rep) FreeRep(cwd.repOwner, cwd.rep);
    cwd.repOwner = rep ? repOwner : nullptr;
    cwd.rep = rep;
    if (normalized && cwd.path && Str(normalized) == Str(cwd.path)) return;
    cwd.path = normalized ? NewString(Str(normalized)) : nullptr;
    cwdEpoch = cwdEpoch % INT_MAX + 1;
}

// Brings the remembered directory into line with a filesystem's answer. False when it has none.
bool AskFilesystem(Kob_Interp* interp, const Kob_Filesystem* filesystem) {
    if (filesystem->version == KOB_FILESYSTEM_VERSION_1) {
        ObjRef answer = ObjRef::Adopt(static_cast<Kob_Obj*>(filesystem->getCwdProc(interp)));
        if (answer) FsSetCwd(KobFSNormalizeAbsolutePath(interp, Str(answer)));
        return answer;
    }

    void* known = cwd.repOwner == filesystem ? cwd.rep : nullptr;
    void* rep = filesystem->getCwdProc(known);
    if (!rep) {
        FailPosix(interp, "error getting working directory name");
        return false;
    }
    if (rep != known) {
        ObjRef answer(filesystem->internalToNormalizedProc(rep));
        FsSetCwd(KobFSNormalizeAbsolutePath(interp, Str(answer)), filesystem, rep);
    }
    return true;
}

void DiscoverCwd(Kob_Interp* interp) {
    for (const Kob_Filesystem* filesystem : KobForeignFilesystems()) {
        if (filesystem->getCwdProc && AskFilesystem(interp, filesystem)) return;
    }
    AskFilesystem(interp, &kobpNativeFilesystem);
}

const Kob_Filesystem* CwdOwner() { return cwd.path ? Kob_FSGetFileSystemForPath(ObjRef(cwd.path)) : nullptr; }

int EnterDirectory(const Kob_Filesystem* owner, Kob_Obj* path) {
    if (owner->chdirProc) return owner->chdirProc(path);
    Kob_StatBuf status;
    if (Kob_FSStat(path, &status) != 0) return -1;
    if (!IsDirectory(status)) return FailWithErrno(KOB_ENOTDIR);
    return Kob_FSAccess(path, KOB_R_OK) == 0 ? 0 : -1;
}

// Keeps the name by which a native directory was entered, if that tells where it is; else takes the platform's.
void RememberNativeCwd(Kob_Obj* path, Kob_Obj* normalized) {
    const Kob_Filesystem* native = &kobpNativeFilesystem;
    void* known = cwd.repOwner == native ? cwd.rep : nullptr;
    void* rep = native->getCwdProc(known);
    if (rep && rep == known) return;

    ObjRef name(rep ? normalized : nullptr);
    if (rep && (Kob_FSGetPathType(normalized) != KOB_PATH_ABSOLUTE || IsDriveRelative(Str(path)))) {
        name = native->internalToNormalizedProc(rep);
    }
    FsSetCwd(name, native, rep);
}

}  // namespace

int KobCwdEpoch() { return cwdEpoch; }
void KobForgetCwd() { FsSetCwd(nullptr); }

bool KobFSCwdIsNative() { return !cwd.path || cwd.repOwner == &kobpNativeFilesystem; }

Kob_Obj* Kob_FSGetCwd(Kob_Interp* interp) {
    if (!cwd.path) {
        DiscoverCwd(interp);
    } else if (const Kob_Filesystem* owner = CwdOwner(); owner && owner->getCwdProc && !AskFilesystem(interp, owner)) {
        KobForgetCwd();
    }
    return ObjRef(cwd.path).release();
}

char* Kob_GetCwd(Kob_Interp* interp, Kob_DString* ds) {
    ObjRef path = ObjRef::Adopt(Kob_FSGetCwd(interp));
    if (!path) return nullptr;
    Kob_DStringInit(ds);
    return KobDStringAppendObj(ds, path);
}

int Kob_FSChdir(Kob_Obj* path) {
    const Kob_Filesystem* oldOwner = cwd.path ? CwdOwner() : &kobpNativeFilesystem;
    ObjRef normalized(Kob_FSGetNormalizedPath(nullptr, path));
    const Kob_Filesystem* owner = normalized ? Kob_FSGetFileSystemForPath(path) : nullptr;
    if (!owner) return FailWithErrno(KOB_ENOENT);
    if (int result = EnterDirectory(owner, path)) return result;

    if (owner == &kobpNativeFilesystem) {
        RememberNativeCwd(path, normalized);
    } else {
        FsSetCwd(normalized);
    }
    if (oldOwner != owner) Kob_FSMountsChanged(nullptr);  // every relative path has a new owner
    return 0;
}

int Kob_Chdir(const char* path) { return Kob_FSChdir(ObjRef(NewString(path))); }

// The "path" value type.
//
// Each form of a path is worked out when it is first asked for, and kept until the filesystems change or, when it was
// resolved against the current directory, until that does. A filesystem's procedure may do anything to a value, so no
// record is used across a call of one.
#include <algorithm>
#include <vector>

#include "base/kobAlloc.h"
#include "fs/kobFilesystem.h"
#include "fs/kobPath.h"
#include "fs/kobPathText.h"
#include "values/kobPosixError.h"

namespace {

// One form of a path. It is often the value itself, which must not hold a reference to itself.
class Form {
public:
    Kob_Obj* of(Kob_Obj* path) const { return isSelf_ ? path : other_.get(); }
    void setToSelf() { isSelf_ = true; }
    void set(Kob_Obj* path, Kob_Obj* form) {
        isSelf_ = form == path;
        other_ = isSelf_ ? nullptr : form;
    }

private:
    ObjRef other_;
    bool isSelf_ = false;
};

struct FsPath {
    // What an appended path is made of. A chain of them is as long as a script likes, so it is only walked by loops.
    ObjRef directory, tail;
    Kob_PathType directoryType = KOB_PATH_RELATIVE;

    Form translated, normalized;
    const Kob_Filesystem* owner = nullptr;
    void* nativeRep = nullptr;
    int filesystemEpoch = KobFilesystemEpoch();
    int cwdEpoch = 0;  // 0 while nothing here depends on the current directory

    bool isStale() const { return filesystemEpoch != KobFilesystemEpoch() || (cwdEpoch && cwdEpoch != KobCwdEpoch()); }
    void setOwner(const Kob_Filesystem* newOwner, void* newRep) {
        if (nativeRep && nativeRep != newRep && owner->freeInternalRepProc) owner->freeInternalRepProc(nativeRep);
        owner = newOwner;
        nativeRep = newRep;
    }
    void forgetForms() {
        setOwner(nullptr, nullptr);
        translated = normalized = {};
        filesystemEpoch = KobFilesystemEpoch();
        cwdEpoch = 0;
    }
};

void FreePathRep(Kob_Obj* path) {
    Rep<FsPath>(path)->setOwner(nullptr, nullptr);
    delete Rep<FsPath>(path);
}

void DupPathRep(Kob_Obj* source, Kob_Obj* copy) {
    auto* rep = new FsPath(*Rep<FsPath>(source));
    if (rep->nativeRep)
        rep->nativeRep = rep->owner->dupInternalRepProc ? rep->owner->dupInternalRepProc(rep->nativeRep) : nullptr;
    copy->internalRep.twoPtrValue = {rep, nullptr};
    copy->typePtr = &kobPathType;
}

void UpdateStringOfFsPath(Kob_Obj* path) {
    FsPath& rep = *Rep<FsPath>(path);
    if (!rep.directory) {
        Kob_Obj* translated = rep.translated.of(nullptr);
        if (!translated) Kob_Panic("Called UpdateStringOfFsPath with invalid object");
        return SetStringRep(path, Str(translated));
    }

    std::vector<Kob_Obj*> outerTails;
    Kob_Obj* base = rep.directory;
    for (AppendedPath parts; !base->bytes && (parts = KobFSAppendedParts(base)).directory; base = parts.directory) {
        outerTails.push_back(parts.tail);
    }
    std::string text(Str(base));
    std::for_each(outerTails.rbegin(), outerTails.rend(), [&](Kob_Obj* tail) { JoinTail(text, Str(tail)); });
    JoinTail(text, Str(rep.tail));
    SetStringRep(path, text);

    // Otherwise a chain would keep the text of every one of its links alive.
    if (KobFSAppendedParts(rep.directory).directory) rep.directory = rep.tail = nullptr;
}

int SetPathFromAny(Kob_Interp*, Kob_Obj* path) {
    if (HasType(path, kobPathType)) return KOB_OK;
    Str(path);
    SetRep(path, kobPathType, new FsPath);
    return KOB_OK;
}

// The record of a value, holding nothing that is out of date.
FsPath& CurrentRep(Kob_Obj* path) {
    SetPathFromAny(nullptr, path);
    FsPath& rep = *Rep<FsPath>(path);
    if (rep.isStale()) rep.forgetForms();
    return rep;
}

Kob_Obj* TranslatedForm(Kob_Obj* path) {
    if (Kob_Obj* known = CurrentRep(path).translated.of(path)) return known;
    Kob_Obj* translated = KobJoinPath({&path, 1}, true);
    CurrentRep(path).translated.set(path, translated);
    return translated;
}

// Null when the current directory is needed and cannot be had.
ObjRef Normalize(Kob_Interp* interp, std::string_view translated, Kob_PathType type) {
    if (type != KOB_PATH_RELATIVE) return KobFSNormalizeAbsolutePath(interp, translated);
    ObjRef cwd = ObjRef::Adopt(Kob_FSGetCwd(interp));
    if (!cwd) return nullptr;
    if (translated.empty()) return ObjRef(NewObj());

    std::string absolute(Str(cwd));
    JoinTail(absolute, translated);
    return KobFSNormalizeAbsolutePath(interp, absolute);
}

}  // namespace

const Kob_ObjType kobPathType = {"path", FreePathRep, DupPathRep, UpdateStringOfFsPath, SetPathFromAny};

int Kob_FSConvertToPathType(Kob_Interp*, Kob_Obj* path) {
    CurrentRep(path);
    return KOB_OK;
}

Kob_Obj* KobNewFSPathObj(Kob_Obj* directory, std::string_view tail) {
    if (directory->bytes && directory->length == 0) return NewString(tail);
    Kob_Obj* path = AllocObj(nullptr);
    SetRep(path, kobPathType, new FsPath{ObjRef(directory), ObjRef(NewString(tail)), Kob_FSGetPathType(directory)});
    return path;
}

AppendedPath KobFSAppendedParts(Kob_Obj* path) {
    if (!HasType(path, kobPathType)) return {};
    return {Rep<FsPath>(path)->directory, Rep<FsPath>(path)->tail};
}

Kob_Obj* Kob_FSNewNativePath(const Kob_Filesystem* filesystem, void* rep) {
    Kob_Obj* path = filesystem->internalToNormalizedProc ? filesystem->internalToNormalizedProc(rep) : nullptr;
    if (!path) return nullptr;
    CurrentRep(path).normalized.setToSelf();
    KobFSSetPathDetails(path, filesystem, rep);
    return path;
}

Kob_PathType Kob_FSGetPathType(Kob_Obj* path) {
    return KobFSAppendedParts(path).directory ? Rep<FsPath>(path)->directoryType : KobPathTypeAndFs(Str(path)).type;
}

Kob_Obj* Kob_FSGetTranslatedPath(Kob_Interp*, Kob_Obj* path) { return ObjRef(TranslatedForm(path)).release(); }
char* Kob_FSGetTranslatedStringPath(Kob_Interp*, Kob_Obj* path) { return KobCopyText(Str(TranslatedForm(path))); }

Kob_Obj* Kob_FSGetNormalizedPath(Kob_Interp* interp, Kob_Obj* path) {
    if (Kob_Obj* known = CurrentRep(path).normalized.of(path)) return known;

    std::string translated(Str(TranslatedForm(path)));
    Kob_PathType type = KobPathTypeAndFs(translated).type;
    ObjRef normalized = Normalize(interp, translated, type);
    if (!normalized) return nullptr;
    if (Kob_FSGetPathType(normalized) == KOB_PATH_ABSOLUTE) CurrentRep(normalized).normalized.setToSelf();

    Kob_Obj* form = Str(normalized) == Str(path) ? path : normalized.get();
    FsPath& rep = CurrentRep(path);
    rep.normalized.set(path, form);
    if (type == KOB_PATH_RELATIVE || IsDriveRelative(translated)) rep.cwdEpoch = KobCwdEpoch();
    return form;
}

bool KobFSIsKnownNormalized(Kob_Obj* path) {
    return HasType(path, kobPathType) && CurrentRep(path).normalized.of(path) == path;
}

int Kob_FSEqualPaths(Kob_Obj* first, Kob_Obj* second) {
    if (first == second) return true;
    if (!first || !second) return false;
    if (Str(first) == Str(second)) return true;

    SavedErrno saved;
    ObjRef normalFirst(Kob_FSGetNormalizedPath(nullptr, first));
    Kob_Obj* normalSecond = Kob_FSGetNormalizedPath(nullptr, second);
    return normalFirst && normalSecond && Str(normalFirst) == Str(normalSecond);
}

const Kob_Filesystem* KobFSCachedOwner(Kob_Obj* path) { return CurrentRep(path).owner; }
void KobFSSetPathDetails(Kob_Obj* path, const Kob_Filesystem* owner, void* rep) {
    CurrentRep(path).setOwner(owner, rep);
}

void* Kob_FSGetInternalRep(Kob_Obj* path, const Kob_Filesystem* filesystem) {
    if (!filesystem || Kob_FSGetFileSystemForPath(path) != filesystem) {
        Kob_SetErrno(KOB_ENOENT);
        return nullptr;
    }
    void* rep = CurrentRep(path).nativeRep;
    if (rep || !filesystem->createInternalRepProc) return rep;
    rep = filesystem->createInternalRepProc(path);
    KobFSSetPathDetails(path, filesystem, rep);
    return rep;
}

int NativeOwnsPath(Kob_Obj* path, void**) { return path->bytes && path->length == 0 ? -1 : 0; }

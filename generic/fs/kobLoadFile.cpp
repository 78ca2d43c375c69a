// Loading a library through its filesystem, or else from a temporary copy in one that can load it.
#include <cstdlib>

#include "base/kobDString.h"
#include "base/kobPlatform.h"
#include "fs/kobEnv.h"
#include "fs/kobFileIO.h"
#include "fs/kobFilesystem.h"
#include "values/kobPosixError.h"

namespace {

// A library whose temporary copy could not be deleted while it was loaded.
struct DivertedLoad {
    Kob_LoadedLibrary handle;
    Kob_LoadHandle copyHandle;
    ObjRef copyPath;
    const Kob_Filesystem* copyOwner;
    std::string copyNative;  // unloading may come after the encodings have gone, so a native name is kept ready
};

void* DivertedFindSymbol(Kob_Interp* interp, Kob_LoadHandle handle, const char* name) {
    return Kob_FindSymbol(interp, static_cast<DivertedLoad*>(handle->clientData)->copyHandle, name);
}

void DivertedUnload(Kob_LoadHandle handle) {
    auto* load = static_cast<DivertedLoad*>(handle->clientData);
    Kob_FSUnloadFile(nullptr, load->copyHandle);
    if (!load->copyPath) {
        DoDeleteFile(load->copyNative.c_str());
    } else if (load->copyOwner->deleteFileProc) {
        load->copyOwner->deleteFileProc(load->copyPath);
    }
    delete load;
}

Kob_LoadHandle Divert(Kob_LoadHandle copyHandle, Kob_Obj* copy, const Kob_Filesystem* copyOwner) {
    const char* native = Kob_FSGetNativePath(copy);
    auto* load = new DivertedLoad{{}, copyHandle, ObjRef(native ? nullptr : copy), copyOwner, native ? native : ""};
    load->handle = {load, DivertedFindSymbol, DivertedUnload};
    return &load->handle;
}

bool KeepsTemporaryCopies() {
    DString setting;
    return KobGetEnv("KOB_TEMPLOAD_NO_UNLINK", setting) && std::strtoll(setting.c_str(), nullptr, 10) != 0;
}

int FindSymbols(Kob_Interp* interp, const char* const symbols[], void* addresses[], Kob_LoadHandle* handle) {
    for (int i = 0; symbols && symbols[i]; i++) {
        addresses[i] = Kob_FindSymbol(interp, *handle, symbols[i]);
        if (addresses[i]) continue;
        Kob_FSUnloadFile(nullptr, std::exchange(*handle, nullptr));
        return KOB_ERROR;
    }
    return KOB_OK;
}

int LoadThroughCopy(Kob_Interp* interp, Kob_Obj* path, const char* const symbols[], int flags, void* addresses[],
                    Kob_LoadHandle* handle) {
    if (Kob_FSAccess(path, KOB_R_OK) != 0) return FailPosix(interp, "couldn't load library \"%s\"", path);
    ObjRef copy(KobpTempFileNameOrError(interp));
    if (!copy) return KOB_ERROR;
    const Kob_Filesystem* copyOwner = Kob_FSGetFileSystemForPath(copy);

    int code;
    if (!copyOwner || copyOwner == Kob_FSGetFileSystemForPath(path)) {
        code = Fail(interp, "couldn't load from current filesystem");
    } else if ((code = KobCopyAcrossFilesystems(interp, path, copy)) == KOB_OK) {
        KobFSTrySetPermissions(copy, "0700");
        if (interp) Kob_ResetResult(interp);
        code = Kob_FSLoadFile(interp, copy, symbols, flags, addresses, handle);
    }
    bool isDeleted = (code != KOB_OK || !KeepsTemporaryCopies()) && Kob_FSDeleteFile(copy) == 0;
    if (code == KOB_OK && !isDeleted) *handle = Divert(*handle, copy, copyOwner);
    return code;
}

}  // namespace

int Kob_FSLoadFile(Kob_Interp* interp, Kob_Obj* path, const char* const symbols[], int flags, void* addresses[],
                   Kob_LoadHandle* handle) {
    const Kob_Filesystem* owner = Kob_FSGetFileSystemForPath(path);
    if (!owner) {
        Kob_SetErrno(KOB_ENOENT);
        return KOB_ERROR;
    }
    if (!owner->loadFileProc) return LoadThroughCopy(interp, path, symbols, flags, addresses, handle);

    Kob_FSUnloadFileProc* unloadProc = nullptr;
    if (int code = owner->loadFileProc(interp, path, handle, &unloadProc, flags)) {
        return Kob_GetErrno() == KOB_EXDEV ? LoadThroughCopy(interp, path, symbols, flags, addresses, handle) : code;
    }
    if (!*handle) return KOB_ERROR;
    if (interp) Kob_ResetResult(interp);
    return FindSymbols(interp, symbols, addresses, handle);
}

int Kob_FSLoadFileTwoSymbols(Kob_Interp* interp, Kob_Obj* path, const char* firstName, const char* secondName,
                             void** first, void** second, Kob_LoadHandle* handle) {
    const char* symbols[] = {firstName, secondName, nullptr};
    void* addresses[2] = {};
    int code = Kob_FSLoadFile(interp, path, symbols, 0, addresses, handle);
    *first = code == KOB_OK ? addresses[0] : nullptr;
    *second = code == KOB_OK ? addresses[1] : nullptr;
    return code;
}

void* Kob_FindSymbol(Kob_Interp* interp, Kob_LoadHandle handle, const char* name) {
    return handle->findSymbol(interp, handle, name);
}

int Kob_FSUnloadFile(Kob_Interp* interp, Kob_LoadHandle handle) {
    if (!handle->unloadFile) return Fail(interp, "cannot unload: filesystem does not support unloading");
    handle->unloadFile(handle);
    return KOB_OK;
}

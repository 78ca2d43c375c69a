// The procedures of the native filesystem; Kob_Filesystem and the Kob_FS functions state their contracts.
#pragma once

#include <string>

#include "base/kobCommon.h"

// Text in the system encoding. Nothing, with errno, when it has no such form (EILSEQ) or holds a NUL (ENOENT).
std::optional<std::string> ToNativeName(std::string_view text);

// Paths, status and directories: kobDosFilesystem.cpp
void* KobpCreateNativeRep(Kob_Obj* path);
void* KobpDupNativeRep(void* rep);
Kob_Obj* KobpNativeToNormalized(void* rep);
int KobpNormalizePath(Kob_Interp* interp, Kob_Obj* path, int checkpoint);
int KobpStat(Kob_Obj* path, Kob_StatBuf* status);
int KobpLstat(Kob_Obj* path, Kob_StatBuf* status);
int KobpAccess(Kob_Obj* path, int mode);
int KobpUtime(Kob_Obj* path, const Kob_FileTimes* times);
int KobpChdir(Kob_Obj* path);
void* KobpGetNativeCwd(void* previous);
Kob_Obj* KobpLink(Kob_Obj* path, Kob_Obj* target, int action);
int KobpMatchInDirectory(Kob_Interp* interp, Kob_Obj* matches, Kob_Obj* directory, const char* pattern,
                         const Kob_GlobTypeData* types);

// Initialises `cwd` with the current directory as the platform has it, and returns its text; or null.
const char* KobpGetCwd(Kob_Interp* interp, Kob_DString* cwd);

// Changing files: kobDosFileOps.cpp. These fail with 1, since -1 would ask the caller to try another way.
int KobpCreateDirectory(Kob_Obj* path);
int KobpRemoveDirectory(Kob_Obj* path, int recursive, Kob_Obj** errorPath);
int KobpDeleteFile(Kob_Obj* path);
int KobpRenameFile(Kob_Obj* source, Kob_Obj* target);
int KobpCopyFile(Kob_Obj* source, Kob_Obj* target);
int KobpCopyDirectory(Kob_Obj* source, Kob_Obj* target, Kob_Obj** errorPath);
int KobpCopyRegularFile(const char* source, const char* target, const Kob_StatBuf* status, int dontCopyAttributes);

// Attributes and drives: kobDosAttributes.cpp
const char* const* NativeAttrNames(Kob_Obj* path, Kob_Obj** list);
int NativeAttrGet(Kob_Interp* interp, int index, Kob_Obj* path, Kob_Obj** value);
int NativeAttrSet(Kob_Interp* interp, int index, Kob_Obj* path, Kob_Obj* value);
Kob_Obj* KobpListVolumes();

// The procedures of the native filesystem; Kob_Filesystem and the Kob_FS functions state their contracts. Those that
// static packages reach through the interface tables are declared with the platform's other calls.
#pragma once

#include <string>

#include "base/kobCommon.h"
#include "base/kobPlatform.h"

// Text in the system encoding. Nothing, with errno, when it has no such form (EILSEQ) or holds a NUL (ENOENT).
std::optional<std::string> ToNativeName(std::string_view text);

// Paths, status and directories: kobDosFilesystem.cpp
void* KobpCreateNativeRep(Kob_Obj* path);
void* KobpDupNativeRep(void* rep);
Kob_Obj* KobpNativeToNormalized(void* rep);
int KobpNormalizePath(Kob_Interp* interp, Kob_Obj* path, int checkpoint);
int KobpLstat(Kob_Obj* path, Kob_StatBuf* status);
int KobpUtime(Kob_Obj* path, const Kob_FileTimes* times);
int KobpChdir(Kob_Obj* path);
void* KobpGetNativeCwd(void* previous);
Kob_Obj* KobpLink(Kob_Obj* path, Kob_Obj* target, int action);
int KobpMatchInDirectory(Kob_Interp* interp, Kob_Obj* matches, Kob_Obj* directory, const char* pattern,
                         const Kob_GlobTypeData* types);

// Attributes and drives: kobDosAttributes.cpp
const char* const* NativeAttrNames(Kob_Obj* path, Kob_Obj** list);
int NativeAttrGet(Kob_Interp* interp, int index, Kob_Obj* path, Kob_Obj** value);
int NativeAttrSet(Kob_Interp* interp, int index, Kob_Obj* path, Kob_Obj* value);
Kob_Obj* KobpListVolumes();

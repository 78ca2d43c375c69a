// What the generic layers ask of the platform. The definitions are in dos/; failures set errno (Kob_GetErrno).
#pragma once

#include "base/kobCommon.h"

// Start-up

// Once for the process: the standard descriptors, signals and the locale.
void KobpInitPlatform();
// Makes the system encoding the one that the code page or the locale asks for, if that can be found.
void KobpSetInitialEncodings();
// Works out the program's full name from the first word of its command line, which may be null.
void KobpFindExecutable(const char* argv0);
// The list of directories that may hold the script library, as the initialiser of a process-global value.
void KobpInitLibraryPath(char** text, Kob_Size* length, Kob_Encoding* encoding);
// Sets kob_pkgPath and the platform's elements of kob_platform.
void KobpSetVariables(Kob_Interp* interp);

// The platform's own words for an error number that has no name.
const char* KobpErrorText(int error);

// The environment and the user

// The null-terminated array of "name=value" strings, in the system encoding. It may be replaced by another.
char**& KobpEnvironment();
// The index of a variable's entry and the length of its name; or -1 and the number of entries.
Kob_Size KobpFindVariable(const char* name, Kob_Size* length);
// Initialises `home` with the home directory of a user and returns its text, or null.
const char* KobpGetUserHome(const char* user, Kob_DString* home);
uint32_t KobpEffectiveUserId();

// Files

// How paths are written: with slashes only, or with drives and either kind of slash.
enum { KOB_PLATFORM_UNIX = 0, KOB_PLATFORM_DOS = 2 };
int* KobGetPlatform();

// The filesystem that owns every path that no other wants. Its rep is a string in the system encoding.
extern const Kob_Filesystem kobpNativeFilesystem;
int DoDeleteFile(const char* nativeName);

// Makes a file named after `base`, in `directory`; both may be null, and the extension is not used. The file's name is
// stored in the unshared `name`; without one it is deleted at once. The results are a descriptor or -1, a read-write
// channel or null, and a new value or null.
int KobpOpenTemporaryFile(Kob_Obj* directory, Kob_Obj* base, Kob_Obj* extension, Kob_Obj* name);
Kob_Channel KobpOpenTemporaryFileChannel(Kob_Obj* directory, Kob_Obj* base, Kob_Obj* extension, Kob_Obj* name);
Kob_Obj* KobpCreateTemporaryDirectory(Kob_Obj* directory, Kob_Obj* base);

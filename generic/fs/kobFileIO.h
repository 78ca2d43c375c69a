// Files through channels: access modes, script files, and copies between filesystems.
#pragma once

#include "kob.h"

// What an access mode asks for besides open flags.
enum OpenModeFlag { kOpenAtEnd = 0x1, kOpenBinary = 0x10000 };

// The KOB_O flags of an access mode such as "r+" or "WRONLY CREAT", or -1 with a message.
int KobGetOpenMode(Kob_Interp* interp, const char* mode, int* modeFlags);

// Reads a script file and pushes its evaluation. A null encoding is UTF-8.
int KobNREvalFile(Kob_Interp* interp, Kob_Obj* path, const char* encodingName);

// Copies a file's bytes and times, and returns a completion code.
int KobCopyAcrossFilesystems(Kob_Interp* interp, Kob_Obj* source, Kob_Obj* target);

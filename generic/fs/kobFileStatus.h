// What a file's status says, and how scripts are shown it.
#pragma once

#include "values/kobObj.h"

inline uint32_t FileType(const Kob_StatBuf& status) { return status.mode & KOB_S_IFMT; }
inline bool IsDirectory(const Kob_StatBuf& status) { return FileType(status) == KOB_S_IFDIR; }

// False too when the filesystem has no inode numbers to tell by.
inline bool IsSameFile(const Kob_StatBuf& a, const Kob_StatBuf& b) {
    return a.inode != 0 && a.inode == b.inode && a.device == b.device;
}

// "file", "directory", "link" and so on.
const char* FileTypeName(const Kob_StatBuf& status);

// A new dictionary: dev, ino, nlink, uid, gid, size, atime, mtime, ctime, mode and type.
Kob_Obj* StatToDict(const Kob_StatBuf& status);

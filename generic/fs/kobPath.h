// Path values: a name that remembers its translated, normalised and native forms and the filesystem that owns it.
#pragma once

#include "values/kobObj.h"

extern const Kob_ObjType kobPathType;

// A new value for a name inside a directory. It gets its string only when somebody asks.
Kob_Obj* KobNewFSPathObj(Kob_Obj* directory, std::string_view tail);

// Joins as `file join` does; `forceRelative` keeps later elements from starting afresh. May return one of the elements.
Kob_Obj* KobJoinPath(ObjSpan elements, bool forceRelative = false);

enum class PathPortion { Directory, Tail, Extension, Root };
ObjRef KobPathPart(Kob_Obj* path, PathPortion portion);

// What KobNewFSPathObj made a value of, for as long as it remembers; else nulls.
struct AppendedPath {
    Kob_Obj* directory;
    Kob_Obj* tail;
};
AppendedPath KobFSAppendedParts(Kob_Obj* path);

// Whether the value is known, without asking any filesystem, to be its own normalised form.
bool KobFSIsKnownNormalized(Kob_Obj* path);

// What is left of a path inside `directory` when that is taken off.
ObjRef KobFSMakePathRelative(Kob_Obj* path, Kob_Obj* directory);

// The owner that the value remembers from the current epoch, or null; and how it is told.
const Kob_Filesystem* KobFSCachedOwner(Kob_Obj* path);
void KobFSSetPathDetails(Kob_Obj* path, const Kob_Filesystem* owner, void* rep);

// The native filesystem's pathInFilesystemProc: it takes every path but the empty one.
int NativeOwnsPath(Kob_Obj* path, void** rep);

// Absolute or volume-relative text without "." and ".." components, in the form that its filesystem prefers.
ObjRef KobFSNormalizeAbsolutePath(Kob_Interp* interp, std::string_view path);

// No path lies inside an archive.
int KobIsZipfsPath(const char* path);

// The home directory of a user, or of the present one for null; and a path with its leading "~" or "~user" expanded.
ObjRef KobGetHomeDirObj(Kob_Interp* interp, const char* user);
ObjRef KobResolveTilde(Kob_Interp* interp, Kob_Obj* path);
// The same for each path of a list, leaving out those that fail. Null when it is no list.
ObjRef KobResolveTildePathList(Kob_Obj* paths);

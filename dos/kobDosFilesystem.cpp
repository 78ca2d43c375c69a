// The native filesystem's record, and those of its procedures that only look: names, status, links and listings.
#include "dos/kobDosFilesystem.h"

#include "base/kobAlloc.h"
#include "base/kobDString.h"
#include "base/kobGlob.h"
#include "base/kobPlatform.h"
#include "dos/runtime/dosFiles.h"
#include "encoding/kobEncoding.h"
#include "fs/kobFileStatus.h"
#include "fs/kobFilesystem.h"
#include "fs/kobPath.h"
#include "fs/kobPathText.h"
#include "values/kobListObj.h"
#include "values/kobPosixError.h"

namespace {

// Supplies the record through which the filesystem layer reaches native files, and implements its
// queries. A path object is turned into a native name, which KobpCreateNativeRep builds, and that
// name goes to the runtime. Text is converted to the system encoding on the way in and back again
// for results. Failures come back as -1, null or an empty optional, except where an interpreter is
// given a message.
constexpr uint32_t kWritePermissions = 0222;

// A path without a native name fails with -1, just as the call itself would. Params and Args are
// deduced separately, so that an argument may convert to the type of its parameter.
template <class... Params, class... Args>
int OnNativeName(int (*call)(const char*, Params...), Kob_Obj* path, const Args&... args) {
    const char* name = Kob_FSGetNativePath(path);
    return name ? call(name, args...) : -1;
}

std::optional<std::string> RealPathOf(std::string_view text) {
    auto name = ToNativeName(text);
    return name ? DosRealPath(name->c_str()) : std::nullopt;
}

// The last slash, from `start` on, in front of which the path names something that exists; else `start`.
size_t EndOfExistingPrefix(std::string_view path, size_t start) {
    size_t end = start;
    // Leading slashes are skipped, so the empty text before the root is not tested. With
    // "/usr/lib/none/x", where "none" is missing, the slashes at 4 and 8 pass, the one at 13 fails
    // and the result is 8. What follows the last slash is not examined.
    for (size_t slash = path.find_first_not_of('/', start); (slash = path.find('/', slash)) != path.npos; slash++) {
        auto name = ToNativeName(path.substr(0, slash));
        if (!name || DosAccess(name->c_str(), KOB_F_OK) != 0) break;
        end = slash;
    }
    return end;
}

int ReplacePrefix(Kob_Obj* path, size_t length, std::string_view resolvedName) {
    std::string_view text = Str(path);
    DString resolved;
    // A prefix that is already resolved, or whose resolved name cannot be converted, leaves the
    // path object untouched.
    if (!FromSystem(nullptr, resolvedName, resolved) || resolved.view() == text.substr(0, length))
        return static_cast<int>(length);
    // Counts the slash after the prefix if more text follows: "/tmp/a" with "/tmp" resolved to
    // "/private/tmp" becomes "/private/tmp/a", and the checkpoint is 12 + 1 = 13.
    int checkpoint = resolved.size() + (length < text.size());
    // The rest has to be copied before the path gets its new string, because the view points into
    // the old one.
    resolved += text.substr(length);
    Kob_SetStringObj(path, resolved.c_str(), resolved.size());
    return checkpoint;
}

// Links and unknown types give 0, which matches no requested type. NativeMatchType tests for links
// itself.
int GlobTypeOf(const Kob_StatBuf& status) {
    switch (FileType(status)) {
        case KOB_S_IFBLK: return KOB_GLOB_TYPE_BLOCK;
        case KOB_S_IFCHR: return KOB_GLOB_TYPE_CHAR;
        case KOB_S_IFDIR: return KOB_GLOB_TYPE_DIR;
        case KOB_S_IFIFO: return KOB_GLOB_TYPE_PIPE;
        case KOB_S_IFREG: return KOB_GLOB_TYPE_FILE;
        default: return 0;
    }
}

bool HasPermissions(const char* name, const Kob_StatBuf& status, bool isHidden, int wanted) {
    // Read-only means that no write bit is set for anyone, not that the present user is unable to
    // write.
    if ((wanted & KOB_GLOB_PERM_RONLY) && (status.mode & kWritePermissions)) return false;
    if ((wanted & KOB_GLOB_PERM_HIDDEN) && !isHidden) return false;
    int mode = (wanted & KOB_GLOB_PERM_R ? KOB_R_OK : 0) | (wanted & KOB_GLOB_PERM_W ? KOB_W_OK : 0) |
               (wanted & KOB_GLOB_PERM_X ? KOB_X_OK : 0);
    return mode == 0 || DosAccess(name, mode) == 0;
}

bool NativeMatchType(const char* name, bool isHidden, const Kob_GlobTypeData* types) {
    Kob_StatBuf status;
    // With nothing to test, existence is enough. Going by lstat lets a link match even if its
    // target is gone.
    if (!types || (!types->type && !types->perm)) return DosLstat(name, &status) == 0;

    bool exists = DosStat(name, &status) == 0;
    // Permissions are those of the file a link leads to, so a broken link cannot meet any.
    if (types->perm && !(exists && HasPermissions(name, status, isHidden, types->perm))) return false;
    if (!types->type || (exists && (types->type & GlobTypeOf(status)))) return true;
    // The status above followed the link, so a wanted link needs a second look that does not. This
    // also finds broken links.
    return (types->type & KOB_GLOB_TYPE_LINK) && DosLstat(name, &status) == 0 && FileType(status) == KOB_S_IFLNK;
}

// Serves a search without a pattern, where the path itself is the one candidate.
void MatchPathItself(Kob_Obj* matches, Kob_Obj* path, const Kob_GlobTypeData* types) {
    const char* name = Kob_FSGetNativePath(path);
    if (!name) return;
    std::string_view text = name;
    if (NativeMatchType(name, Separators().takeLast(text).starts_with('.'), types)) ListAppend(matches, path);
}

int MatchEntries(Kob_Interp* interp, Kob_Obj* matches, Kob_Obj* directory, const std::string& nativePrefix,
                 std::string_view pattern, const Kob_GlobTypeData* types, const std::vector<std::string>& entries) {
    // Hidden entries are listed either alone or not at all: ".*" does not find "a", and "*" does
    // not find ".a". An escaped dot at the start of the pattern counts as a dot.
    bool wantsHidden =
        pattern.starts_with('.') || pattern.starts_with("\\.") || (types && (types->perm & KOB_GLOB_PERM_HIDDEN));
    for (const std::string& entry : entries) {
        if (entry.starts_with('.') != wantsHidden) continue;
        DString name;
        if (!FromSystem(interp, entry, name)) return KOB_ERROR;
        if (HasSeparator(name) || !GlobMatch(name, pattern))
            continue;  // no path can name a host's entry with a backslash
        // The file is looked up by its untouched native name; the converted one serves for the
        // pattern and the result.
        if (!types || NativeMatchType((nativePrefix + entry).c_str(), wantsHidden, types)) {
            ListAppend(matches, KobNewFSPathObj(directory, name));
        }
    }
    return KOB_OK;
}

Kob_Obj* ReadLink(const char* name) {
    auto target = DosReadLink(name);
    // The conversion is strict, so a target that has no exact form in text gives null and not an
    // altered name.
    return target ? ObjRef(NewFromSystem(*target, KOB_ENCODING_PROFILE_STRICT)).release() : nullptr;
}

// A symbolic link's relative target is stored as it is, and so is relative to the link.
bool LinkTargetExists(Kob_Obj* link, Kob_Obj* target, bool isSymbolic) {
    if (!isSymbolic || Kob_FSGetPathType(target) != KOB_PATH_RELATIVE) return KobpAccess(target, KOB_F_OK) == 0;
    ObjRef joined(KobNewFSPathObj(KobPathPart(link, PathPortion::Directory), Str(target)));
    // An empty target would join to the directory of the link, which exists, and so has to be
    // ruled out separately.
    return !Str(target).empty() && Kob_FSAccess(joined, KOB_F_OK) == 0;
}

// Returns 0, or -1 with errno set. If the action allows both kinds of link a symbolic one is made,
// and if it allows neither the error is KOB_ENODEV.
int MakeLink(Kob_Obj* path, const char* name, Kob_Obj* target, int action) {
    bool isSymbolic = action & KOB_CREATE_SYMBOLIC_LINK;
    if (!LinkTargetExists(path, target, isSymbolic)) return FailWithErrno(KOB_ENOENT);
    if (DosAccess(name, KOB_F_OK) == 0) return FailWithErrno(KOB_EEXIST);
    if (!isSymbolic)
        return action & KOB_CREATE_HARD_LINK ? OnNativeName(DosLink, target, name) : FailWithErrno(KOB_ENODEV);

    // The target is translated but not made absolute, so a relative link stays relative.
    auto targetName = ToNativeName(Str(ObjRef::Adopt(Kob_FSGetTranslatedPath(nullptr, target))));
    return targetName ? DosSymlink(targetName->c_str(), name) : -1;
}

Kob_Obj* FilesystemPathType(Kob_Obj*) { return nullptr; }
Kob_Obj* NativeSeparator(Kob_Obj*) { return NewString(KobPlatformSeparator()); }

}  // namespace

// Native names are allocated by KobCopyText and freed by Kob_Free, so a change to either has to
// cover both. C++ requires the entries to follow the order of the fields.
const Kob_Filesystem kobpNativeFilesystem = {
    .typeName = "native",
    .structureLength = sizeof(Kob_Filesystem),
    .version = KOB_FILESYSTEM_VERSION_2,
    .pathInFilesystemProc = NativeOwnsPath,
    .dupInternalRepProc = KobpDupNativeRep,
    .freeInternalRepProc = Kob_Free,
    .internalToNormalizedProc = KobpNativeToNormalized,
    .createInternalRepProc = KobpCreateNativeRep,
    .normalizePathProc = KobpNormalizePath,
    .filesystemPathTypeProc = FilesystemPathType,
    .filesystemSeparatorProc = NativeSeparator,
    .statProc = KobpStat,
    .accessProc = KobpAccess,
    .openFileChannelProc = KobpOpenFileChannel,
    .matchInDirectoryProc = KobpMatchInDirectory,
    .utimeProc = KobpUtime,
    .linkProc = KobpLink,
    .listVolumesProc = KobpListVolumes,
    .fileAttrStringsProc = NativeAttrNames,
    .fileAttrsGetProc = NativeAttrGet,
    .fileAttrsSetProc = NativeAttrSet,
    .createDirectoryProc = KobpCreateDirectory,
    .removeDirectoryProc = KobpRemoveDirectory,
    .deleteFileProc = KobpDeleteFile,
    .copyFileProc = KobpCopyFile,
    .renameFileProc = KobpRenameFile,
    .copyDirectoryProc = KobpCopyDirectory,
    .lstatProc = KobpLstat,
    .loadFileProc = nullptr,
    .getCwdProc = KobpGetNativeCwd,
    .chdirProc = KobpChdir,
};

std::optional<std::string> ToNativeName(std::string_view text) {
    DString bytes;
    if (!ToSystem(nullptr, text, bytes)) return std::nullopt;
    // A zero byte would end the name early for the calls that take it: "a", zero, "b" would reach
    // the file "a".
    if (bytes.view().find('\0') == std::string_view::npos) return std::string(bytes.view());
    Kob_SetErrno(KOB_ENOENT);
    return std::nullopt;
}

void* KobpCreateNativeRep(Kob_Obj* path) {
    // A path can be used as written if it is absolute or if the working directory is native.
    // Otherwise it must first be normalised, as the process would resolve it against a different
    // directory.
    bool standsAlone = KobFSCwdIsNative() || Kob_FSGetPathType(path) == KOB_PATH_ABSOLUTE;
    // The translated path arrives with a reference that has to be given up, hence Adopt. The
    // normalised one is borrowed, so ObjRef takes a reference of its own.
    ObjRef form = standsAlone ? ObjRef::Adopt(Kob_FSGetTranslatedPath(nullptr, path))
                              : ObjRef(Kob_FSGetNormalizedPath(nullptr, path));
    auto name = form ? ToNativeName(Str(form)) : std::nullopt;
    return name ? KobCopyText(*name) : nullptr;
}

void* KobpDupNativeRep(void* rep) { return rep ? KobCopyText(static_cast<char*>(rep)) : nullptr; }
Kob_Obj* KobpNativeToNormalized(void* rep) { return NewFromSystem(static_cast<char*>(rep)); }

// The last component is never resolved: a path to a link stays a path to the link.
int KobpNormalizePath(Kob_Interp*, Kob_Obj* path, int checkpoint) {
    std::string_view text = Str(path);
    auto start = static_cast<size_t>(checkpoint);
    // A shortcut for a fresh start: the whole directory part is resolved in one call, "/a/b" for
    // "/a/b/c". If that fails, the steps below find out how much of it exists.
    if (size_t lastSlash = text.rfind('/'); start == 0 && lastSlash != text.npos && lastSlash > 1) {
        if (auto resolved = RealPathOf(text.substr(0, lastSlash))) return ReplacePrefix(path, lastSlash, *resolved);
    }
    size_t end = EndOfExistingPrefix(text, start);
    auto resolved = end > 0 ? RealPathOf(text.substr(0, end)) : std::nullopt;
    // The returned checkpoint says how far the path has been dealt with. If nothing could be
    // resolved, it is the end of the part known to exist, which may be 0.
    return resolved ? ReplacePrefix(path, end, *resolved) : static_cast<int>(end);
}

int KobpStat(Kob_Obj* path, Kob_StatBuf* status) { return OnNativeName(DosStat, path, status); }
int KobpLstat(Kob_Obj* path, Kob_StatBuf* status) { return OnNativeName(DosLstat, path, status); }
int KobpAccess(Kob_Obj* path, int mode) { return OnNativeName(DosAccess, path, mode); }
// The times are dereferenced here, so the pointer must not be null.
int KobpUtime(Kob_Obj* path, const Kob_FileTimes* times) { return OnNativeName(DosUtime, path, *times); }
int KobpChdir(Kob_Obj* path) { return OnNativeName(DosChdir, path); }

void* KobpGetNativeCwd(void* previous) {
    auto cwd = DosGetCwd();
    if (!cwd) return nullptr;
    // Returning the same pointer shows that the directory has not changed. Otherwise the result is
    // a newly allocated text.
    return previous && *cwd == static_cast<char*>(previous) ? previous : KobCopyText(*cwd);
}

// The result points into the caller's string and lasts only as long as that string is left alone.
const char* KobpGetCwd(Kob_Interp* interp, Kob_DString* cwd) {
    auto name = DosGetCwd();
    if (!name) return FailPosix(interp, "error getting working directory name");
    if (FromSystem(interp, *name, cwd)) return cwd->string;
    // A failed conversion may have left part of the name behind, so the string is cleared before
    // null is returned.
    Kob_DStringFree(cwd);
    return nullptr;
}

Kob_Obj* KobpLink(Kob_Obj* path, Kob_Obj* target, int action) {
    const char* name = Kob_FSGetNativePath(path);
    if (!name) return nullptr;
    if (!target) return ReadLink(name);
    // The name is copied because MakeLink goes on to work with the path objects, and the copy
    // stays valid whatever that does to them.
    return MakeLink(path, std::string(name).c_str(), target, action) == 0 ? target : nullptr;
}

int KobpMatchInDirectory(Kob_Interp* interp, Kob_Obj* matches, Kob_Obj* directory, const char* pattern,
                         const Kob_GlobTypeData* types) {
    // A search for mounts alone finds nothing here, and that is no error.
    if (types && types->type == KOB_GLOB_TYPE_MOUNT) return KOB_OK;
    if (!pattern || !*pattern) {
        MatchPathItself(matches, directory, types);
        return KOB_OK;
    }

    std::string prefix(Str(ObjRef::Adopt(Kob_FSGetTranslatedPath(interp, directory))));
    // MatchEntries appends entry names directly to this prefix, so it has to end where a name can
    // follow, as in "dir/".
    JoinTail(prefix, "");
    // Tested separately because ToNativeName is given no interpreter and could not leave a message
    // there.
    if (!FitsSystemEncoding(interp, prefix)) return KOB_ERROR;
    auto nativePrefix = ToNativeName(prefix.empty() ? "./" : prefix);
    Kob_StatBuf status;
    // A place that is missing or is not a directory simply has no matches. Only a directory that
    // exists but cannot be listed is an error.
    if (!nativePrefix || DosStat(nativePrefix->c_str(), &status) != 0 || !IsDirectory(status)) return KOB_OK;

    auto entries = DosListDirectory(nativePrefix->c_str());
    if (!entries) return FailPosix(interp, "couldn't read directory \"%s\"", prefix);
    return MatchEntries(interp, matches, directory, *nativePrefix, pattern, types, *entries);
}

// Making, renaming, copying and deleting native files and trees, and temporary ones.
//
// A walk over a tree goes by lstat, so it never descends through a link. Its depth is bounded by the longest name that
// the platform takes.
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "base/kobPlatform.h"
#include "dos/kobDosFilesystem.h"
#include "dos/runtime/dosDescriptors.h"
#include "dos/runtime/dosEnvironment.h"
#include "dos/runtime/dosFiles.h"
#include "dos/runtime/dosNames.h"
#include "encoding/kobEncoding.h"
#include "fs/kobFileStatus.h"
#include "fs/kobPathText.h"
#include "values/kobPosixError.h"

namespace {

// Works in two layers: the inner functions take native names, return true or false and leave the
// reason in errno, while the outer ones translate path objects and convert the outcome for the
// filesystem layer. Copies and removals of directories run through TreeWalk, which lengthens and
// shortens its names in place and notes where it failed. Copies of file contents end in
// FinishCopy, which deletes an incomplete result. Because errno carries the reason, cleaning up
// after a failure must not disturb it.
constexpr uint32_t kAllPermissions = 0777;
// Added to the mode of a new directory, so that its owner can fill it whatever the umask says.
constexpr uint32_t kOwnerPermissions = 0700;
constexpr int kCopyBufferSize = 64 * 1024;
constexpr std::string_view kDefaultTemporaryBase = "kob";

// Makes a check done here fail just like a runtime call, with errno set.
bool Refuse(int error) {
    Kob_SetErrno(error);
    return false;
}

// The filesystem layer knows a directory that is in the way as EEXIST.
bool Succeeded(int result) {
    if (result != 0 && Kob_GetErrno() == KOB_ENOTEMPTY) Kob_SetErrno(KOB_EEXIST);
    return result == 0;
}

bool IsDotEntry(std::string_view entry) { return entry == "." || entry == ".."; }

// Makes a name that of an entry inside it until the end of the scope. Entries may hold anything but a slash.
class [[nodiscard]] Descent {
public:
    Descent(std::string& name, const std::string& entry) : name_(name), length_(name.size()) {
        // No slash is put after a bare drive, as it would change the meaning: "c:b" is relative to
        // the current directory of the drive, "c:/b" to its root.
        name.append(name.ends_with('/') || IsBareDrive(name) ? "" : "/").append(entry);
    }
    // A copy would cut the shared name back a second time, at the end of a scope of its own.
    Descent(const Descent&) = delete;
    Descent& operator=(const Descent&) = delete;
    // Goes back to a remembered length, so nested descents have to end in reverse order, as scopes
    // do.
    ~Descent() { name_.resize(length_); }

private:
    std::string& name_;
    size_t length_;
};

bool DoCreateDirectory(const char* name) {
    // A umask of 027 gives 0750, and one of 0777 still gives 0700.
    return DosMkdir(name, (kAllPermissions & ~DosUmask()) | kOwnerPermissions) == 0;
}

bool CopyFileAttributes(const char* name, const Kob_StatBuf& status) {
    return DosChmod(name, status.mode & kAllPermissions) == 0 &&
           DosUtime(name, {status.accessTime, status.modificationTime}) == 0;
}

bool CopyBytes(int input, int output) {
    auto buffer = std::make_unique_for_overwrite<char[]>(kCopyBufferSize);
    // A count of 0 is the end of the input. A failed read gives -1, enters the body and returns
    // from there with errno intact.
    for (int count; (count = DosRead(input, buffer.get(), kCopyBufferSize)) != 0;) {
        if (count < 0) return false;
        // A write may take less than it was given, so the rest follows from where it stopped:
        // 40000 of 65536 bytes written leave 25536 for the next round.
        for (int done = 0, wrote; done < count; done += wrote) {
            wrote = DosWrite(output, buffer.get() + done, count - done);
            // A write that takes nothing has not failed as a call, but repeating it could go on
            // for ever. It is reported as a full disk.
            if (wrote <= 0) return wrote < 0 ? false : Refuse(KOB_ENOSPC);
        }
    }
    return true;
}

// A copy that fails is deleted.
bool FinishCopy(int input, int output, const char* name, const Kob_StatBuf& status, bool withAttributes) {
    bool isWritten = CopyBytes(input, output);
    // The close stands first so that it happens even when the bytes were not all copied, and its
    // own failure counts too. Attributes follow it, because writing and closing can still change
    // the modification time.
    if (DosClose(output) == 0 && isWritten && (!withAttributes || CopyFileAttributes(name, status))) return true;
    // Deleting the remains could otherwise replace the errno that explains the failure.
    SavedErrno saved;
    DosUnlink(name);
    return false;
}

// Writes straight into the target: an existing one is truncated at once, and is gone if the copy
// fails. CopyContents goes this way for the null device alone.
bool WriteCopy(int input, const char* target, const Kob_StatBuf& status, bool withAttributes) {
    int output =
        DosOpen(target, KOB_O_WRONLY | KOB_O_CREAT | KOB_O_TRUNC, static_cast<int>(status.mode & kAllPermissions));
    return output >= 0 && FinishCopy(input, output, target, status, withAttributes);
}

// A name for a new file in the directory of `name`.
std::string DraftBeside(std::string_view name) {
    // Keeps everything up to the last slash, or else the drive: "c:/x/a.txt" gives
    // "c:/x/kob_XXXXXX", "c:a.txt" gives "c:kob_XXXXXX" and "a.txt" gives "kob_XXXXXX". Staying in
    // one directory lets a plain rename finish the copy.
    size_t end = name.rfind('/') != name.npos ? name.rfind('/') + 1 : StartsWithDrive(name) ? 2 : 0;
    return std::string(name.substr(0, end)).append(kDefaultTemporaryBase).append("_XXXXXX");
}

// The copy is written beside the target and then put in its place, so that one that fails leaves the target as it
// was. The source is opened first: it may be unreadable, or a link to the target.
bool CopyContents(const char* source, const char* target) {
    int input = DosOpen(source, KOB_O_RDONLY);
    if (input < 0) return false;
    ScopeExit closing([input] { DosClose(input); });
    Kob_StatBuf status;
    if (DosFstat(input, &status) != 0) return false;
    // DoCopyFile judges the source by lstat, so a link to a directory gets past its test. The
    // opened file shows what the link leads to.
    if (IsDirectory(status)) return Refuse(KOB_EISDIR);
    // A device is there to be written to and must not be replaced by a renamed file.
    if (IsNullDevice(target)) return WriteCopy(input, target, status, true);

    std::string draft = DraftBeside(target);
    // The call completes the name in the string, so the rename and unlink below refer to the file
    // that was made.
    int output = DosMakeTemporaryFile(draft);
    if (output < 0 || !FinishCopy(input, output, draft.c_str(), status, true)) return false;
    if (DosRename(draft.c_str(), target) == 0) return true;
    SavedErrno saved;
    DosUnlink(draft.c_str());
    return false;
}

// A target that does not exist is as good as one that has been deleted.
bool MakeWayFor(const char* target) { return DosUnlink(target) == 0 || Kob_GetErrno() == KOB_ENOENT; }

bool DoCopyFile(const char* source, const char* target, const Kob_StatBuf& status) {
    Kob_StatBuf existing;
    // The target is examined by lstat, so a link to a directory does not count as a directory
    // here.
    if (IsDirectory(status) || (DosLstat(target, &existing) == 0 && IsDirectory(existing))) return Refuse(KOB_EISDIR);
    uint32_t type = FileType(status);
    // Devices and pipes are made anew, since reading them would copy whatever they deliver, or
    // wait for it. The null device is read like a file and gives an empty one. A symbolic link
    // also goes this way, so the contents it leads to are copied and not the link.
    if (IsNullDevice(source) || (type != KOB_S_IFBLK && type != KOB_S_IFCHR && type != KOB_S_IFIFO))
        return CopyContents(source, target);
    return MakeWayFor(target) && DosMakeNode(target, status) == 0 && CopyFileAttributes(target, status);
}

// Whether `name`, which need not exist, would lie inside the directory, through whatever links.
bool WouldLieInside(std::string_view name, const Kob_StatBuf& directory) {
    // Climbs from the directory part of the name by appending "../" and compares files by
    // identity, so neither links nor different spellings can hide the answer. Only that part has
    // to exist.
    size_t slash = name.rfind('/');
    std::string above(slash != name.npos ? name.substr(0, slash + 1) : "./");
    Kob_StatBuf status, below = {};
    // For "/a/b/c" this looks at "/a/b/", "/a/b/../" and so on. At the root the parent is the same
    // file as the level before, which ends the loop.
    for (; DosStat(above.c_str(), &status) == 0 && !IsSameFile(status, below); above += "../") {
        if (IsSameFile(status, directory)) return true;
        below = status;
    }
    return false;
}

// One copy or removal of a tree.
struct TreeWalk {
    // Native names of the entry at hand. Descent extends them on the way down and restores them on
    // the way back; a removal uses the source alone.
    std::string source, target;
    // A copy of the name, because the other two shrink again while the recursion returns.
    std::string failedAt;

    bool fail(const std::string& name) {
        failedAt = name;
        return false;
    }

    // Copies whatever the source names, directories with all they hold. The first failure ends the
    // walk, and what has been copied by then stays.
    bool copy() {
        Kob_StatBuf status;
        if (DosLstat(source.c_str(), &status) != 0) return fail(source);
        if (!IsDirectory(status)) return DoCopyFile(source.c_str(), target.c_str(), status) || fail(target);

        // Listed before the target is made, so a source that cannot be read leaves no empty
        // directory behind.
        auto entries = DosListDirectory(source.c_str());
        if (!entries) return fail(source);
        if (!DoCreateDirectory(target.c_str())) return fail(target);
        for (const std::string& entry : *entries) {
            Descent from(source, entry), to(target, entry);
            // The dot entries lead back to the directory itself and to its parent, so following
            // them would keep the walk from ending.
            if (!IsDotEntry(entry) && !copy()) return false;
        }
        // Comes last, because filling the directory changes its modification time and a source
        // without write permission would keep the entries out.
        return CopyFileAttributes(target.c_str(), status) || fail(target);
    }

    bool remove() {
        Kob_StatBuf status;
        if (DosLstat(source.c_str(), &status) != 0) return fail(source);
        if (!IsDirectory(status)) return DosUnlink(source.c_str()) == 0 || fail(source);

        // The list is complete before anything is deleted, so the removals cannot disturb the
        // reading of the directory.
        auto entries = DosListDirectory(source.c_str());
        if (!entries) return fail(source);
        for (const std::string& entry : *entries) {
            Descent inside(source, entry);
            if (!IsDotEntry(entry) && !remove() && Kob_GetErrno() != KOB_ENOENT) return false;  // gone is as good
        }
        return Succeeded(DosRmdir(source.c_str())) || fail(source);
    }

    bool removeEmpty() { return Succeeded(DosRmdir(source.c_str())) || fail(source); }

    // The top directory is opened up for the occasion, and gets its permissions back if it has to stay.
    bool removeWithContents() {
        if (removeEmpty()) return true;
        Kob_StatBuf status;
        // Emptying the directory helps only if its contents were the obstacle. For other errors,
        // removeEmpty has already noted the name.
        if (Kob_GetErrno() != KOB_EEXIST || DosLstat(source.c_str(), &status) != 0) return false;
        // The result is not needed: where the permissions still stand in the way, the removal
        // below fails and reports it.
        DosChmod(source.c_str(), status.mode | kOwnerPermissions);
        if (remove()) return true;
        SavedErrno saved;
        DosChmod(source.c_str(), status.mode);
        return false;
    }
};

// Hands the caller a reference of its own to the path that failed, and returns the failure code of
// the directory procedures.
int FailAt(Kob_Obj* path, Kob_Obj** errorPath) {
    *errorPath = ObjRef(path).release();
    return 1;
}

// A rename that the platform calls invalid may only be onto a directory that is in use.
bool IsOccupiedDirectory(const char* source, const char* target) {
    auto from = DosRealPath(source), to = DosRealPath(target);
    // A target inside the source is truly invalid and must not pass for an occupied one. Both
    // names are resolved first, so that links do not mislead the comparison.
    auto entries = from && to && !IsWithin(*to, *from) ? DosListDirectory(target) : std::nullopt;
    return entries && !std::all_of(entries->begin(), entries->end(), IsDotEntry);
}

bool DoRenameFile(const char* source, const char* target) {
    if (Succeeded(DosRename(source, target))) return true;
    // The root cannot be renamed, so the answer is KOB_EINVAL whichever error the platform gave.
    if (std::string_view(HostName(source)) == "/") return Refuse(KOB_EINVAL);
    // Other errors explain themselves and are passed on as they are.
    if (Kob_GetErrno() != KOB_EINVAL && Kob_GetErrno() != KOB_EIO) return false;
    return Refuse(IsOccupiedDirectory(source, target) ? KOB_EEXIST : KOB_EINVAL);
}

std::string DefaultTempDir() {
    std::string directory = DosWithSlashes(Text(std::getenv("TMPDIR")));
    Kob_StatBuf status;
    // A TMPDIR that does not name a writable directory gives way to the built-in one.
    bool isUsable =
        DosStat(directory.c_str(), &status) == 0 && IsDirectory(status) && DosAccess(directory.c_str(), KOB_W_OK) == 0;
    return isUsable ? directory : kDosTemporaryDirectory;
}

// Directory "/tmp" and base "kob" give "/tmp/kob_XXXXXX". There is no result if either part cannot
// be converted to a native name.
std::optional<std::string> TemporaryTemplate(Kob_Obj* directory, std::string_view base) {
    auto name = directory ? ToNativeName(DosWithSlashes(Str(directory))) : DefaultTempDir();
    auto nativeBase = name ? ToNativeName(base) : std::nullopt;
    if (!nativeBase) return std::nullopt;
    return name->append(name->ends_with('/') ? "" : "/").append(*nativeBase).append("_XXXXXX");
}

}  // namespace

int DoDeleteFile(const char* nativeName) { return DosUnlink(nativeName) != 0; }

int KobpDeleteFile(Kob_Obj* path) {
    const char* name = Kob_FSGetNativePath(path);
    return !name || DoDeleteFile(name);
}

int KobpCreateDirectory(Kob_Obj* path) {
    const char* name = Kob_FSGetNativePath(path);
    return !name || !DoCreateDirectory(name);
}

int KobpRenameFile(Kob_Obj* source, Kob_Obj* target) {
    const char *from = Kob_FSGetNativePath(source), *to = Kob_FSGetNativePath(target);
    return !from || !to || !DoRenameFile(from, to);
}

int KobpCopyFile(Kob_Obj* source, Kob_Obj* target) {
    const char *from = Kob_FSGetNativePath(source), *to = Kob_FSGetNativePath(target);
    Kob_StatBuf status;
    // Evaluated from left to right up to the first failure, so the status is filled in before
    // DoCopyFile reads it.
    return !from || !to || DosLstat(from, &status) != 0 || !DoCopyFile(from, to, status);
}

// Takes native names and a status supplied by the caller, which decides the mode of a new target
// and, unless attributes are unwanted, its times.
int KobpCopyRegularFile(const char* source, const char* target, const Kob_StatBuf* status, int dontCopyAttributes) {
    int input = DosOpen(source, KOB_O_RDONLY);
    if (input < 0) return 1;
    ScopeExit closing([input] { DosClose(input); });
    return !WriteCopy(input, target, *status, !dontCopyAttributes);
}

int KobpCopyDirectory(Kob_Obj* source, Kob_Obj* target, Kob_Obj** errorPath) {
    const char *from = Kob_FSGetNativePath(source), *to = Kob_FSGetNativePath(target);
    if (!from || !to) return FailAt(from ? target : source, errorPath);
    // A directory copied into itself could keep finding the entries it has just made. This is
    // checked before anything is created; a source that cannot be examined goes on to the walk,
    // which reports it.
    if (Kob_StatBuf status; DosLstat(from, &status) == 0 && WouldLieInside(to, status)) {
        Kob_SetErrno(KOB_EINVAL);
        return FailAt(target, errorPath);
    }
    TreeWalk walk = {from, to};
    return walk.copy() ? 0 : FailAt(NewFromSystem(walk.failedAt), errorPath);
}

int KobpRemoveDirectory(Kob_Obj* path, int recursive, Kob_Obj** errorPath) {
    const char* name = Kob_FSGetNativePath(path);
    if (!name) return FailAt(path, errorPath);
    TreeWalk walk = {name};
    // Without the recursive flag a directory that still has contents stays, and the error is
    // KOB_EEXIST.
    return (recursive ? walk.removeWithContents() : walk.removeEmpty())
               ? 0
               : FailAt(NewFromSystem(walk.failedAt), errorPath);
}

// Returns an open descriptor, or -1. With a name value the file stays and its name is stored
// there; without one the name is deleted at once and only the descriptor leads to the file.
int KobpOpenTemporaryFile(Kob_Obj* directory, Kob_Obj* base, Kob_Obj*, Kob_Obj* nameValue) {
    auto name = TemporaryTemplate(directory, base ? Str(base) : kDefaultTemporaryBase);
    int fd = name ? DosMakeTemporaryFile(*name) : -1;
    if (fd < 0) return -1;
    DosSetCloseOnExec(fd);

    ObjRef text(nameValue ? NewFromSystem(*name, KOB_ENCODING_PROFILE_STRICT) : nullptr);
    if (text) {
        Kob_SetStringObj(nameValue, CStr(text), text->length);
        return fd;
    }
    // Reached either because no name was wanted or because the name could not be converted
    // exactly. The file loses its name in both cases, but only the second is a failure and closes
    // the descriptor.
    DosUnlink(name->c_str());
    Kob_SetErrno(0);
    if (!nameValue) return fd;
    DosClose(fd);
    return FailWithErrno(KOB_EILSEQ);
}

Kob_Channel KobpOpenTemporaryFileChannel(Kob_Obj* directory, Kob_Obj* base, Kob_Obj* extension, Kob_Obj* name) {
    int fd = KobpOpenTemporaryFile(directory, base, extension, name);
    return fd < 0 ? nullptr : Kob_MakeFileChannel(reinterpret_cast<void*>(intptr_t{fd}), KOB_READABLE | KOB_WRITABLE);
}

Kob_Obj* KobpCreateTemporaryDirectory(Kob_Obj* directory, Kob_Obj* base) {
    // An empty base counts as a missing one here, whereas KobpOpenTemporaryFile uses it as it is.
    auto name = TemporaryTemplate(directory, base && !Str(base).empty() ? Str(base) : kDefaultTemporaryBase);
    if (!name || DosMakeTemporaryDirectory(*name) != 0) return nullptr;
    Kob_Obj* text = NewFromSystem(*name, KOB_ENCODING_PROFILE_STRICT);
    // The caller could not find a directory whose name it cannot be told, so the directory is
    // removed again.
    if (!text) DosRmdir(name->c_str());
    return text;
}

// file copy, file rename and file delete. Within one filesystem that does the work; between two, a file is copied
// through channels and a tree by the script library, and a rename then removes its source.
#include "commands/kobFileCmd.h"
#include "encoding/kobEncoding.h"
#include "fs/kobFileIO.h"
#include "fs/kobFileStatus.h"
#include "fs/kobFilesystem.h"
#include "fs/kobPath.h"
#include "values/kobChoice.h"
#include "values/kobListObj.h"
#include "values/kobPosixError.h"

namespace {

// The paths are a view into the command's objv and hold no references of their own, so this must
// not outlive the call.
struct Arguments {
    bool force = false;
    ObjSpan paths;
};

// Takes options off the front until a word doesn't start with "-" or "--" has been taken. From
// "-force -- -x y" it sets force and leaves "-x" and "y", which is how a name with a leading dash
// can be given. The paths may come back empty; each caller decides what that means.
std::optional<Arguments> FileForceOption(Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    enum class Option { Force, Last };
    static constexpr auto kOptions = Choices<Option>({{"-force", Option::Force}, {"--", Option::Last}});

    Arguments arguments = {.paths = {objv + 1, objv + objc}};
    while (!arguments.paths.empty() && Str(arguments.paths[0]).starts_with('-')) {
        // The exact flag rules out abbreviations, so "-f" is an error and not a short "-force".
        auto option = Choose(interp, arguments.paths[0], kOptions, "option", KOB_INDEX_EXACT);
        if (!option) return std::nullopt;
        arguments.paths = arguments.paths.subspan(1);
        if (option == Option::Last) break;
        arguments.force = true;
    }
    return arguments;
}

// Removes a file or a directory. The result is null, or else the path at which that failed, with errno.
ObjRef Remove(Kob_Obj* path, bool isDirectory, bool recursive) {
    Kob_Obj* failed = nullptr;
    if ((isDirectory ? Kob_FSRemoveDirectory(path, recursive, &failed) : Kob_FSDeleteFile(path)) == 0) return nullptr;
    // The removal hands over a reference along with the failing path, so it is adopted, not
    // counted again.
    ObjRef errorPath = ObjRef::Adopt(failed);
    // When the failure is at the path itself, the caller's own object is returned, so that the
    // message quotes the name as it was written.
    return errorPath && !Kob_FSEqualPaths(errorPath, path) ? errorPath : ObjRef(path);
}

enum class Transfer { Copy, Rename };

// Besides the messages, this word is also an argument to the script procedure that copies trees,
// so changing it affects more than wording.
const char* Verb(Transfer transfer) { return transfer == Transfer::Copy ? "copying" : "renaming"; }

// One source on its way to one target.
class CopyRenameOneFile {
public:
    // Holds references to both paths, which keeps a freshly joined target alive for the whole
    // transfer.
    CopyRenameOneFile(Kob_Interp* interp, Transfer transfer, Kob_Obj* source, Kob_Obj* target)
        : interp_(interp), transfer_(transfer), source_(source), target_(target) {}

    int run(bool force) {
        if (!FitsSystemEncoding(interp_, Str(source_)) || !FitsSystemEncoding(interp_, Str(target_))) return KOB_ERROR;
        Kob_StatBuf from, to;
        // Both ends are examined with lstat, so a link is transferred or replaced as a link, and a
        // link to a directory counts as a file here.
        if (Kob_FSLstat(source_, &from) != 0) return failAtSource();
        isDirectory_ = IsDirectory(from);

        if (Kob_FSLstat(target_, &to) != 0) {
            // A target that doesn't exist is the ordinary case and goes straight to the transfer.
            // Other errors mean that nothing is known about the target, so nothing is attempted.
            if (Kob_GetErrno() != KOB_ENOENT) return failAtTarget();
        } else if (!force) {
            // The lstat succeeded, so errno has to be set by hand for failAtTarget to report that
            // the target exists.
            Kob_SetErrno(KOB_EEXIST);
            return failAtTarget();
        } else if (IsSameFile(from, to)) {
            // Must come before the transfer, which would otherwise overwrite the source with
            // itself. It is reached only with force; without it the same pair fails as an existing
            // target.
            return KOB_OK;
        } else if (isDirectory_ != IsDirectory(to)) {
            return failToOverwrite();
        } else {
            // A read-only target could block the overwrite. The outcome is ignored, as the
            // transfer itself reports what goes wrong.
            KobFSTrySetPermissions(target_, "u+w");
        }
        return transfer_ == Transfer::Copy ? copy() : rename();
    }

private:
    int rename() {
        if (Kob_FSRenameFile(source_, target_) == 0) return KOB_OK;
        if (Kob_GetErrno() == KOB_EINVAL) {
            return Fail(interp_,
                        "error renaming \"%s\" to \"%s\": trying to rename a volume or move a directory into itself",
                        source_, target_);
        }
        if (Kob_GetErrno() != KOB_EXDEV) return failAtTarget();

        // The source is removed only after the whole copy has succeeded. If the removal then
        // fails, the copy stays at the target. The removal is recursive because a copied directory
        // still has its contents.
        if (int code = copy()) return code;
        if (ObjRef failed = Remove(source_, isDirectory_, true))
            return FailPosix(interp_, "can't unlink \"%s\"", failed);
        return KOB_OK;
    }

    int copy() { return isDirectory_ ? copyDirectory() : copyFile(); }

    int copyFile() {
        if (Kob_FSCopyFile(source_, target_) == 0) return KOB_OK;
        // Channels are tried just for a copy between filesystems; other failures keep the errno of
        // the first attempt.
        bool isCopied = Kob_GetErrno() == KOB_EXDEV && KobCopyAcrossFilesystems(interp_, source_, target_) == KOB_OK;
        {
            // The channel copy may leave a message in the interp, which is cleared whether it
            // worked or not. Clearing must not disturb errno, because failAtTarget builds its
            // message from it.
            SavedErrno saved;
            Kob_ResetResult(interp_);
        }
        return isCopied ? KOB_OK : failAtTarget();
    }

    int copyDirectory() {
        Kob_Obj* failed;
        if (Kob_FSCopyDirectory(source_, target_, &failed) == 0) return KOB_OK;
        ObjRef errorPath = ObjRef::Adopt(failed);
        if (Kob_GetErrno() == KOB_EXDEV) {
            // Built as a list, so that paths with spaces or special characters stay single words
            // when evaluated.
            ObjRef command(NewList({NewString("::kob::CopyDirectory"), NewString(Verb(transfer_)), source_, target_}));
            return Kob_EvalObjEx(interp_, command, KOB_EVAL_GLOBAL | KOB_EVAL_DIRECT);
        }
        // A failure at either end gets the shorter message, and one deeper in the tree is named as
        // well. With no failing path given, the target is blamed.
        if (Kob_FSEqualPaths(errorPath, source_)) return failAtSource();
        if (!errorPath || Kob_FSEqualPaths(errorPath, target_)) return failAtTarget();
        return FailPosix(interp_, "error %s \"%s\" to \"%s\": \"%s\"", Verb(transfer_), source_, target_, errorPath);
    }

    int failAtSource() { return FailPosix(interp_, "error %s \"%s\"", Verb(transfer_), source_); }
    int failAtTarget() { return FailPosix(interp_, "error %s \"%s\" to \"%s\"", Verb(transfer_), source_, target_); }

    int failToOverwrite() {
        // The code is EISDIR in both directions; the message tells which of the two is the
        // directory.
        SetPosixCode(interp_, KOB_EISDIR);
        if (isDirectory_) return Fail(interp_, "can't overwrite file \"%s\" with directory \"%s\"", target_, source_);
        return Fail(interp_, "can't overwrite directory \"%s\" with file \"%s\"", target_, source_);
    }

    Kob_Interp* interp_;
    Transfer transfer_;
    ObjRef source_, target_;
    bool isDirectory_ = false;
};

int FileCopyRename(Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[], Transfer transfer) {
    auto arguments = FileForceOption(interp, objc, objv);
    if (!arguments) return KOB_ERROR;
    if (arguments->paths.size() < 2) return Usage(interp, 1, objv, "?-option value ...? source ?source ...? target");
    Kob_Obj* target = arguments->paths.back();
    ObjSpan sources = arguments->paths.first(arguments->paths.size() - 1);
    if (!FitsSystemEncoding(interp, Str(target))) return KOB_ERROR;

    Kob_StatBuf status;
    // This stat follows links, so a link to a directory receives the sources inside that
    // directory, although run() treats a link as a file.
    bool isIntoDirectory = Kob_FSStat(target, &status) == 0 && IsDirectory(status);
    if (!isIntoDirectory && sources.size() > 1) {
        SetPosixCode(interp, KOB_ENOTDIR);
        return Fail(interp, "error %s: target \"%s\" is not a directory", Verb(transfer), target);
    }
    // Stops at the first source that fails; those before it stay copied or renamed.
    for (Kob_Obj* source : sources) {
        ObjRef parts[] = {ObjRef(target), KobPathPart(source, PathPortion::Tail)};
        // Into a directory, the source keeps its last component: "a/b.txt" copied to "dir" becomes
        // "dir/b.txt". Otherwise the target is itself the new name, and the test above has left
        // just one source.
        Kob_Obj* newName = isIntoDirectory ? KobJoinPath(Borrow(parts), true) : target;
        if (int code = CopyRenameOneFile(interp, transfer, source, newName).run(arguments->force)) return code;
    }
    return KOB_OK;
}

int DeleteOnePath(Kob_Interp* interp, Kob_Obj* path, bool force) {
    if (!FitsSystemEncoding(interp, Str(path))) return KOB_ERROR;
    Kob_StatBuf status;
    // lstat makes this remove a link and not the directory behind it. Force doubles as the
    // recursive flag. If lstat fails, the path itself stands for the failure, with errno from
    // lstat.
    ObjRef failed = Kob_FSLstat(path, &status) == 0 ? Remove(path, IsDirectory(status), force) : ObjRef(path);
    // Deleting what isn't there succeeds, also when it vanishes between the lstat and the removal.
    if (!failed || Kob_GetErrno() == KOB_ENOENT) return KOB_OK;
    // Without force, EEXIST is how a directory with contents refuses removal, and it gets a
    // clearer message below than the one for the code.
    if (force || Kob_GetErrno() != KOB_EEXIST) return FailPosix(interp, "error deleting \"%s\"", failed);
    SetPosixCode(interp, KOB_EEXIST);
    return Fail(interp, "error deleting \"%s\": directory not empty", path);
}

}  // namespace

int KobFileCopyCmd(void*, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    return FileCopyRename(interp, objc, objv, Transfer::Copy);
}

int KobFileRenameCmd(void*, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    return FileCopyRename(interp, objc, objv, Transfer::Rename);
}

int KobFileDeleteCmd(void*, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    auto arguments = FileForceOption(interp, objc, objv);
    if (!arguments) return KOB_ERROR;
    // No paths at all is a success. The first failure ends the loop, and what was deleted before
    // it stays deleted.
    for (Kob_Obj* path : arguments->paths) {
        if (DeleteOnePath(interp, path, arguments->force) != KOB_OK) return KOB_ERROR;
    }
    return KOB_OK;
}

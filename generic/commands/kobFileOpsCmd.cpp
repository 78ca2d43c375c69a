// The file subcommands for directories, attributes, links, temporary files and home directories.
#include "base/kobPlatform.h"
#include "commands/kobFileCmd.h"
#include "encoding/kobEncoding.h"
#include "fs/kobFileStatus.h"
#include "fs/kobFilesystem.h"
#include "fs/kobPath.h"
#include "fs/kobPathText.h"
#include "interp/kobResult.h"
#include "values/kobChoice.h"
#include "values/kobListObj.h"
#include "values/kobPosixError.h"

namespace {

// Another process may be making the same directory, or even making and removing it.
bool EnsureDirectory(Kob_Obj* path) {
    // Suppose stat finds nothing, and another process makes the directory before this one can:
    // creation then fails with EEXIST, and the second pass finds the directory and succeeds.
    for (int attempt = 0; attempt < 2; attempt++) {
        Kob_StatBuf status;
        if (Kob_FSStat(path, &status) == 0) {
            // Matters when the path is something other than a directory: the caller reports errno,
            // which a successful stat doesn't set.
            Kob_SetErrno(KOB_EEXIST);
            return IsDirectory(status);
        }
        if (Kob_GetErrno() != KOB_ENOENT) return false;
        if (Kob_FSCreateDirectory(path) == 0) return true;
        if (Kob_GetErrno() != KOB_EEXIST) return false;
    }
    // Twice the path was missing for stat yet present for creation. A dangling link does that, as
    // stat follows it while creation meets the link itself, and lstat then finds a non-directory.
    // Anything else is put down to another process and accepted.
    Kob_StatBuf status;
    bool isDanglingLink = Kob_FSLstat(path, &status) == 0 && !IsDirectory(status);
    return !isDanglingLink;
}

// Creates each prefix in turn, accepting those that exist: "a/b/c" tries "a", "a/b" and "a/b/c".
// Prefixes made before a failure remain.
int MakeDirectories(Kob_Interp* interp, Kob_Obj* path) {
    if (!FitsSystemEncoding(interp, Str(path))) return KOB_ERROR;
    // Keeps the split list alive for as long as the view of its components is used.
    ObjRef split(Kob_FSSplitPath(path, nullptr)), prefix;
    ListView components = *ListElements(nullptr, split);
    // The bytes C0 80 are how a null character is written inside the string. The system would end
    // the name there, so such a name is refused like an empty one, with ENOENT.
    if (components.empty() || Str(path).find("\xC0\x80") != std::string_view::npos) {
        Kob_SetErrno(KOB_ENOENT);
        return FailPosix(interp, "can't create directory \"%s\"", path);
    }
    for (Kob_Obj* component : components) {
        Kob_Obj* parts[] = {prefix, component};
        // The first component starts the prefix unjoined, since there is nothing to join it to.
        // The message below names the prefix that failed, not the whole path.
        prefix = prefix ? KobJoinPath(parts, true) : component;
        if (!EnsureDirectory(prefix)) return FailPosix(interp, "can't create directory \"%s\"", prefix);
    }
    return KOB_OK;
}

// Attributes

using AttributeNames = std::vector<std::string>;

// A filesystem says -1 when it has no procedure for the job, and has then left no message.
int AttributeOutcome(Kob_Interp* interp, Kob_Obj* path, int code) {
    if (code != -1) return code;
    return FailPosix(interp, "could not read \"%s\"", path);
}

// Null after an error, with the message in the interp.
ObjRef ReadAttribute(Kob_Interp* interp, Kob_Obj* path, int index) {
    Kob_Obj* value = nullptr;
    return ObjRef(AttributeOutcome(interp, path, Kob_FSFileAttrsGet(interp, index, path, &value)) == KOB_OK ? value
                                                                                                            : nullptr);
}

int ListAttributes(Kob_Interp* interp, Kob_Obj* path, const AttributeNames& names) {
    ObjRef pairs(NewList());
    for (int index = 0; index < SizeOf(names); index++) {
        // Drops the message of an attribute that couldn't be read. Doing it at the start of each
        // turn leaves the last message in place for the test after the loop.
        Kob_ResetResult(interp);
        if (ObjRef value = ReadAttribute(interp, path, index)) {
            ListAppend(pairs, names[index]);
            ListAppend(pairs, value);
        }
    }
    // Unreadable attributes are merely left out, so this is an error only if there are attributes
    // and not one could be read. A filesystem with no attributes gives an empty list.
    if (!names.empty() && ListLength(nullptr, pairs) == 0) return KOB_ERROR;
    Kob_ResetResult(interp);
    return Succeed(interp, pairs);
}

// The index returned is the position in names, which is also the number by which the filesystem
// gets and sets the attribute.
std::optional<int> ChooseAttribute(Kob_Interp* interp, Kob_Obj* option, const AttributeNames& names) {
    if (names.empty()) {
        return Fail(interp, {"KOB", "OPERATION", "FATTR", "NONE"},
                    "bad option \"%s\", there are no file attributes in this filesystem", option);
    }
    // The extra entry stays null and marks the end of the table for the lookup.
    std::vector<const char*> table(names.size() + 1);
    for (size_t i = 0; i < names.size(); i++) table[i] = names[i].c_str();
    int index;
    // The table is gone when this function returns, so the lookup must not cache a reference to it
    // in the option word.
    if (Kob_LookupIndex(interp, option, table.data(), sizeof(char*), "option", KOB_INDEX_NO_CACHE, &index) != KOB_OK) {
        return std::nullopt;
    }
    return index;
}

int SetAttributes(Kob_Interp* interp, Kob_Obj* path, const AttributeNames& names, ObjSpan words) {
    // Pairs are applied one by one, so those before a faulty pair stay in effect. The option is
    // checked before its value, so an unknown last word is reported as a bad option and not as a
    // missing value.
    for (size_t i = 0; i < words.size(); i += 2) {
        auto index = ChooseAttribute(interp, words[i], names);
        if (!index) return KOB_ERROR;
        if (i + 1 == words.size()) {
            return Fail(interp, {"KOB", "OPERATION", "FATTR", "NOVALUE"}, "value for \"%s\" missing", words[i]);
        }
        if (AttributeOutcome(interp, path, Kob_FSFileAttrsSet(interp, *index, path, words[i + 1])) != KOB_OK)
            return KOB_ERROR;
    }
    return KOB_OK;
}

// Links

int ReadLink(Kob_Interp* interp, Kob_Obj* path) {
    if (!FitsSystemEncoding(interp, Str(path))) return KOB_ERROR;
    ObjRef target = ObjRef::Adopt(Kob_FSLink(path, nullptr, 0));
    if (!target) return FailPosix(interp, "could not read link \"%s\"", path);
    return Succeed(interp, target);
}

int FailToLink(Kob_Interp* interp, Kob_Obj* path, Kob_Obj* target) {
    // Saved first, because the access test below can change errno.
    int error = Kob_GetErrno();
    if (error != KOB_EEXIST && error != KOB_ENOENT) {
        return FailPosix(interp, "could not create new link \"%s\" pointing to \"%s\"", path, target);
    }
    // ENOENT can concern either end. If the directory that is to hold the link exists, the target
    // must be what is missing; otherwise the link's own directory is.
    bool isTargetMissing =
        error == KOB_ENOENT && Kob_FSAccess(KobPathPart(path, PathPortion::Directory), KOB_F_OK) == 0;
    SetPosixCode(interp, error);
    if (isTargetMissing)
        return Fail(interp, "could not create new link \"%s\": target \"%s\" doesn't exist", path, target);
    return Fail(interp, "could not create new link \"%s\": %s", path,
                error == KOB_EEXIST ? "that path already exists" : "no such file or directory");
}

// Temporary files

// Where a temporary file or directory is to go, and what it is to be called. Null leaves the choice to the platform.
struct Template {
    ObjRef directory, base;
};

// Turns an empty part into null, the value that leaves the choice to the platform.
ObjRef UnlessEmpty(const ObjRef& text) { return text && !Str(text).empty() ? text : nullptr; }

// Splits at the last separator: "log" gives a base alone, "dir/log" gives "dir" and "log", and
// "dir/" gives a directory alone.
Template ParseTemplate(Kob_Obj* path) {
    if (!path || !HasSeparator(Str(path))) return {nullptr, UnlessEmpty(ObjRef(path))};
    Template parts = {ObjRef(path)};
    if (!EndsInSeparator(Str(path))) {
        parts = {KobPathPart(path, PathPortion::Directory), UnlessEmpty(KobPathPart(path, PathPortion::Tail))};
    }
    // The platform can create files just in its native filesystem, so a directory elsewhere is
    // dropped while the base is kept.
    if (Kob_FSGetFileSystemForPath(parts.directory) != &kobpNativeFilesystem) parts.directory.reset();
    return parts;
}

}  // namespace

// file mkdir ?name ...?
int KobFileMakeDirsCmd(void*, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    for (Kob_Obj* path : ObjSpan(objv + 1, objv + objc)) {
        if (MakeDirectories(interp, path) != KOB_OK) return KOB_ERROR;
    }
    return KOB_OK;
}

int KobFileAttrsCmd(void*, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 2) return Usage(interp, 1, objv, "name ?-option value ...?");
    Kob_Obj* path = objv[1];
    if (!FitsSystemEncoding(interp, Str(path))) return KOB_ERROR;
    // Cleared so that a failure can be told apart afterwards: with errno still 0 the message is
    // already in the interp, otherwise it has to be made from errno.
    Kob_SetErrno(0);
    auto names = KobFSAttrNames(path);
    if (!names && Kob_GetErrno() == 0) return KOB_ERROR;
    if (!names) return FailPosix(interp, "could not read \"%s\"", path);

    if (objc == 2) return ListAttributes(interp, path, *names);
    // Two words or more after the path are options with values. A single word asks for the value
    // of that attribute.
    if (objc > 3) return SetAttributes(interp, path, *names, {objv + 2, objv + objc});
    auto index = ChooseAttribute(interp, objv[2], *names);
    return index ? SucceedUnlessNull(interp, ReadAttribute(interp, path, *index)) : KOB_ERROR;
}

int KobFileLinkCmd(void*, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    static constexpr auto kKinds =
        Choices<int>({{"-symbolic", KOB_CREATE_SYMBOLIC_LINK}, {"-hard", KOB_CREATE_HARD_LINK}});
    if (objc < 2 || objc > 4) return Usage(interp, 1, objv, "?-linktype? linkname ?target?");
    if (objc == 2) return ReadLink(interp, objv[1]);

    // With no type given both flags are passed, which leaves the kind of link to the filesystem.
    auto action =
        objc == 4 ? Choose(interp, objv[1], kKinds, "option") : KOB_CREATE_SYMBOLIC_LINK | KOB_CREATE_HARD_LINK;
    // Counted from the end, because the optional type shifts the words: they are objv[1] and
    // objv[2] without it, objv[2] and objv[3] with it.
    Kob_Obj *path = objv[objc - 2], *target = objv[objc - 1];
    if (!action || !FitsSystemEncoding(interp, Str(path))) return KOB_ERROR;
    Kob_Obj* linked = Kob_FSLink(path, target, *action);
    return linked ? Succeed(interp, linked) : FailToLink(interp, path, target);
}

int KobFileReadLinkCmd(void*, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return Usage(interp, 1, objv, "name");
    return ReadLink(interp, objv[1]);
}

int KobFileTemporaryCmd(void*, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc > 3) return Usage(interp, 1, objv, "?nameVar? ?template?");
    Template parts = ParseTemplate(objc > 2 ? objv[2] : nullptr);
    ObjRef& base = parts.base;
    // Taken before the base is cut down to its root, which loses it. The template "dir/log.txt"
    // gives the directory "dir", the base "log" and the extension ".txt".
    ObjRef extension = base ? UnlessEmpty(KobPathPart(base, PathPortion::Extension)) : nullptr;
    if (base) base = UnlessEmpty(KobPathPart(base, PathPortion::Root));

    // Exists only if a variable was named, and is filled in with the name of the new file.
    ObjRef name(objc > 1 ? NewObj() : nullptr);
    Kob_Channel channel = KobpOpenTemporaryFileChannel(parts.directory, base, extension, name);
    if (!channel) return FailPosix(interp, "can't create temporary file");
    Kob_RegisterChannel(interp, channel);

    ObjRef channelName(NewString(Kob_GetChannelName(channel)));  // a trace on the variable may close the channel
    if (!name || Kob_SetVarByObjs(interp, objv[1], nullptr, name, KOB_LEAVE_ERR_MSG))
        return Succeed(interp, channelName);
    // The script never learns the channel's name if the variable can't be set, so the channel is
    // closed here. It is looked up by name because a trace may have closed it already, and the
    // saved state keeps the variable's error message through the cleanup.
    SavedState failure(interp, KOB_ERROR);
    if (Kob_Channel stillOpen = Kob_GetChannel(interp, CStr(channelName), nullptr))
        Kob_UnregisterChannel(interp, stillOpen);
    return failure.restore(interp);
}

int KobFileTempDirCmd(void*, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc > 2) return Usage(interp, 1, objv, "?template?");
    // The base is passed on whole; unlike for a temporary file, no extension is split off.
    Template parts = ParseTemplate(objc > 1 ? objv[1] : nullptr);
    Kob_Obj* name = KobpCreateTemporaryDirectory(parts.directory, parts.base);
    if (!name) return FailPosix(interp, "can't create temporary directory");
    return Succeed(interp, name);
}

int KobFileHomeCmd(void*, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc > 2) return Usage(interp, 1, objv, "?user?");
    return SucceedUnlessNull(interp, KobGetHomeDirObj(interp, objc == 2 ? CStr(objv[1]) : nullptr));
}

int KobFileTildeExpandCmd(void*, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return Usage(interp, 1, objv, "path");
    return SucceedUnlessNull(interp, KobResolveTilde(interp, objv[1]));
}

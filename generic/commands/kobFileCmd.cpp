// The file ensemble, and its subcommands that ask about a file or a path.
#include "commands/kobFileCmd.h"

#include "base/kobDString.h"
#include "base/kobPlatform.h"
#include "commands/kobChannelCmds.h"
#include "compile/commands/kobCompileCommands.h"
#include "encoding/kobEncoding.h"
#include "fs/kobFileStatus.h"
#include "fs/kobPath.h"
#include "fs/kobPathText.h"
#include "interp/kobEnsemble.h"
#include "values/kobDictObj.h"
#include "values/kobNumberObj.h"
#include "values/kobPosixError.h"

namespace {

using StatProc = int(Kob_Obj* path, Kob_StatBuf* status);

// Checks the name against the system encoding before the stat call, so a name that can't be
// expressed there counts as unreadable. Callers that want a plain yes or no pass a null interp and
// treat an empty result as "no"; the others pass theirs and return the message left in it.
std::optional<Kob_StatBuf> StatPathOrFail(Interp* interp, Kob_Obj* path, StatProc* stat = Kob_FSStat) {
    Kob_StatBuf status;
    if (FitsSystemEncoding(nullptr, Str(path)) && stat(path, &status) == 0) return status;
    return FailPosix(interp, "could not read \"%s\"", path);
}

Failure FailUnrecognised(Interp* interp, Kob_Obj* path) {
    return Fail(interp, {"KOB", "LOOKUP", "FILESYSTEM", path}, "unrecognised path");
}

// The subcommands that take one name.

template <int (*Answer)(Interp*, Kob_Obj* path)>
int NameCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return Usage(interp, 1, objv, "name");
    return Answer(interp, objv[1]);
}

// A missing file, a refused access and a name the system encoding can't hold all give a false
// result, not an error.
template <int kMode>
int TestPathAccess(Interp* interp, Kob_Obj* path) {
    return Succeed(interp, FitsSystemEncoding(nullptr, Str(path)) && Kob_FSAccess(path, kMode) == 0);
}

// Uses the default Kob_FSStat, which follows links, so a link to a directory tests as a directory.
// A path that can't be read gives false, since the null interp keeps the failure from becoming an
// error.
template <uint32_t kType>
int TestFileType(Interp* interp, Kob_Obj* path) {
    auto status = StatPathOrFail(nullptr, path);
    return Succeed(interp, status && FileType(*status) == kType);
}

template <PathPortion kPortion>
int Part(Interp* interp, Kob_Obj* path) {
    return Succeed(interp, KobPathPart(path, kPortion));
}

// Fails if the path can't be normalized, but answers false if the file can't be read. The zipfs
// test needs the normalized path, as a relative name doesn't show which filesystem it lies in. For
// such a path, existing is enough to count as owned.
int Owned(Interp* interp, Kob_Obj* path) {
    Kob_Obj* normalized = Kob_FSGetNormalizedPath(interp, path);
    if (!normalized) return KOB_ERROR;
    if (KobIsZipfsPath(CStr(normalized))) return TestPathAccess<KOB_F_OK>(interp, path);
    auto status = StatPathOrFail(nullptr, path);
    return Succeed(interp, status && status->userId == KobpEffectiveUserId());
}

int Size(Interp* interp, Kob_Obj* path) {
    auto status = StatPathOrFail(interp, path);
    return status ? Succeed(interp, status->size) : KOB_ERROR;
}

// Unlike the size and the type tests, this asks with lstat, so that a symbolic link is reported as
// a link and not as what it points to.
int Type(Interp* interp, Kob_Obj* path) {
    auto status = StatPathOrFail(interp, path, Kob_FSLstat);
    return status ? Succeed(interp, FileTypeName(*status)) : KOB_ERROR;
}

int Split(Interp* interp, Kob_Obj* path) { return Succeed(interp, Kob_FSSplitPath(path, nullptr)); }
int Normalize(Interp* interp, Kob_Obj* path) {
    return SucceedUnlessNull(interp, Kob_FSGetNormalizedPath(interp, path));
}

int NativeName(Interp* interp, Kob_Obj* path) {
    DString name;
    return Kob_TranslateFileName(interp, CStr(path), name) ? Succeed(interp, name.toObj()) : KOB_ERROR;
}

int PathType(Interp* interp, Kob_Obj* path) {
    // Indexed by the result of Kob_FSGetPathType, so the order of these names must follow the
    // values of that type.
    constexpr const char* kNames[] = {"absolute", "relative", "volumerelative"};
    return Succeed(interp, kNames[Kob_FSGetPathType(path)]);
}

int System(Interp* interp, Kob_Obj* path) {
    Kob_Obj* info = Kob_FSFileSystemInfo(path);
    if (!info) return FailUnrecognised(interp, path);
    return Succeed(interp, info);
}

// file stat name ?varName?, and lstat
template <StatProc* Stat>
int StatCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    // With one name the fields are returned as a dictionary. With a variable name they are stored
    // instead, and the result stays empty.
    if (objc != 2 && objc != 3) return Usage(interp, 1, objv, "name ?varName?");
    auto status = StatPathOrFail(interp, objv[1], Stat);
    if (!status) return KOB_ERROR;
    ObjRef fields(StatToDict(*status));
    if (objc == 2) return Succeed(interp, fields);

    auto pairs = DictPairs(nullptr, fields);
    // Each field becomes an element of the array, as in varName(size). The first element that
    // can't be set ends the command, and those set before it keep their new values.
    for (auto [field, value] : *pairs) {
        if (!Kob_SetVarByObjs(interp, objv[2], field, value, KOB_LEAVE_ERR_MSG)) return KOB_ERROR;
    }
    return KOB_OK;
}

// file atime name ?time?, and mtime
template <Kob_WideInt Kob_StatBuf::*kTime>
int TimeCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    // Serves both atime and mtime; kTime selects the field of the status that is read, and with a
    // second argument also written.
    if (objc != 2 && objc != 3) return Usage(interp, 1, objv, "name ?time?");
    auto status = StatPathOrFail(interp, objv[1]);
    // The status is needed even when a time is being set, because Kob_FSUtime takes both times at
    // once. The one not asked for is written back as it was just read: setting mtime to 0 passes
    // the old access time and 0.
    if (status && objc == 3) {
        auto time = GetWide(interp, objv[2]);
        if (!time) return KOB_ERROR;
        (*status).*kTime = *time;
        Kob_FileTimes times = {status->accessTime, status->modificationTime};
        if (Kob_FSUtime(objv[1], &times) != 0) {
            const char* which = kTime == &Kob_StatBuf::accessTime ? "access" : "modification";
            return FailPosix(interp, "could not set %s time for file \"%s\"", which, objv[1]);
        }
        status = StatPathOrFail(interp, objv[1]);  // the filesystem may have rounded it
    }
    // Empty if either the first read or the one after the change failed; in both cases the message
    // is already in the interp.
    return status ? Succeed(interp, (*status).*kTime) : KOB_ERROR;
}

int JoinCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 2) return Usage(interp, 1, objv, "name ?name ...?");
    ObjSpan names(objv + 1, objv + objc);
    int64_t length = 0;
    // Estimates the joined length before any joining is done, counting one separator for each
    // name: "a" and "bc" give 2 + 3 = 5, while "a/bc" takes 4. A name that has no string form yet
    // counts as 0. The sum is 64 bits wide, so that it can pass the text limit without wrapping.
    for (Kob_Obj* name : names) length += name->bytes ? name->length + 1 : 0;
    if (length > kMaxTextLength) return FailTooLarge(interp);
    return Succeed(interp, KobJoinPath(names));
}

int SeparatorCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc > 2) return Usage(interp, 1, objv, "?name?");
    // Without a name the answer is the platform's separator; with one, that of the filesystem the
    // path belongs to, which fails if no filesystem claims the path.
    if (objc == 1) return Succeed(interp, KobPlatformSeparator());
    Kob_Obj* separator = Kob_FSPathSeparator(objv[1]);
    if (!separator) return FailUnrecognised(interp, objv[1]);
    return Succeed(interp, separator);
}

int VolumesCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 1) return Usage(interp, 1, objv);
    return Succeed(interp, Kob_FSListVolumes());
}

// Builds a table entry with the unsafe flag set. Entries written as plain braces in the table
// leave the flag at its default.
constexpr EnsembleImplMap Unsafe(const char* name, Kob_ObjCmdProc* proc, CompileProc* compileProc) {
    return {.name = name, .proc = proc, .compileProc = compileProc, .unsafe = true};
}

// The compile procedures named after an argument count must agree with the objc test in the
// command beside them: atime takes one or two arguments, and TimeCmd accepts an objc of 2 or 3, as
// objv[0] is the subcommand word. A null entry has no compile procedure.
constexpr EnsembleImplMap kSubcommands[] = {
    Unsafe("atime", TimeCmd<&Kob_StatBuf::accessTime>, KobCompileBasic1Or2ArgCmd),
    Unsafe("attributes", KobFileAttrsCmd, nullptr),
    {"channels", KobChannelNamesCmd, KobCompileBasic0Or1ArgCmd},
    Unsafe("copy", KobFileCopyCmd, nullptr),
    Unsafe("delete", KobFileDeleteCmd, KobCompileBasicMin0ArgCmd),
    Unsafe("dirname", NameCmd<Part<PathPortion::Directory>>, KobCompileBasic1ArgCmd),
    Unsafe("executable", NameCmd<TestPathAccess<KOB_X_OK>>, KobCompileBasic1ArgCmd),
    Unsafe("exists", NameCmd<TestPathAccess<KOB_F_OK>>, KobCompileBasic1ArgCmd),
    Unsafe("extension", NameCmd<Part<PathPortion::Extension>>, KobCompileBasic1ArgCmd),
    Unsafe("home", KobFileHomeCmd, KobCompileBasic0Or1ArgCmd),
    Unsafe("isdirectory", NameCmd<TestFileType<KOB_S_IFDIR>>, KobCompileBasic1ArgCmd),
    Unsafe("isfile", NameCmd<TestFileType<KOB_S_IFREG>>, KobCompileBasic1ArgCmd),
    {"join", JoinCmd, KobCompileBasicMin1ArgCmd},
    Unsafe("link", KobFileLinkCmd, KobCompileBasic1To3ArgCmd),
    Unsafe("lstat", StatCmd<Kob_FSLstat>, KobCompileBasic1Or2ArgCmd),
    Unsafe("mtime", TimeCmd<&Kob_StatBuf::modificationTime>, KobCompileBasic1Or2ArgCmd),
    Unsafe("mkdir", KobFileMakeDirsCmd, KobCompileBasicMin0ArgCmd),
    Unsafe("nativename", NameCmd<NativeName>, KobCompileBasic1ArgCmd),
    Unsafe("normalize", NameCmd<Normalize>, KobCompileBasic1ArgCmd),
    Unsafe("owned", NameCmd<Owned>, KobCompileBasic1ArgCmd),
    {"pathtype", NameCmd<PathType>, KobCompileBasic1ArgCmd},
    Unsafe("readable", NameCmd<TestPathAccess<KOB_R_OK>>, KobCompileBasic1ArgCmd),
    Unsafe("readlink", KobFileReadLinkCmd, KobCompileBasic1ArgCmd),
    Unsafe("rename", KobFileRenameCmd, nullptr),
    Unsafe("rootname", NameCmd<Part<PathPortion::Root>>, KobCompileBasic1ArgCmd),
    {"separator", SeparatorCmd, KobCompileBasic0Or1ArgCmd},
    Unsafe("size", NameCmd<Size>, KobCompileBasic1ArgCmd),
    {"split", NameCmd<Split>, KobCompileBasic1ArgCmd},
    Unsafe("stat", StatCmd<Kob_FSStat>, KobCompileBasic1Or2ArgCmd),
    {"system", NameCmd<System>, KobCompileBasic1ArgCmd},
    Unsafe("tail", NameCmd<Part<PathPortion::Tail>>, KobCompileBasic1ArgCmd),
    Unsafe("tempdir", KobFileTempDirCmd, KobCompileBasic0Or1ArgCmd),
    Unsafe("tempfile", KobFileTemporaryCmd, KobCompileBasic0To2ArgCmd),
    Unsafe("tildeexpand", KobFileTildeExpandCmd, KobCompileBasic1ArgCmd),
    Unsafe("type", NameCmd<Type>, KobCompileBasic1ArgCmd),
    Unsafe("volumes", VolumesCmd, KobCompileBasic0ArgCmd),
    Unsafe("writable", NameCmd<TestPathAccess<KOB_W_OK>>, KobCompileBasic1ArgCmd),
};

}  // namespace

void KobInitFileCmd(Kob_Interp* interp) { KobMakeEnsemble(interp, "file", kSubcommands); }

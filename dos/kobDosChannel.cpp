// The "file" driver: channels on descriptors, the standard channels among them.
#include "dos/kobDosChannel.h"

#include "base/kobDString.h"
#include "base/kobExitHandlers.h"
#include "base/kobPlatform.h"
#include "channel/kobIOOptions.h"
#include "dos/runtime/dosDescriptors.h"
#include "fs/kobFileStatus.h"
#include "fs/kobFilesystem.h"
#include "values/kobPosixError.h"

namespace {

// Runs channels on top of descriptors: the record kFileChannelType hands the channel layer the
// procedures here, which find their descriptor in the FileState passed back to them as instance
// data. Kob_MakeFileChannel creates that state for opened files and standard channels alike, and
// FileCloseProc frees it. Errors travel as error numbers, either returned or stored through a
// pointer. Kob_GetOpenFile goes the other way and gets a stream from the descriptor under a
// channel.
struct FileState {
    Kob_Channel channel;
    int fd;
    // The directions the channel was made with, plus KOB_EXCEPTION. Watching and requests for the
    // handle are limited to these.
    int validMask;
};

FileState& FileOf(void* instanceData) { return *static_cast<FileState*>(instanceData); }

int FileInputProc(void* instanceData, char* buffer, int count, int* error) {
    // An interrupted read is repeated here, so the channel layer does not see KOB_EINTR from it.
    return WithError(Uninterrupted([&] { return DosRead(FileOf(instanceData).fd, buffer, count); }), error);
}

int FileOutputProc(void* instanceData, const char* bytes, int count, int* error) {
    // An empty write is answered with 0 bytes and error 0, without calling the runtime.
    return WithError(count == 0 ? 0 : DosWrite(FileOf(instanceData).fd, bytes, count), error);
}

// At exit the standard descriptors stay open, for whatever else the program has to say.
int FileCloseProc(void* instanceData, Kob_Interp*, int direction) {
    // Closing one direction alone is refused before the state is taken over, so state and
    // descriptor both survive the refusal.
    if (direction & kBothDirections) return KOB_EINVAL;
    // From here on the state is freed on every way out, also when the close fails.
    std::unique_ptr<FileState> file(&FileOf(instanceData));
    // The handler has to go before the descriptor is closed, because the number may then be given
    // to another file.
    Kob_DeleteFileHandler(file->fd);
    return KobInThreadExit() && IsStandardDescriptor(file->fd) ? 0 : ErrorOf(DosClose(file->fd));
}

Kob_WideInt FileWideSeekProc(void* instanceData, Kob_WideInt offset, int origin, int* error) {
    return WithError(DosSeek(FileOf(instanceData).fd, offset, origin), error);
}

int FileTruncateProc(void* instanceData, Kob_WideInt length) {
    return ErrorOf(DosTruncate(FileOf(instanceData).fd, length));
}

int FileBlockModeProc(void* instanceData, int mode) {
    return ErrorOf(KobpSetBlockingMode(FileOf(instanceData).fd, mode));
}

void FileWatchProc(void* instanceData, int mask) {
    FileState& file = FileOf(instanceData);
    // Events the channel was not opened for are masked out. If none remain, the handler is
    // removed.
    WatchDescriptor(file.fd, mask & file.validMask, file.channel);
}

int FileGetHandleProc(void* instanceData, int direction, void** handle) {
    if (!(direction & FileOf(instanceData).validMask)) return KOB_ERROR;
    *handle = HandleOf(FileOf(instanceData).fd);
    return KOB_OK;
}

int FileGetOptionProc(void* instanceData, Kob_Interp* interp, const char* option, Kob_DString* ds) {
    // When no option is named the string is left as it is, so the status appears only when -stat
    // is asked for.
    if (!option) return KOB_OK;
    if (!IsOption(option, "-stat")) return Kob_BadChannelOption(interp, option, "stat");
    Kob_StatBuf status;
    if (DosFstat(FileOf(instanceData).fd, &status) != 0) return FailPosix(interp, "couldn't read file channel status");
    KobDStringAppendObj(ds, ObjRef(StatToDict(status)));
    return KOB_OK;
}

constexpr Kob_ChannelType kFileChannelType = {
    .typeName = "file",
    .version = KOB_CHANNEL_VERSION_5,
    .inputProc = FileInputProc,
    .outputProc = FileOutputProc,
    .getOptionProc = FileGetOptionProc,
    .watchProc = FileWatchProc,
    .getHandleProc = FileGetHandleProc,
    .close2Proc = FileCloseProc,
    .blockModeProc = FileBlockModeProc,
    .wideSeekProc = FileWideSeekProc,
    .truncateProc = FileTruncateProc,
};

// The access mode is one value under a mask and not a set of independent bits, so it is compared
// as a whole.
int ModeOfOpenFlags(int openFlags) {
    switch (openFlags & KOB_O_ACCMODE) {
        case KOB_O_RDONLY: return KOB_READABLE;
        case KOB_O_WRONLY: return KOB_WRITABLE;
        case KOB_O_RDWR: return kBothDirections;
        default: Panic("KobpOpenFileChannel: invalid mode value");
    }
}

// Where normalising the path has something to do, its failure is the better explanation.
Failure FailWithoutNativeName(Kob_Interp* interp, Kob_Obj* path) {
    // Runs after the message has been built, so the caller finds KOB_ENOENT whatever the calls
    // below did to errno.
    ScopeExit notFound([] { Kob_SetErrno(KOB_ENOENT); });
    if (!interp) return {};
    // While the working directory belongs to another filesystem, a path that is not absolute
    // depends on that one and has to be normalised first.
    bool isForeign = !KobFSCwdIsNative() && Kob_FSGetPathType(path) != KOB_PATH_ABSOLUTE;
    if ((Str(path).starts_with('~') || isForeign) && !Kob_FSGetNormalizedPath(interp, path)) return {};
    return Fail(interp, "couldn't open \"%s\": filename is invalid on this platform", path);
}

Kob_Channel MakeStdChannel(int fd, int mode, const char* buffering) {
    // A program can be started with a standard descriptor closed, and then has no such channel.
    if (!DosIsOpen(fd)) return nullptr;
    Kob_Channel channel = Kob_MakeFileChannel(HandleOf(fd), mode);
    Kob_SetChannelOption(nullptr, channel, "-translation", "auto");
    Kob_SetChannelOption(nullptr, channel, "-buffering", buffering);
    return channel;
}

// The types whose handle is a descriptor. The driver here is known by the address of its record,
// the other two by name.
bool SitsOnDescriptor(const Kob_ChannelType* type) {
    return type == &kFileChannelType || Text(type->typeName) == "tcp" || Text(type->typeName) == "pipe";
}

}  // namespace

void WatchDescriptor(int fd, int mask, Kob_Channel channel) {
    if (!mask) return Kob_DeleteFileHandler(fd);
    // The channel travels as client data, since a lambda used as a plain function pointer cannot
    // capture it.
    auto notify = [](void* clientData, int ready) { Kob_NotifyChannel(static_cast<Kob_Channel>(clientData), ready); };
    Kob_CreateFileHandler(fd, mask, notify, channel);
}

int KobpSetBlockingMode(int fd, int mode) { return DosSetBlocking(fd, mode == KOB_MODE_BLOCKING); }

Kob_Channel Kob_MakeFileChannel(void* descriptor, int mode) {
    // Without a direction there is no channel, and the descriptor is left open for the caller to
    // deal with.
    if (!mode) return nullptr;
    auto* file = new FileState{.fd = DescriptorOf(descriptor), .validMask = mode | KOB_EXCEPTION};
    // The state is passed in when the channel is created, so it can learn its channel only
    // afterwards. Descriptor 5 gives the name "file5".
    file->channel = Kob_CreateChannel(&kFileChannelType, StrFormat("file%d", file->fd).c_str(), file, mode);
    return file->channel;
}

Kob_Channel KobpOpenFileChannel(Kob_Interp* interp, Kob_Obj* path, int openFlags, int permissions) {
    // Comes before the open, so that invalid flags panic without a file having been created or
    // truncated.
    int mode = ModeOfOpenFlags(openFlags);
    const char* nativeName = Kob_FSGetNativePath(path);
    if (!nativeName) return FailWithoutNativeName(interp, path);
    int fd = DosOpen(nativeName, openFlags, permissions);
    if (fd < 0) return FailPosix(interp, "couldn't open \"%s\"", path);
    // Keeps the descriptor from being inherited by programs that are started later.
    DosSetCloseOnExec(fd);
    return Kob_MakeFileChannel(HandleOf(fd), mode);
}

Kob_Channel KobGetDefaultStdChannel(int kind) {
    switch (kind) {
        case KOB_STDIN: return MakeStdChannel(kDosStdin, KOB_READABLE, "line");
        case KOB_STDOUT: return MakeStdChannel(kDosStdout, KOB_WRITABLE, "line");
        case KOB_STDERR: return MakeStdChannel(kDosStderr, KOB_WRITABLE, "none");
        default: Panic("KobGetDefaultStdChannel: Unexpected channel type");
    }
}

// Requires, in this order, that the channel exists, that it was opened in the wanted direction,
// that it sits on a descriptor and that a stream can be opened on it. The result is stored only
// when all four hold.
int Kob_GetOpenFile(Kob_Interp* interp, const char* name, int forWriting, int, void** stream) {
    int mode;
    Kob_Channel channel = Kob_GetChannel(interp, name, &mode);
    if (!channel) return KOB_ERROR;
    int direction = forWriting ? KOB_WRITABLE : KOB_READABLE;
    if (!(mode & direction)) {
        return Fail(interp, {"KOB", "VALUE", "CHANNEL", forWriting ? "NOT_WRITABLE" : "NOT_READABLE"},
                    "\"%s\" wasn't opened for %s", name, forWriting ? "writing" : "reading");
    }
    void* handle;
    // The type is tested first, because the handle of another driver need not be a descriptor at
    // all.
    if (!SitsOnDescriptor(channel->typePtr) || Kob_GetChannelHandle(channel, direction, &handle) != KOB_OK) {
        return Fail(interp, {"KOB", "VALUE", "CHANNEL", "NO_DESCRIPTOR"}, "\"%s\" cannot be used to get a FILE *",
                    name);
    }
    void* opened = DosOpenStream(DescriptorOf(handle), forWriting);
    if (!opened)
        return Fail(interp, {"KOB", "VALUE", "CHANNEL", "FILE_FAILURE"}, "cannot get a FILE * for \"%s\"", name);
    *stream = opened;
    return KOB_OK;
}

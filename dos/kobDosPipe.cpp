// The "pipe" driver, over the files that join a pipeline to this process, and the files and pipes that pipelines and
// redirections are made of. A platform file is a descriptor plus one, so that 0 stands for none.
#include <memory>
#include <vector>

#include "base/kobDString.h"
#include "base/kobExitHandlers.h"
#include "base/kobPlatform.h"
#include "channel/kobChannel.h"
#include "channel/kobPipeline.h"
#include "dos/kobDosChannel.h"
#include "dos/runtime/dosDescriptors.h"
#include "dos/runtime/dosFiles.h"
#include "dos/runtime/dosNames.h"
#include "dos/runtime/dosProcess.h"
#include "fs/kobFilesystem.h"
#include "values/kobListObj.h"
#include "values/kobPosixError.h"

namespace {

struct PipeState {
    Kob_Channel channel = nullptr;
    PlatformFile readFile, writeFile, errorFile;
    std::vector<Kob_Pid> pids;
    bool nonBlocking = false;
};

PipeState& PipeOf(void* instanceData) { return *static_cast<PipeState*>(instanceData); }

constexpr int DescriptorOfFile(PlatformFile file) { return file - 1; }

int PipeInputProc(void* instanceData, char* buffer, int count, int* error) {
    int fd = DescriptorOfFile(PipeOf(instanceData).readFile);
    return WithError(Uninterrupted([&] { return DosRead(fd, buffer, count); }), error);
}

int PipeOutputProc(void* instanceData, const char* bytes, int count, int* error) {
    int fd = DescriptorOfFile(PipeOf(instanceData).writeFile);
    return WithError(Uninterrupted([&] { return DosWrite(fd, bytes, count); }), error);
}

int PipeBlockModeProc(void* instanceData, int mode) {
    PipeState& pipe = PipeOf(instanceData);
    for (PlatformFile file : {pipe.readFile, pipe.writeFile}) {
        if (file && KobpSetBlockingMode(DescriptorOfFile(file), mode) == -1) return Kob_GetErrno();
    }
    pipe.nonBlocking = mode == KOB_MODE_NONBLOCKING;
    return 0;
}

void PipeWatchProc(void* instanceData, int mask) {
    const PipeState& pipe = PipeOf(instanceData);
    if (pipe.readFile) {
        WatchDescriptor(DescriptorOfFile(pipe.readFile), mask & (KOB_READABLE | KOB_EXCEPTION), pipe.channel);
    }
    if (pipe.writeFile) {
        WatchDescriptor(DescriptorOfFile(pipe.writeFile), mask & (KOB_WRITABLE | KOB_EXCEPTION), pipe.channel);
    }
}

int PipeGetHandleProc(void* instanceData, int direction, void** handle) {
    const PipeState& pipe = PipeOf(instanceData);
    PlatformFile file = direction == KOB_READABLE ? pipe.readFile : direction == KOB_WRITABLE ? pipe.writeFile : 0;
    if (!file) return KOB_ERROR;
    *handle = HandleOf(DescriptorOfFile(file));
    return KOB_OK;
}

// 0, or errno when the file would not close; either way it is no longer the pipe's.
int CloseSide(PlatformFile& file) { return file && KobpCloseFile(std::exchange(file, 0)) == -1 ? Kob_GetErrno() : 0; }

// The children are waited for, and their complaints collected, unless nobody may wait: a non-blocking channel, or the
// process on its way out. Those children are left to be reaped.
int FinishChildren(Kob_Interp* interp, PipeState& pipe) {
    if (!pipe.nonBlocking && !KobInExit()) {
        Kob_Channel errors = nullptr;
        if (pipe.errorFile) {
            errors = Kob_MakeFileChannel(HandleOf(DescriptorOfFile(pipe.errorFile)), KOB_READABLE);
            Kob_SetChannelOption(nullptr, errors, "-profile", "replace");
        }
        return KobCleanupChildren(interp, SizeOf(pipe.pids), pipe.pids.data(), errors);
    }
    Kob_DetachPids(SizeOf(pipe.pids), pipe.pids.data());
    Kob_ReapDetachedProcs();
    if (pipe.errorFile) KobpCloseFile(pipe.errorFile);
    return 0;
}

// A half close leaves the children running; they are seen to when the whole channel goes.
int PipeCloseProc(void* instanceData, Kob_Interp* interp, int direction) {
    PipeState& pipe = PipeOf(instanceData);
    int error = 0;
    if (direction != KOB_WRITABLE) error = CloseSide(pipe.readFile);
    if (direction == KOB_READABLE) return error;
    if (int writeError = CloseSide(pipe.writeFile); !error) error = writeError;
    if (direction == KOB_WRITABLE) return error;

    std::unique_ptr<PipeState> owned(&pipe);
    int code = FinishChildren(interp, pipe);
    return error ? error : code;
}

constexpr Kob_ChannelType kPipeChannelType = {
    .typeName = "pipe",
    .version = KOB_CHANNEL_VERSION_5,
    .inputProc = PipeInputProc,
    .outputProc = PipeOutputProc,
    .watchProc = PipeWatchProc,
    .getHandleProc = PipeGetHandleProc,
    .close2Proc = PipeCloseProc,
    .blockModeProc = PipeBlockModeProc,
};

// The pipeline behind a channel, or null when that is something else.
PipeState* PipeOfChannel(Kob_Channel channel) {
    Channel* bottom = channel->state->bottomChanPtr;
    return bottom->typePtr == &kPipeChannelType ? &PipeOf(bottom->instanceData) : nullptr;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        int count = Uninterrupted([&] { return DosWrite(fd, bytes.data(), SizeOf(bytes)); });
        if (count <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(count));
    }
    return true;
}

}  // namespace

PlatformFile KobpMakeFile(Kob_Channel channel, int direction) {
    void* handle;
    return channel && Kob_GetChannelHandle(channel, direction, &handle) == KOB_OK ? DescriptorOf(handle) + 1 : 0;
}

PlatformFile KobpOpenFile(const char* name, int openFlags) {
    DString nativeName;
    if (!ToSystem(nullptr, DosWithSlashes(name), nativeName)) return 0;
    int fd = DosOpen(nativeName.c_str(), openFlags, 0666);
    if (fd < 0) return 0;
    DosSetCloseOnExec(fd);
    bool overwrites = (openFlags & KOB_O_ACCMODE) == KOB_O_WRONLY && !(openFlags & KOB_O_APPEND);
    if (overwrites) DosSeek(fd, 0, KOB_SEEK_END);
    return fd + 1;
}

PlatformFile KobpCreateTempFile(const char* text) {
    int fd = KobpOpenTemporaryFile(nullptr, nullptr, nullptr, nullptr);
    if (fd < 0) return 0;
    if (text) {
        DString bytes;
        if (!ToSystem(nullptr, text, bytes) || !WriteAll(fd, bytes)) {
            SavedErrno error;
            DosClose(fd);
            return 0;
        }
    }
    DosSeek(fd, 0, KOB_SEEK_START);
    return fd + 1;
}

Kob_Obj* KobpTempFileName() {
    ObjRef name(NewObj());
    int fd = KobpOpenTemporaryFile(nullptr, nullptr, nullptr, name);
    if (fd < 0) return nullptr;
    DosClose(fd);
    if (const char* nativeName = Kob_FSGetNativePath(name)) DosUnlink(nativeName);
    return name.releaseFresh();
}

Kob_Obj* KobpTempFileNameOrError(Kob_Interp* interp) {
    Kob_Obj* name = KobpTempFileName();
    if (!name) return FailPosix(interp, "couldn't create temporary file");
    return name;
}

int KobpCreatePipe(PlatformFile* readEnd, PlatformFile* writeEnd) {
    int ends[2];
    if (DosPipe(ends) != 0) return 0;
    *readEnd = ends[0] + 1;
    *writeEnd = ends[1] + 1;
    return 1;
}

int KobpCloseFile(PlatformFile file) {
    int fd = DescriptorOfFile(file);
    if (IsStandardDescriptor(fd)) return 0;
    Kob_DeleteFileHandler(fd);
    return DosClose(fd);
}

Kob_Channel KobpCreateCommandChannel(PlatformFile readFile, PlatformFile writeFile, PlatformFile errorFile,
                                     Kob_Size numPids, Kob_Pid* pids) {
    auto* pipe = new PipeState{.readFile = readFile, .writeFile = writeFile, .errorFile = errorFile};
    pipe->pids.assign(pids, pids + numPids);
    Kob_Free(pids);
    PlatformFile named = readFile ? readFile : writeFile ? writeFile : errorFile;
    int mode = (readFile ? KOB_READABLE : 0) | (writeFile ? KOB_WRITABLE : 0);
    pipe->channel =
        Kob_CreateChannel(&kPipeChannelType, StrFormat("file%d", named ? named - 1 : 0).c_str(), pipe, mode);
    return pipe->channel;
}

Kob_Obj* KobpListChannelPids(Kob_Channel channel) {
    Kob_Obj* list = NewList();
    if (const PipeState* pipe = PipeOfChannel(channel)) {
        for (Kob_Pid pid : pipe->pids) ListAppend(list, NewInt(pid));
    }
    return list;
}

void KobGetAndDetachPids(Kob_Interp* interp, Kob_Channel channel) {
    PipeState* pipe = PipeOfChannel(channel);
    if (!pipe) return;
    Kob_SetObjResult(interp, KobpListChannelPids(channel));
    Kob_DetachPids(SizeOf(pipe->pids), pipe->pids.data());
    pipe->pids.clear();
}

int Kob_CreatePipe(Kob_Interp* interp, Kob_Channel* readEnd, Kob_Channel* writeEnd, int) {
    int ends[2];
    if (DosPipe(ends) != 0) return FailPosix(interp, "pipe creation failed");
    *readEnd = Kob_MakeFileChannel(HandleOf(ends[0]), KOB_READABLE);
    *writeEnd = Kob_MakeFileChannel(HandleOf(ends[1]), KOB_WRITABLE);
    Kob_RegisterChannel(interp, *readEnd);
    Kob_RegisterChannel(interp, *writeEnd);
    return KOB_OK;
}

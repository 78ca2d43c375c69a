// Pipelines: the words of a command pipeline, with its bars and redirections, become processes joined by pipes.
//
// The redirections are taken out of the words first and their files opened, so that a mistake in them is found before
// anything starts. Each file remembers whether it is ours: the files of channels named with "@" stay the channels'.
#include "channel/kobPipeline.h"

#include <string>
#include <vector>

#include "base/kobDString.h"
#include "channel/kobChannel.h"
#include "channel/kobIOErrors.h"
#include "channel/kobProcessList.h"
#include "values/kobListObj.h"
#include "values/kobPosixError.h"
#include "values/kobStringObj.h"

namespace {

template <class... Args>
Failure FailSyntax(Kob_Interp* interp, Format<Args...> format, const Args&... args) {
    return Fail(interp, {"KOB", "OPERATION", "EXEC", "PIPESYNTAX"}, format, args...);
}

// The file of one stream, closed at the end unless it was handed on or belongs to a channel.
class StreamFile {
public:
    StreamFile() = default;
    StreamFile(const StreamFile&) = delete;
    ~StreamFile() { close(); }

    void set(PlatformFile file, bool owned) {
        close();
        file_ = file;
        owned_ = owned;
    }
    void close() {
        if (file_ && owned_) KobpCloseFile(file_);
        file_ = 0;
    }
    // The caller keeps it from now on.
    PlatformFile release() { return std::exchange(file_, 0); }

    PlatformFile get() const { return file_; }
    explicit operator bool() const { return file_ != 0; }

private:
    PlatformFile file_ = 0;
    bool owned_ = false;
};

bool IsBar(std::string_view word) { return word.starts_with('|'); }
bool IsSeparator(std::string_view word) { return word == "|" || word == "|&"; }

class PipelineBuilder {
public:
    PipelineBuilder(Kob_Interp* interp, Kob_Size argc, const char* const argv[])
        : interp_(interp), argv_(argv, argv + argc) {}

    // The first pass, which takes the redirections out of the words.
    int readRedirections();
    int openStandardFiles(PlatformFile* inputPipe, PlatformFile* outputPipe, PlatformFile* errorFile);
    int startProcesses();

    // The processes that were started, for the caller to free; they belong to the caller from now on.
    Kob_Pid* takePids(Kob_Size* count);
    // After a failure: the children that did start are left to be reaped.
    void detachPids() { Kob_DetachPids(SizeOf(pids_), pids_.data()); }

    // After success, the ends that the caller asked for; 0 for a stream that the words redirect.
    void handOver(PlatformFile* inputPipe, PlatformFile* outputPipe, PlatformFile* errorFile) {
        if (inputPipe) *inputPipe = inputPipe_.release();
        if (outputPipe) *outputPipe = outputPipe_.release();
        if (errorFile) *errorFile = errorFile_.release();
    }

private:
    enum class Target { Read, Write };

    int redirectInput(size_t& i);
    int redirectOutput(size_t& i, std::string_view rest, bool toError);
    int openTarget(size_t& i, std::string_view rest, Target target, int openFlags, StreamFile& file);
    int openChannelTarget(std::string_view name, Target target, StreamFile& file);
    const char* wordAfter(size_t& i);
    int startProcess(size_t first, size_t end, PlatformFile input, PlatformFile output, PlatformFile errors);

    Kob_Interp* interp_;
    std::vector<const char*> argv_;
    std::vector<const char*> words_;  // without the redirections
    std::optional<std::string> inputText_;
    bool errorToOutput_ = false;
    StreamFile input_, output_, error_;
    StreamFile inputPipe_, outputPipe_, errorFile_;  // the ends that go to the caller
    std::vector<Kob_Pid> pids_;
};

const char* PipelineBuilder::wordAfter(size_t& i) {
    if (i + 1 == argv_.size()) return FailSyntax(interp_, "can't specify \"%s\" as last word in command", argv_[i]);
    return argv_[++i];
}

int PipelineBuilder::openChannelTarget(std::string_view name, Target target, StreamFile& file) {
    std::string channelName(name);
    Kob_Channel channel = Kob_GetChannel(interp_, channelName.c_str(), nullptr);
    if (!channel) return KOB_ERROR;
    int direction = target == Target::Write ? KOB_WRITABLE : KOB_READABLE;
    if (target == Target::Write) Kob_Flush(channel);
    PlatformFile channelFile = KobpMakeFile(channel, direction);
    if (!channelFile) {
        if (KobChanCaughtErrorBypass(interp_, channel)) return KOB_ERROR;
        return Fail(interp_, {"KOB", "OPERATION", "EXEC", "BADCHAN"}, "channel \"%s\" wasn't opened for %s",
                    channelName.c_str(), target == Target::Write ? "writing" : "reading");
    }
    file.set(channelFile, false);
    return KOB_OK;
}

// The target follows the angle brackets in the same word, or is the next word.
int PipelineBuilder::openTarget(size_t& i, std::string_view rest, Target target, int openFlags, StreamFile& file) {
    if (rest.starts_with('@')) {
        rest.remove_prefix(1);
        const char* name = rest.empty() ? wordAfter(i) : rest.data();
        return name ? openChannelTarget(name, target, file) : KOB_ERROR;
    }
    const char* name = rest.empty() ? wordAfter(i) : rest.data();
    if (!name) return KOB_ERROR;
    DString nativeName;
    if (!Kob_TranslateFileName(interp_, name, nativeName)) return KOB_ERROR;
    PlatformFile opened = KobpOpenFile(nativeName.c_str(), openFlags);
    if (!opened) return FailPosix(interp_, "couldn't %s file \"%s\"", target == Target::Write ? "write" : "read", name);
    file.set(opened, true);
    return KOB_OK;
}

int PipelineBuilder::redirectInput(size_t& i) {
    std::string_view word = argv_[i];
    if (!word.starts_with("<<")) {
        inputText_.reset();
        return openTarget(i, word.substr(1), Target::Read, KOB_O_RDONLY, input_);
    }
    const char* text = word == "<<" ? wordAfter(i) : argv_[i] + 2;
    if (!text) return KOB_ERROR;
    input_.close();
    inputText_ = text;
    return KOB_OK;
}

int PipelineBuilder::redirectOutput(size_t& i, std::string_view rest, bool toError) {
    bool appends = rest.starts_with(">>");
    rest.remove_prefix(appends ? 2 : 1);
    bool both = !toError && rest.starts_with('&');
    if (both) rest.remove_prefix(1);
    int openFlags = KOB_O_WRONLY | KOB_O_CREAT | (appends ? KOB_O_APPEND : KOB_O_TRUNC);
    StreamFile& file = toError ? error_ : output_;
    if (openTarget(i, rest, Target::Write, openFlags, file) != KOB_OK) return KOB_ERROR;
    if (toError || both) errorToOutput_ = both;
    if (both) error_.close();
    return KOB_OK;
}

int PipelineBuilder::readRedirections() {
    for (size_t i = 0; i < argv_.size(); i++) {
        std::string_view word = argv_[i];
        int code = KOB_OK;
        if (IsBar(word)) {
            if (words_.empty() || IsBar(words_.back()) || i + 1 == argv_.size())
                return FailSyntax(interp_, "illegal use of | or |& in command");
            words_.push_back(argv_[i]);
        } else if (word.starts_with('<')) {
            code = redirectInput(i);
        } else if (word.starts_with('>')) {
            code = redirectOutput(i, word, false);
        } else if (word == "2>@1") {
            if (i + 1 != argv_.size())
                return FailSyntax(interp_, "must specify \"%s\" as last word in command", argv_[i]);
            error_.close();
            errorToOutput_ = true;
        } else if (word.starts_with("2>")) {
            code = redirectOutput(i, word.substr(1), true);
        } else {
            words_.push_back(argv_[i]);
        }
        if (code != KOB_OK) return code;
    }
    if (words_.empty()) return FailSyntax(interp_, "illegal use of | or |& in command");
    return KOB_OK;
}

int PipelineBuilder::openStandardFiles(PlatformFile* inputPipe, PlatformFile* outputPipe, PlatformFile* errorFile) {
    PlatformFile readEnd, writeEnd;
    if (!input_ && inputText_) {
        PlatformFile text = KobpCreateTempFile(inputText_->c_str());
        if (!text) return FailPosix(interp_, "couldn't create input file for command");
        input_.set(text, true);
    } else if (!input_ && inputPipe) {
        if (!KobpCreatePipe(&readEnd, &writeEnd)) return FailPosix(interp_, "couldn't create input pipe for command");
        input_.set(readEnd, true);
        inputPipe_.set(writeEnd, true);
    } else if (!input_) {
        input_.set(KobpMakeFile(Kob_GetStdChannel(KOB_STDIN), KOB_READABLE), false);
    }

    if (!output_ && outputPipe) {
        if (!KobpCreatePipe(&readEnd, &writeEnd)) return FailPosix(interp_, "couldn't create output pipe for command");
        output_.set(writeEnd, true);
        outputPipe_.set(readEnd, true);
    } else if (!output_) {
        output_.set(KobpMakeFile(Kob_GetStdChannel(KOB_STDOUT), KOB_WRITABLE), false);
    }

    if (!error_ && !errorToOutput_ && errorFile) {
        PlatformFile errors = KobpCreateTempFile(nullptr);
        if (!errors) return FailPosix(interp_, "couldn't create error file for command");
        errorFile_.set(errors, true);
    } else if (!error_ && !errorToOutput_) {
        error_.set(KobpMakeFile(Kob_GetStdChannel(KOB_STDERR), KOB_WRITABLE), false);
    }
    return KOB_OK;
}

int PipelineBuilder::startProcess(size_t first, size_t end, PlatformFile input, PlatformFile output,
                                  PlatformFile errors) {
    DString program;
    if (!Kob_TranslateFileName(interp_, words_[first], program)) return KOB_ERROR;
    std::vector<const char*> words(words_.begin() + static_cast<ptrdiff_t>(first),
                                   words_.begin() + static_cast<ptrdiff_t>(end));
    words[0] = program.c_str();
    Kob_Pid pid;
    if (KobpCreateProcess(interp_, SizeOf(words), words.data(), input, output, errors, &pid) != KOB_OK)
        return KOB_ERROR;
    pids_.push_back(pid);
    KobProcessCreated(pid);
    return KOB_OK;
}

// Each command but the last writes into a pipe that the next one reads; after "|&" its errors go there too.
int PipelineBuilder::startProcesses() {
    Kob_ReapDetachedProcs();
    PlatformFile errors = errorToOutput_ ? output_.get() : error_ ? error_.get() : errorFile_.get();
    StreamFile previous;  // the reading end of the pipe from the command before
    for (size_t first = 0; first < words_.size();) {
        size_t end = first;
        while (end < words_.size() && !IsSeparator(words_[end])) end++;
        StreamFile readEnd, writeEnd;
        if (end < words_.size()) {
            PlatformFile pipeIn, pipeOut;
            if (!KobpCreatePipe(&pipeIn, &pipeOut)) return FailPosix(interp_, "couldn't create pipe");
            readEnd.set(pipeIn, true);
            writeEnd.set(pipeOut, true);
        }
        PlatformFile input = first == 0 ? input_.get() : previous.get();
        PlatformFile output = writeEnd ? writeEnd.get() : output_.get();
        bool sharesPipe = end < words_.size() && Text(words_[end]) == "|&";
        if (startProcess(first, end, input, output, sharesPipe ? output : errors) != KOB_OK) return KOB_ERROR;
        previous.set(readEnd.release(), true);
        first = end + 1;
    }
    return KOB_OK;
}

Kob_Pid* PipelineBuilder::takePids(Kob_Size* count) {
    *count = SizeOf(pids_);
    auto* pids = static_cast<Kob_Pid*>(Kob_Alloc(static_cast<Kob_Size>(sizeof(Kob_Pid) * (pids_.size() + 1))));
    std::copy(pids_.begin(), pids_.end(), pids);
    pids_.clear();
    return pids;
}

}  // namespace

Kob_Size KobCreatePipeline(Kob_Interp* interp, Kob_Size argc, const char* const argv[], Kob_Pid** pids,
                           PlatformFile* inputPipe, PlatformFile* outputPipe, PlatformFile* errorFile) {
    PipelineBuilder pipeline(interp, argc, argv);
    if (pipeline.readRedirections() != KOB_OK ||
        pipeline.openStandardFiles(inputPipe, outputPipe, errorFile) != KOB_OK || pipeline.startProcesses() != KOB_OK) {
        pipeline.detachPids();
        return -1;
    }
    pipeline.handOver(inputPipe, outputPipe, errorFile);
    Kob_Size count;
    *pids = pipeline.takePids(&count);
    return count;
}

Kob_Channel Kob_OpenCommandChannel(Kob_Interp* interp, Kob_Size argc, const char* const argv[], int flags) {
    PlatformFile inputPipe = 0, outputPipe = 0, errorFile = 0;
    Kob_Pid* pids;
    Kob_Size count =
        KobCreatePipeline(interp, argc, argv, &pids, flags & KOB_STDIN ? &inputPipe : nullptr,
                          flags & KOB_STDOUT ? &outputPipe : nullptr, flags & KOB_STDERR ? &errorFile : nullptr);
    if (count < 0) return nullptr;

    const char* redirected = nullptr;
    if ((flags & KOB_ENFORCE_MODE) && (flags & KOB_STDOUT) && !outputPipe) {
        redirected = "can't read output from command: standard output was redirected";
    } else if ((flags & KOB_ENFORCE_MODE) && (flags & KOB_STDIN) && !inputPipe) {
        redirected = "can't write input to command: standard input was redirected";
    }
    if (redirected) {
        Kob_DetachPids(count, pids);
        Kob_Free(pids);
        for (PlatformFile file : {inputPipe, outputPipe, errorFile}) {
            if (file) KobpCloseFile(file);
        }
        return Fail(interp, {"KOB", "OPERATION", "EXEC", "BADREDIRECT"}, "%s", redirected);
    }
    return KobpCreateCommandChannel(outputPipe, inputPipe, errorFile, count, pids);
}

namespace {

// The text that the children wrote to their error file; false when it cannot be read.
bool ReadErrorOutput(Kob_Interp* interp, Kob_Channel errors, ObjRef& text) {
    text = ObjRef(NewObj());
    Kob_Seek(errors, 0, KOB_SEEK_START);
    if (Kob_ReadChars(errors, text, -1, 0) >= 0) return true;
    FailPosix(interp, "error reading stderr output file");
    return false;
}

}  // namespace

int KobCleanupChildren(Kob_Interp* interp, Kob_Size count, const Kob_Pid pids[], Kob_Channel errorChannel) {
    bool failed = false, exitedAbnormally = false, hasMessage = false;
    for (Kob_Size i = 0; i < count; i++) {
        ProcessOutcome outcome = KobProcessWait(pids[i], 0);
        if (!outcome.message) continue;
        failed = true;
        if (interp) Kob_SetObjErrorCode(interp, outcome.errorCode);
        if (outcome.status == ProcessStatus::Exited) {
            exitedAbnormally = true;
        } else {
            if (interp) Kob_SetObjResult(interp, outcome.message);
            hasMessage = true;
        }
    }
    if (errorChannel) {
        ObjRef text;
        if (interp && !ReadErrorOutput(interp, errorChannel, text)) {
            failed = hasMessage = true;
        } else if (interp && !IsEmpty(text)) {
            Kob_SetObjResult(interp, text);
            failed = hasMessage = true;
        }
        Kob_Close(nullptr, errorChannel);
    }
    if (exitedAbnormally && !hasMessage) Fail(interp, "child process exited abnormally");
    return failed ? KOB_ERROR : KOB_OK;
}

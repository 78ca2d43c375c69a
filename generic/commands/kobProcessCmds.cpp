// DOS runs one program at a time, so `exec` has the command interpreter run its line and passes text through files.
#include "commands/kobProcessCmds.h"

#include "base/kobPlatform.h"
#include "channel/kobChannelTable.h"
#include "channel/kobProcessList.h"
#include "interp/kobEnsemble.h"
#include "values/kobDictObj.h"
#include "values/kobListObj.h"
#include "values/kobNumberObj.h"

namespace {

// A file in the current directory that belongs to one `exec`, and is deleted at its end.
class ExecFile {
public:
    ExecFile() = default;
    ExecFile(const ExecFile&) = delete;
    ~ExecFile() {
        if (name_) Kob_FSDeleteFile(name_);
    }

    Kob_Obj* name() const { return name_; }

    // When another `exec`, or anybody else, has the usual name, a number goes into it.
    bool create(const char* extension, std::string_view text) {
        for (int attempt = 0;; attempt++) {
            ObjRef name(attempt ? ObjFormat("_kob%03d_.%s", attempt, extension) : ObjFormat("_kobexe_.%s", extension));
            if (Kob_Channel channel = OpenText(name, "WRONLY CREAT EXCL")) {
                name_ = name;
                bool written = Kob_WriteChars(channel, text.data(), SizeOf(text)) >= 0;
                return Kob_Close(nullptr, channel) == KOB_OK && written;
            }
            if (Kob_GetErrno() != KOB_EEXIST) return false;
        }
    }

    ObjRef read() const {
        Kob_Channel channel = OpenText(name_, "r");
        if (!channel) return nullptr;
        ObjRef text(NewObj());
        bool complete = Kob_ReadChars(channel, text, -1, false) >= 0;
        Kob_Close(nullptr, channel);
        return complete ? text : nullptr;
    }

    static Kob_Channel OpenText(Kob_Obj* name, const char* access) {
        Kob_Channel channel = Kob_FSOpenFileChannel(nullptr, name, access, 0666);
        if (!channel) return nullptr;
        Kob_SetChannelOption(nullptr, channel, "-translation", "crlf lf");
        Kob_SetChannelOption(nullptr, channel, "-profile", "kob8");
        return channel;
    }

private:
    ObjRef name_;
};

struct ExecLine {
    std::string text;
    std::optional<std::string_view> input;
    bool redirectsOutput = false;
};

ExecLine JoinExecWords(ObjSpan words) {
    ExecLine line;
    for (size_t i = 0; i < words.size(); i++) {
        std::string_view word = Str(words[i]);
        if (i > 0) line.text += ' ';
        if (word.starts_with("<<")) {
            line.input = word == "<<" && i + 1 < words.size() ? Str(words[++i]) : word.substr(2);
        } else {
            line.redirectsOutput |= word.starts_with('>');
            line.text += word;
        }
    }
    return line;
}

int RunExecLine(Interp* interp, Kob_Obj* command, ExecLine line, bool keepNewline) {
    ExecFile input, output;
    auto failToCapture = [&] {
        return Fail(interp, "%s cannot read exec stdout from %s", command,
                    output.name() ? Str(output.name()) : "_kobexe_.out");
    };
    if (line.input) {
        if (!input.create("_in", *line.input))
            return Fail(interp, "%s cannot create exec stdin here _kobexe_._in", command);
        line.text += StrFormat(" < %s", input.name());
    }
    if (line.redirectsOutput) return KobpRunCommandLine(interp, line.text) ? KOB_OK : KOB_ERROR;

    if (!output.create("out", "")) return failToCapture();
    if (!KobpRunCommandLine(interp, StrFormat("%s > %s", line.text, output.name()))) return KOB_ERROR;
    ObjRef captured = output.read();
    if (!captured) return failToCapture();
    std::string_view text = Str(captured);
    if (!keepNewline && text.ends_with('\n')) Kob_SetObjLength(captured, SizeOf(text) - 1);
    return Succeed(interp, captured.get());
}

// The listed processes, or with null all that are known.
std::optional<std::vector<Kob_Pid>> GetPids(Interp* interp, Kob_Obj* list) {
    if (!list) return KnownProcesses();
    auto words = ListElements(interp, list);
    if (!words) return std::nullopt;
    std::vector<Kob_Pid> pids;
    for (Kob_Obj* word : *words) {
        auto pid = GetInt(interp, word);
        if (!pid) return std::nullopt;
        pids.push_back(*pid);
    }
    return pids;
}

Kob_Obj* DescribeOutcome(const ProcessOutcome& outcome) {
    if (outcome.status == ProcessStatus::Unchanged) return NewObj();
    return outcome.message ? NewList({NewInt(KOB_ERROR), outcome.message, outcome.errorCode}) : NewInt(KOB_OK);
}

// ::kob::process list
int ProcessListCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 1) return Usage(interp, 1, objv);
    Kob_Obj* list = NewList();
    for (Kob_Pid pid : KnownProcesses()) ListAppend(list, NewInt(pid));
    return Succeed(interp, list);
}

// ::kob::process status ?switches? ?pids?
int ProcessStatusCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    enum class Switch { Wait, Last };
    static constexpr auto kSwitches = Choices<Switch>({{"-wait", Switch::Wait}, {"--", Switch::Last}});
    int options = kWaitNoHang;
    Kob_Size next = 1;
    while (next < objc && Str(objv[next]).starts_with('-')) {
        auto chosen = Choose(interp, objv[next++], kSwitches, "switches");
        if (!chosen) return KOB_ERROR;
        if (chosen == Switch::Last) break;
        options = 0;
    }
    if (objc - next > 1) return Usage(interp, 1, objv, "?switches? ?pids?");
    auto pids = GetPids(interp, next < objc ? objv[next] : nullptr);
    if (!pids) return KOB_ERROR;

    Kob_Obj* statuses = NewDict();
    for (Kob_Pid pid : *pids) {
        if (auto outcome = QueryProcess(pid, options))
            DictPut(statuses, ObjRef(NewInt(pid)), DescribeOutcome(*outcome));
    }
    return Succeed(interp, statuses);
}

// ::kob::process purge ?pids?
int ProcessPurgeCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc > 2) return Usage(interp, 1, objv, "?pids?");
    Kob_ReapDetachedProcs();
    auto pids = GetPids(interp, objc == 2 ? objv[1] : nullptr);
    if (!pids) return KOB_ERROR;
    for (Kob_Pid pid : *pids) PurgeProcess(pid);
    return KOB_OK;
}

// ::kob::process autopurge ?flag?
int ProcessAutopurgeCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc > 2) return Usage(interp, 1, objv, "?flag?");
    auto flag = objc == 2 ? GetBool(interp, objv[1]) : kobAutopurge;
    if (!flag) return KOB_ERROR;
    kobAutopurge = *flag;
    return Succeed(interp, kobAutopurge);
}

}  // namespace

// exec ?switches? arg ?arg ...?
int Kob_ExecObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    enum class Switch { IgnoreStderr, KeepNewline, Last };
    static constexpr auto kSwitches = Choices<Switch>(
        {{"-ignorestderr", Switch::IgnoreStderr}, {"-keepnewline", Switch::KeepNewline}, {"--", Switch::Last}});
    bool keepNewline = false;
    Kob_Size next = 1;
    while (next < objc && Str(objv[next]).starts_with('-')) {
        auto chosen = Choose(interp, objv[next++], kSwitches, "switch");
        if (!chosen) return KOB_ERROR;
        if (chosen == Switch::Last) break;
        keepNewline |= chosen == Switch::KeepNewline;
    }
    if (next == objc) return Usage(interp, 1, objv, "?switches? arg ?arg ...?");
    return RunExecLine(interp, objv[0], JoinExecWords({objv + next, objv + objc}), keepNewline);
}

// pid ?channel?
int Kob_PidObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc > 2) return Usage(interp, 1, objv, "?channel?");
    if (objc == 1) return Succeed(interp, KobpGetPid());
    Channel* channel = GetChannel(interp, objv[1]);
    return channel ? Succeed(interp, KobpListChannelPids(channel)) : KOB_ERROR;
}

Kob_Command KobInitProcessCmd(Interp* interp) {
    static constexpr EnsembleImplMap kSubcommands[] = {
        {.name = "list", .proc = ProcessListCmd, .unsafe = true},
        {.name = "status", .proc = ProcessStatusCmd, .unsafe = true},
        {.name = "purge", .proc = ProcessPurgeCmd, .unsafe = true},
        {.name = "autopurge", .proc = ProcessAutopurgeCmd, .unsafe = true},
    };
    Kob_Command ensemble = KobMakeEnsemble(interp, "::kob::process", kSubcommands);
    Kob_Export(interp, Kob_FindNamespace(interp, "::kob", nullptr, 0), "process", false);
    return ensemble;
}

// Child programs: this process's number, starting a child with its standard files, waiting for it, and the command
// interpreter that runs the lines of `exec`.
//
// A child reports a failure to set itself up, or to become the program, through a pipe that closes on exec: the parent
// reads either nothing, because the program runs, or the error number and the message.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/kobDString.h"
#include "base/kobPlatform.h"
#include "channel/kobChannel.h"
#include "dos/kobDosChannel.h"
#include "dos/runtime/dosCommandLine.h"
#include "dos/runtime/dosDescriptors.h"
#include "dos/runtime/dosErrors.h"
#include "dos/runtime/dosProcess.h"
#include "values/kobPosixError.h"

namespace {

constexpr int kReportLimit = 223;

// The command line's words in the system encoding, and the array that execvp wants.
struct ProgramWords {
    std::vector<std::string> words;
    std::vector<char*> argv;
};

std::optional<ProgramWords> ConvertWords(Kob_Interp* interp, Kob_Size argc, const char* const argv[]) {
    ProgramWords program;
    for (Kob_Size i = 0; i < argc; i++) {
        DString bytes;
        if (!ToSystem(interp, argv[i], bytes)) return std::nullopt;
        program.words.emplace_back(bytes.view());
    }
    for (std::string& word : program.words) program.argv.push_back(word.data());
    program.argv.push_back(nullptr);
    return program;
}

// Puts a file, or the standard channel's, on descriptor 0, 1 or 2; without either, that descriptor is closed.
bool SetupStdFile(PlatformFile file, int kind) {
    int target = kind == KOB_STDIN ? kDosStdin : kind == KOB_STDOUT ? kDosStdout : kDosStderr;
    int fd = file - 1;
    if (!file) {
        Kob_Channel channel = Kob_GetStdChannel(kind);
        void* handle;
        if (!channel || Kob_GetChannelHandle(channel, kind == KOB_STDIN ? KOB_READABLE : KOB_WRITABLE, &handle)) {
            DosClose(target);
            return true;
        }
        fd = DescriptorOf(handle);
    }
    if (fd != target && DosDup2(fd, target) == -1) return false;
    DosSetCloseOnExec(target, false);
    return true;
}

bool SetupStdFiles(PlatformFile input, PlatformFile output, PlatformFile errors) {
    if (!SetupStdFile(input, KOB_STDIN) || !SetupStdFile(output, KOB_STDOUT)) return false;
    if (errors && errors == output) {
        DosDup2(kDosStdout, kDosStderr);
        DosSetCloseOnExec(kDosStderr, false);
        return true;
    }
    return SetupStdFile(errors, KOB_STDERR);
}

[[noreturn]] void RunChild(const ProgramWords& program, PlatformFile input, PlatformFile output, PlatformFile errors,
                           int reportFd) {
    char report[kReportLimit + 1];
    if (!SetupStdFiles(input, output, errors)) {
        std::snprintf(report, sizeof report, "%dforked process couldn't set up input/output", Kob_GetErrno());
    } else {
        for (int signal = KOB_SIGABRT; signal <= KOB_SIGUSR2; signal++) {
            if (signal != KOB_SIGKILL) DosSetSignal(signal, SignalAction::Default);
        }
        DosExecvp(program.argv[0], program.argv.data());
        std::snprintf(report, sizeof report, "%dcouldn't execute \"%.150s\"", Kob_GetErrno(), program.argv[0]);
    }
    int length = static_cast<int>(std::strlen(report));
    if (DosWrite(reportFd, report, length) != length) Kob_Panic("KobpCreateProcess: unable to write to errPipeOut");
    DosExitChild(1);
}

// What the child said before it became the program: nothing when all went well.
std::string ReadReport(int fd) {
    char report[kReportLimit];
    int length = 0;
    while (length < kReportLimit) {
        int count = Uninterrupted([&] { return DosRead(fd, report + length, kReportLimit - length); });
        if (count <= 0) break;
        length += count;
    }
    return {report, static_cast<size_t>(length)};
}

Failure FailWithReport(Kob_Interp* interp, std::string_view report) {
    int error = 0;
    auto [rest, unused] = std::from_chars(report.data(), report.data() + report.size(), error);
    Kob_SetErrno(error);
    return FailPosix(interp, "%s", std::string(rest, report.data() + report.size()).c_str());
}

}  // namespace

Kob_Pid KobpGetPid() { return DosGetPid(); }

Kob_Pid KobpWaitForPid(Kob_Pid pid, int* status, int options) {
    return Uninterrupted([&] { return DosWaitPid(pid, status, options & kWaitNoHang); });
}

int KobpCreateProcess(Kob_Interp* interp, Kob_Size argc, const char* const argv[], PlatformFile input,
                      PlatformFile output, PlatformFile errors, Kob_Pid* pid) {
    PlatformFile reportIn, reportOut;
    if (!KobpCreatePipe(&reportIn, &reportOut)) return FailPosix(interp, "couldn't create pipe");
    ScopeExit closeReport([&] {
        KobpCloseFile(reportIn);
        if (reportOut) KobpCloseFile(reportOut);
    });
    auto program = ConvertWords(interp, argc, argv);
    if (!program) return KOB_ERROR;

    Kob_Pid child = DosFork();
    if (child == 0) RunChild(*program, input, output, errors, reportOut - 1);
    if (child < 0) return FailPosix(interp, "couldn't fork child process");
    KobpCloseFile(std::exchange(reportOut, 0));
    if (std::string report = ReadReport(reportIn - 1); !report.empty()) {
        int status;
        KobpWaitForPid(child, &status, 0);
        return FailWithReport(interp, report);
    }
    *pid = child;
    return KOB_OK;
}

bool KobpRunCommandLine(Kob_Interp* interp, std::string_view line) {
    DString bytes;
    if (!ToSystem(interp, line, bytes)) return false;
    if (bytes.view().find('\0') != std::string_view::npos) {
        Fail(interp, "a command line cannot hold a NUL character");
        return false;
    }
    if (DosRunCommandLine(bytes.c_str()) >= 0) return true;
    FailPosix(interp, "couldn't run the command line");
    return false;
}

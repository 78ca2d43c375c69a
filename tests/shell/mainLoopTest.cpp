// The shell under an extension's event loop, which only C can install. The shell runs in a child process, since it
// ends by exiting.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "kob.h"

namespace {

Kob_Interp* shellInterp;

// Runs until a command sets "done".
void EventLoop() {
    while (!Kob_GetVar(shellInterp, "done", nullptr, KOB_GLOBAL_ONLY)) Kob_DoOneEvent(KOB_ALL_EVENTS);
}

int InstallEventLoop(Kob_Interp* interp) {
    shellInterp = interp;
    Kob_SetMainLoop(EventLoop);
    return KOB_OK;
}

// Leaves without the rest of this process's finalisation, which belongs to the parent.
[[noreturn]] void FlushAndLeave(int status) {
    if (Kob_Channel output = Kob_GetStdChannel(KOB_STDOUT)) Kob_Flush(output);
    _exit(status);
}

// Returns what the shell writes for the input, and then its status.
std::string Converse(const std::string& input) {
    int toShell[2], fromShell[2];
    if (pipe(toShell) != 0 || pipe(fromShell) != 0) return "no pipe";
    pid_t child = fork();
    if (child == 0) {
        dup2(toShell[0], 0);
        dup2(fromShell[1], 1);
        for (int fd : {toShell[0], toShell[1], fromShell[0], fromShell[1]}) close(fd);
        Kob_SetExitProc(FlushAndLeave);
        char program[] = "kobsh";
        char* argv[] = {program, nullptr};
        Kob_Main(1, argv, InstallEventLoop, Kob_CreateInterp());
    }
    close(toShell[0]);
    close(fromShell[1]);
    if (write(toShell[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) return "short write";
    close(toShell[1]);

    std::string output;
    char buffer[512];
    for (ssize_t count; (count = read(fromShell[0], buffer, sizeof buffer)) > 0;) output.append(buffer, count);
    close(fromShell[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return output + "status " + std::to_string(WEXITSTATUS(status));
}

TEST(MainLoop, CommandsArriveThroughTheEventLoopOneAtATime) {
    // A command that waits for an event is not handed the next line meanwhile; once the loop returns, the shell reads
    // the rest itself.
    EXPECT_EQ(Converse("fconfigure stdout -translation lf\n"
                       "if 1 {\nputs a\n}\n"
                       "after 20 {set wake 1}; vwait wake; puts b\n"
                       "puts c; set done 1\n"
                       "puts d\n"),
              "a\nb\nc\nd\nstatus 0");
}

}  // namespace

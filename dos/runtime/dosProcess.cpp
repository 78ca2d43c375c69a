// The host's processes, with DOS's refusal to fork in front of them.
#include "dos/runtime/dosProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dos/runtime/dosErrors.h"
#include "dos/runtime/dosNames.h"

namespace {

// Starts, replaces and waits for processes through the host's calls, and refuses fork until this
// switch is set.
bool usesHostFork = false;

}  // namespace

Kob_Pid DosGetPid() { return getpid(); }

Kob_Pid DosFork() {
    if (!usesHostFork) {
        Kob_SetErrno(KOB_ENOMEM);
        return -1;
    }
    return DosChecked(fork());
}

void DosUseHostFork(bool use) { usesHostFork = use; }

int DosExecvp(const char* program, char* const argv[]) {
    // The temporary string lives until the full expression ends, so HostName's pointer into it
    // holds for the call.
    return DosChecked(execvp(HostName(DosWithSlashes(program).c_str()), argv));
}

// _exit skips exit handlers and the flushing of stdio buffers that a forked child copied from its
// parent.
void DosExitChild(int status) { _exit(status); }

Kob_Pid DosWaitPid(Kob_Pid pid, int* status, bool noHang) {
    int host = 0;
    Kob_Pid ended = DosChecked(waitpid(pid, &host, noHang ? WNOHANG : 0));
    // An exit code of 3 gives 3, and a signal with the DOS number 9 gives 2304. Without an ended
    // child the status is untouched.
    if (ended > 0) *status = WIFSIGNALED(host) ? DosSignalFromHost(WTERMSIG(host)) << 8 : WEXITSTATUS(host);
    return ended;
}

int DosPipe(int fds[2]) { return DosChecked(pipe2(fds, O_CLOEXEC)); }

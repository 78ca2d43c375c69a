// Programs: this one's number, its children and the wait for them. Calls that fail return -1 and set errno.
#pragma once

#include "kob.h"

Kob_Pid DosGetPid();

// DOS runs one program at a time, so fork fails with KOB_ENOMEM. A test may switch in the host's, to try the code that
// would run the child.
Kob_Pid DosFork();
void DosUseHostFork(bool use);

// Replaces the program by the one named, looked for on the PATH. It returns only when that fails.
int DosExecvp(const char* program, char* const argv[]);
[[noreturn]] void DosExitChild(int status);

// The pid, 0 while a child that is not waited for still runs, or -1. The status holds the exit code in bits 0-7, and
// the DOS number of the signal that killed the child in bits 8-17.
Kob_Pid DosWaitPid(Kob_Pid pid, int* status, bool noHang);

// Both ends are closed when a program is started.
int DosPipe(int fds[2]);

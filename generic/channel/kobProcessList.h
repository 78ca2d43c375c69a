// The child processes that have been started, and what has become of them.
#pragma once

#include <vector>

#include "values/kobObj.h"

enum class ProcessStatus { Error = -1, Unchanged = 0, Exited = 1, Signaled = 2 };

struct ProcessOutcome {
    ProcessStatus status = ProcessStatus::Unchanged;
    int code = 0;    // the exit code, the signal or the error number
    ObjRef message;  // these two only when something went wrong
    ObjRef errorCode;
};

void KobProcessCreated(Kob_Pid pid);

// Hands out a child's outcome, once. The options are those of KobpWaitForPid.
ProcessOutcome KobProcessWait(Kob_Pid pid, int options);

std::vector<Kob_Pid> KnownProcesses();

// The outcome of a known child, as often as asked; none once it has been handed out and purged.
std::optional<ProcessOutcome> QueryProcess(Kob_Pid pid, int options);

// Forgets a child whose outcome has been handed out.
void PurgeProcess(Kob_Pid pid);

// Whether that happens by itself.
extern bool kobAutopurge;

// Pipelines: from words with bars and redirections to running processes, and their outcome at the end.
#pragma once

#include "base/kobPlatform.h"

// Starts the processes. Returns their number, with an array for the caller to Kob_Free; or -1. Where a place is given
// and the words do not redirect that stream, it receives a pipe (for errors, a temporary file); else 0.
Kob_Size KobCreatePipeline(Kob_Interp* interp, Kob_Size argc, const char* const argv[], Kob_Pid** pids,
                           PlatformFile* inputPipe, PlatformFile* outputPipe, PlatformFile* errorFile);

// Waits for the processes. Fails when one did, or when there is text in the error channel, which it closes. Both the
// interpreter and that channel may be null.
int KobCleanupChildren(Kob_Interp* interp, Kob_Size count, const Kob_Pid pids[], Kob_Channel errorChannel);

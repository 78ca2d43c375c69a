// The two callbacks through which the deletion of a namespace or a command reaches its object.
#pragma once

#include "kob.h"

// Each releases the reference that the namespace, or the command's trace, holds on the object.
void TearDownObject(void* object);
Kob_CommandTraceProc ObjectCommandTrace;

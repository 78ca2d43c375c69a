// The sqlite3 command, a static package: its initialiser creates the commands in an interpreter.
#pragma once

#include "kob.h"

#ifdef __cplusplus
extern "C" {
#endif

// Creates sqlite3 and sqlite, and provides the package "sqlite3".
int Sqlite3_Init(Kob_Interp* interp);

#ifdef __cplusplus
}
#endif

// What the two halves of Kob_Main share: the start-up, and the loop that reads commands.
#pragma once

#include "base/kobFormat.h"
#include "values/kobObj.h"

Kob_MainLoopProc* GetMainLoop();

// Calls the main-loop procedure, and uninstalls it.
void RunMainLoop();

// Writes a heading, a value (if any) and a newline to a standard channel, if that exists.
void WriteLine(int stdChannel, Kob_Obj* text, const char* heading = "");

// Whether the interpreter can still evaluate anything.
bool IsUsable(Kob_Interp* interp);

// Ends the process by way of the main loop, if there is one, and of `exit`, which the application may have replaced.
[[noreturn]] void LeaveShell(Kob_Interp* interp, int status);

// Reads and evaluates commands until the input ends or the interpreter becomes unusable, and then leaves.
[[noreturn]] void RunInteractive(Kob_Interp* interp, bool terminal);

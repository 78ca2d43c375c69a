// The command interpreter that runs the lines handed to DOS's `system`.
//
// It knows words between blanks, double quotes (with \" for a quote inside a word), the redirections <, > and >> and
// the | between programs, and names with the drive. It starts the programs itself, with the environment and every
// signal at its default; no other shell ever sees the line, so ;, $ and ` are plain characters.
#pragma once

// Runs the line and waits for all of its programs. What the interpreter itself cannot do (a line it cannot read, a
// redirection it cannot open, a program it cannot start) it reports on its standard error, as a command interpreter
// does. Returns the exit status of the last program, or -1 with errno set when it found no means to run anything.
int DosRunCommandLine(const char* line);

// Backslash sequences, shared by scripts and list text.
#pragma once

#include "kob.h"

// Decodes the sequence at `source`, looking at no more than `numBytes` bytes. Writes its character (at most
// KOB_UTF_MAX bytes) to `out` and answers the bytes written; stores the bytes read in `read`. Both may be null.
int KobParseBackslash(const char* source, Kob_Size numBytes, Kob_Size* read, char* out);

// Copies `count` bytes with every sequence replaced, which never lengthens them, adds a NUL and answers the length.
Kob_Size KobCollapseBackslashes(const char* source, Kob_Size count, char* out);

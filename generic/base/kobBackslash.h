// Backslash sequences, shared by scripts and list text.
#pragma once

#include "kob.h"

// Decodes the sequence at `source`, looking at no more than `numBytes` bytes. Writes its character (at most
// KOB_UTF_MAX bytes) to `out` and answers the bytes written; stores the bytes read in `read`. Both may be null.
int KobParseBackslash(const char* source, Kob_Size numBytes, Kob_Size* read, char* out);

// Copies `count` bytes with every sequence replaced, which never lengthens them, adds a NUL and answers the length.
Kob_Size KobCollapseBackslashes(const char* source, Kob_Size count, char* out);

// The control character that a letter names after a backslash, as "n" does; 0 for other characters.
constexpr char ControlEscape(int letter) {
    switch (letter) {
        case 'a': return '\a';
        case 'b': return '\b';
        case 'f': return '\f';
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        case 'v': return '\v';
        default: return 0;
    }
}

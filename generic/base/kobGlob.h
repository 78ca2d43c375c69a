// Glob-style matching: "*", "?", "[a-z]" and "\". At worst the time is the product of the two lengths.
#pragma once

#include <string_view>

#include "kob.h"

bool GlobMatch(std::string_view text, std::string_view pattern, bool nocase = false);

// A pattern without special characters matches only itself, so a table can be asked directly.
inline bool IsLiteralPattern(std::string_view pattern) { return pattern.find_first_of("*?[\\") == pattern.npos; }

// The same over code points and over bytes.
int KobUniCharMatch(const Kob_UniChar* text, Kob_Size length, const Kob_UniChar* pattern, Kob_Size patternLength,
                    int nocase);
int KobByteArrayMatch(const unsigned char* text, Kob_Size length, const unsigned char* pattern, Kob_Size patternLength,
                      int flags);

// Turns a simple regular expression into the glob pattern that matches the same strings, initialising `glob`. `exact`
// tells that the pattern is a plain string to compare with, `dotFound` that the expression had a "."; both may be
// null, as may the interpreter. On failure `glob` is left empty.
int KobReToGlob(Kob_Interp* interp, std::string_view expression, Kob_DString* glob, bool* exact, bool* dotFound);

// Finding a word in a table of keys by any unique prefix. The value remembers the answer as an "index".
#pragma once

#include <optional>
#include <string_view>

#include "kob.h"

extern const Kob_ObjType kobIndexType;

// Kob_LookupIndex without the test of the stride. A null value counts as the empty string.
int LookupIndexUnchecked(Kob_Interp* interp, Kob_Obj* obj, const void* table, Kob_Size stride, const char* what,
                         int flags, void* index);

// The full key that a word was last found to stand for; for any other value, its text.
std::string_view FullKeyOf(Kob_Obj* word);
inline bool IsIndexWord(const Kob_Obj* word) { return word->typePtr == &kobIndexType; }

// Reads "ok", "error", "return", "break", "continue" or an integer.
int KobGetCompletionCodeFromObj(Kob_Interp* interp, Kob_Obj* obj, int* code);

// Fails because a command has too many words; `count` is not positive when it is unknown.
int KobCommandWordLimitError(Kob_Interp* interp, Kob_Size count);

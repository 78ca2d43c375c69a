// Substituting parsed tokens directly, without compiling them.
#pragma once

#include "base/kobCommon.h"

// The substitution flags that the options of `subst` leave on. The interpreter may be null.
std::optional<int> KobSubstOptions(Kob_Interp* interp, ObjSpan options);

// Leaves the value of the tokens in the interpreter result. `line` is that of the first token; `clNextOuter` points
// into the continuation offsets of `outerScript`, and may be null. `tokensLeft`, if given, gets the number of tokens
// that an error, a break, a continue or a return kept from being substituted.
int KobSubstTokens(Kob_Interp* interp, const Kob_Token* tokens, Kob_Size count, Kob_Size* tokensLeft, int line,
                   const Kob_Size* clNextOuter, const char* outerScript);

// Compiled patterns as the language holds them: inside "regexp" values, and in a cache of the most recent ones.
//
// One record serves every user of a pattern, and describes its last match only. Across anything that can run a script
// or convert the pattern's value, hold a RegexpRef and work from CopyCaptures.
#pragma once

#include <vector>

#include "base/kobRef.h"
#include "base/kobSmallVector.h"
#include "kob.h"
#include "regex/kobRegex.h"
#include "values/kobObj.h"

extern const Kob_ObjType kobRegexpType;

struct KobRegexp {
    int flags = 0;
    regex_t re;
    const char* string = nullptr;   // the text of the last match, borrowed,
    Kob_Obj* matchValue = nullptr;  // or its value, borrowed
    ObjRef globPattern;             // an equivalent glob pattern, if there is one
    std::vector<Kob_RegExpIndices> matches;
    RegexDetails details;
    int refCount = 0;

    ~KobRegexp() { KobReFree(&re); }
};

inline void ReleaseRegexp(KobRegexp* regexp) {
    if (--regexp->refCount == 0) delete regexp;
}
using RegexpRef = Ref<KobRegexp, ReleaseRegexp>;

// Null, with a message in the interpreter (if any), when the pattern does not compile.
inline RegexpRef GetRegexp(Kob_Interp* interp, Kob_Obj* pattern, int flags) {
    return RegexpRef(Kob_GetRegExpFromObj(interp, pattern, flags));
}

// The ranges of the last match: the whole match, then every group.
using Captures = SmallVector<Kob_RegExpIndices, 10>;
inline Captures CopyCaptures(const KobRegexp* regexp) { return Captures(std::span(regexp->matches)); }

// One of those ranges; -1, -1 when there is no such group. Index -1 is the reach range, where details are kept.
void KobRegExpRangeUniChar(KobRegexp* regexp, Kob_Size index, Kob_Size* start, Kob_Size* end);

// Sets the result to the number of groups and the names of the info flags.
int KobRegAbout(Kob_Interp* interp, KobRegexp* regexp);
// Sets the result to the prefix and the text of a RegexCode, and the error code to match.
void KobRegError(Kob_Interp* interp, const char* prefix, int code);

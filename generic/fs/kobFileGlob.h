// Expanding a pattern into the names of the files that match it.
#pragma once

#include "base/kobCommon.h"

// Appends the matches to an unshared list. The pattern starts in `directory`, or as a path of its own when that is
// null; with `tails`, the directory is left off the matches. `types` may be null.
int KobGlob(Kob_Interp* interp, std::string_view pattern, Kob_Obj* directory, bool tails, const Kob_GlobTypeData* types,
            Kob_Obj* matches);

// Package versions such as 1.2b3, and the requirements that they may meet: "v", "min-" and "min-max".
#pragma once

#include <string>

#include "values/kobObj.h"

// These leave an error in the interpreter, which may be null.
int KobCheckVersion(Kob_Interp* interp, std::string_view version);
int KobCheckRequirements(Kob_Interp* interp, ObjSpan requirements);

// The rest take only what has been checked.

// -1, 0 or 1.
int KobCompareVersions(std::string_view a, std::string_view b);

// Whether it is neither an alpha nor a beta.
bool KobIsStableVersion(std::string_view version);

// Whether the version meets one of the requirements, or there are none.
bool KobVersionSatisfies(std::string_view version, ObjSpan requirements);

// A fresh requirement for exactly this version.
Kob_Obj* KobNewExactRequirement(std::string_view version);

// The requirements as messages show them, each after a space.
std::string KobDescribeRequirements(ObjSpan requirements);

// The table of the built-in commands that belong to no family.
#pragma once

#include "kob.h"

void KobCreateBuiltinCommands(Kob_Interp* interp);

// An interpreter's associated data, beyond what kob.h offers.
#pragma once

#include "interp/kobInterp.h"

// For the teardown: calls every delete procedure, those of entries that are added meanwhile too.
void KobDeleteAllAssocData(Interp* interp);

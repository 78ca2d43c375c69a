// The namespace command family.
#pragma once

#include "kob.h"

void KobInitNamespaceCmd(Kob_Interp* interp);

Kob_ObjCmdProc NamespaceEnsembleCmd;

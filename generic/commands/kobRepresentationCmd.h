// ::kob::unsupported::representation, which shows how a value is held.
#pragma once

#include "kob.h"

Kob_ObjCmdProc KobRepresentationObjCmd;

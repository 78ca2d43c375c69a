// The public table and the object system's, with the tables that their hooks lead to.
#pragma once

#include "kob.h"

const Kob_InterfaceTable* KobPublicInterface();
const Kob_InterfaceTable* KobObjectSystemInterface();

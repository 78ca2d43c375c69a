// The object system, as the rest of the program sees it.
#pragma once

#include "kob.h"

// Sets the object system up in a new interpreter. Its packages get `interfaceTable` as their client data.
int KobOOInit(Kob_Interp* interp, const void* interfaceTable);

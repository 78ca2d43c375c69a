// The text of lists and dictionaries, however deeply they nest.
#pragma once

#include "values/kobObj.h"

// Gives a value that has no text that of a list of these elements.
void WriteListText(Kob_Obj* value, ObjSpan elements);

// Commands whose procedures take strings or belong to the second interface, and the public view of a command record.
#pragma once

#include "base/kobSmallVector.h"
#include "interp/kobCommand.h"

// The strings of the words, and then a null pointer.
SmallVector<const char*> KobWordStrings(ObjSpan words);

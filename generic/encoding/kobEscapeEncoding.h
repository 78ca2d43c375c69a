// Encodings that switch between table encodings by escape sequences.
#pragma once

#include "base/kobCommon.h"

// Makes an encoding of what follows the type letter's line in its file. Null when that has no sub-table, one with an
// empty sequence, or one that leads back to the encoding itself.
Kob_Encoding LoadEscapeEncoding(const char* name, std::string_view text);

// Encodings that live in files called NAME.enc, in the directories of the encoding search path.
#pragma once

#include <string>
#include <vector>

#include "kob.h"

// A new, registered encoding; or null and a message.
Kob_Encoding LoadEncodingFile(Kob_Interp* interp, const char* name);

// The names of all such files, without their extension. A name comes once for each directory that has it.
std::vector<std::string> KobListEncodingFiles();

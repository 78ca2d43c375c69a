// Texts that belong to the process, such as the name of the executable. They are kept in the system encoding, so that
// one read before the right encoding was known comes out right afterwards.
#pragma once

#include "kob.h"

// Fills in the text (a block from Kob_Alloc, NUL-terminated), its length and the encoding that it is in (a reference).
using KobInitProcessGlobalValueProc = void(char** text, Kob_Size* length, Kob_Encoding* encoding);

// A static record: `ProcessGlobalValue name{.proc = InitName};`
struct ProcessGlobalValue {
    int epoch = 0;  // raised at every change
    Kob_Size numBytes = 0;
    char* value = nullptr;
    Kob_Encoding encoding = nullptr;  // null: whatever the system encoding is
    KobInitProcessGlobalValueProc* proc = nullptr;
    Kob_Obj* cached = nullptr;  // the text of the current epoch as a value
};

void KobSetProcessGlobalValue(ProcessGlobalValue* global, Kob_Obj* value);
// The value is borrowed until the next change.
Kob_Obj* KobGetProcessGlobalValue(ProcessGlobalValue* global);

void KobSetObjNameOfExecutable(Kob_Obj* name);
Kob_Obj* KobGetObjNameOfExecutable();

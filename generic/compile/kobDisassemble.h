// Showing compiled code: as a listing for people, and as a dictionary for scripts. Both answer a fresh value.
#pragma once

#include "compile/kobByteCode.h"

Kob_Obj* DisassembleAsText(Kob_Interp* interp, ByteCode* code);
Kob_Obj* DisassembleAsDict(ByteCode* code);

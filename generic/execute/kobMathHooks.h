// The built-in functions of expressions, which the instruction loop calls by a shorter road than that of their
// commands. Defined in commands/.
#pragma once

#include "base/kobCommon.h"
#include "interp/kobCmdName.h"

// The procedure of the command of every built-in function; its client data tells which function it is.
Kob_ObjCmdProc KobMathFuncObjCmd;

// What that command does with these words, its name among them, but for leaving the value as the result: the value,
// one of the words or fresh; or null, with the error in the interpreter.
Kob_Obj* KobMathFuncValue(Kob_Interp* interp, void* clientData, ObjSpan words);

// Whether the word names a built-in function, as far as can be told without looking it up.
KOB_INLINE bool KobMayNameMathFunc(const Kob_Obj* word) {
    return HasType(word, kobCmdNameType) && Rep<ResolvedCmdName>(word)->cmdPtr->objProc == KobMathFuncObjCmd;
}

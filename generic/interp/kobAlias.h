// Aliases: commands that put a fixed prefix before their arguments and run the result, in any interpreter.
#pragma once

#include <vector>

#include "interp/kobCommand.h"

struct Alias {
    ObjRef token;  // its key in the aliasTable, which renaming the command does not change
    Interp* childInterp;
    Interp* targetInterp;
    std::vector<ObjRef> prefix;  // the target command and its fixed arguments
    Command* childCmd = nullptr;

    // In the list of the aliases that lead into the same interpreter.
    Alias* nextTarget = nullptr;
    Alias** linkToThis = nullptr;
};

// Creates the command `name` in `child`. The token, or the error, is left in `interp`.
int AliasCreate(Interp* interp, Interp* child, Interp* target, Kob_Obj* name, ObjSpan prefix);

// The alias of `child` that has a token; else null, with a message in `interp` (which may be null).
Alias* KobFindAlias(Interp* interp, Interp* child, std::string_view token);

// Fails when the command, which belongs to `commandInterp`, is an alias that leads back to itself.
int KobPreventAliasLoop(Interp* interp, Interp* commandInterp, Command* command);

// The procedures of an alias into another interpreter, and into its own.
Kob_ObjCmdProc AliasObjCmd, AliasObjCmdSame;

// The compile procedures of the built-in commands, for the tables that create those commands.
#pragma once

#include "compile/kobCompileProc.h"

// Subcommands that become a plain invocation of their implementation command when the number of arguments fits.
CompileProc KobCompileAsInvocation;
// CompileProc is a function type, so each of these lines declares a function and not a variable. A
// definition takes the CompileEnv and the words of the command and answers Compiled::Inline, or
// Compiled::Declined if it cannot handle the words. Checks that may decline belong before the
// first instruction is emitted.
CompileProc KobCompileBasic0ArgCmd;
CompileProc KobCompileBasic1ArgCmd;
CompileProc KobCompileBasic2ArgCmd;
CompileProc KobCompileBasic3ArgCmd;
CompileProc KobCompileBasic0Or1ArgCmd;
CompileProc KobCompileBasic1Or2ArgCmd;
CompileProc KobCompileBasic2Or3ArgCmd;
CompileProc KobCompileBasic0To2ArgCmd;
CompileProc KobCompileBasic1To3ArgCmd;
CompileProc KobCompileBasicMin0ArgCmd;
CompileProc KobCompileBasicMin1ArgCmd;
CompileProc KobCompileBasicMin2ArgCmd;

// Conditionals and loops.
CompileProc KobCompileBreakCmd;
// Declined if it has an argument, like break. Where no enclosing loop can be jumped out of, both
// become an instruction of their own.
CompileProc KobCompileContinueCmd;
CompileProc KobCompileExprCmd;
// The test, the next script and the body must be simple words; the start script need not be.
CompileProc KobCompileForCmd;
// Compiled within a procedure only, with a simple body and constant lists of names that all stand
// for locals.
CompileProc KobCompileForeachCmd;
// One word that is not simple, be it a condition or a body, declines the whole command.
CompileProc KobCompileIfCmd;
// Has the same conditions as foreach, and differs in collecting the results of the body.
CompileProc KobCompileLmapCmd;
CompileProc KobCompileSwitchCmd;
// A constant condition is settled while compiling: a false one leaves no loop at all, a true one
// no test.
CompileProc KobCompileWhileCmd;

// Completion codes.
CompileProc KobCompileCatchCmd;
// Takes one to three arguments. An error code that cannot be checked beforehand does not decline
// it, but costs a more general instruction.
CompileProc KobCompileErrorCmd;
// Declined only if its options are constant and cannot be merged.
CompileProc KobCompileReturnCmd;
// Needs exactly two arguments. A bad constant type is compiled into code that raises the error.
CompileProc KobCompileThrowCmd;
CompileProc KobCompileTryCmd;

// Coroutines and tail calls.
CompileProc KobCompileTailcallCmd;
// Takes at most one argument; without any it yields an empty string.
CompileProc KobCompileYieldCmd;
CompileProc KobCompileYieldtoCmd;

// Variables.
CompileProc KobCompileAppendCmd;
CompileProc KobCompileArrayExistsCmd;
CompileProc KobCompileArraySetCmd;
CompileProc KobCompileArrayUnsetCmd;
CompileProc KobCompileConstCmd;
CompileProc KobCompileGlobalCmd;
CompileProc KobCompileIncrCmd;
CompileProc KobCompileInfoExistsCmd;
CompileProc KobCompileLappendCmd;
CompileProc KobCompileNamespaceUpvarCmd;
CompileProc KobCompileSetCmd;
CompileProc KobCompileUnsetCmd;
CompileProc KobCompileUpvarCmd;
CompileProc KobCompileVariableCmd;

// Lists.
CompileProc KobCompileConcatCmd;
CompileProc KobCompileLassignCmd;
CompileProc KobCompileLindexCmd;
CompileProc KobCompileLinsertCmd;
CompileProc KobCompileListCmd;
CompileProc KobCompileLlengthCmd;
CompileProc KobCompileLrangeCmd;
CompileProc KobCompileLreplaceCmd;
CompileProc KobCompileLsetCmd;

// Dictionaries.
CompileProc KobCompileDictAppendCmd;
// Declined if a key lacks its value. Outside a procedure, pairs that are not all constant lead to
// a plain invocation.
CompileProc KobCompileDictCreateCmd;
CompileProc KobCompileDictExistsCmd;
CompileProc KobCompileDictForCmd;
// Needs at least one key after the dictionary, so `dict get $d` is declined.
CompileProc KobCompileDictGetCmd;
CompileProc KobCompileDictGetWithDefaultCmd;
CompileProc KobCompileDictIncrCmd;
// Handles a single value only; `dict lappend d k a b` is declined.
CompileProc KobCompileDictLappendCmd;
CompileProc KobCompileDictMapCmd;
CompileProc KobCompileDictMergeCmd;
// Without a simple local for the variable this one is declined, whereas unset, incr, append and
// lappend turn into an invocation.
CompileProc KobCompileDictSetCmd;
CompileProc KobCompileDictUnsetCmd;
CompileProc KobCompileDictUpdateCmd;
CompileProc KobCompileDictWithCmd;

// Strings.
CompileProc KobCompileFormatCmd;
CompileProc KobCompileRegexpCmd;
CompileProc KobCompileRegsubCmd;
CompileProc KobCompileSubstCmd;
CompileProc KobCompileStringCatCmd;
CompileProc KobCompileStringCompareCmd;
CompileProc KobCompileStringEqualCmd;
CompileProc KobCompileStringFirstCmd;
CompileProc KobCompileStringIndexCmd;
CompileProc KobCompileStringInsertCmd;
CompileProc KobCompileStringIsCmd;
CompileProc KobCompileStringLastCmd;
CompileProc KobCompileStringLengthCmd;
CompileProc KobCompileStringMapCmd;
CompileProc KobCompileStringMatchCmd;
CompileProc KobCompileStringRangeCmd;
CompileProc KobCompileStringReplaceCmd;
CompileProc KobCompileStringToLowerCmd;
CompileProc KobCompileStringToTitleCmd;
CompileProc KobCompileStringToUpperCmd;
CompileProc KobCompileStringTrimCmd;
CompileProc KobCompileStringTrimLeftCmd;
CompileProc KobCompileStringTrimRightCmd;

// Namespaces, introspection and objects.
CompileProc KobCompileNamespaceCodeCmd;
CompileProc KobCompileNamespaceCurrentCmd;
CompileProc KobCompileNamespaceOriginCmd;
CompileProc KobCompileNamespaceQualifiersCmd;
CompileProc KobCompileNamespaceTailCmd;
CompileProc KobCompileNamespaceWhichCmd;
CompileProc KobCompileInfoCommandsCmd;
CompileProc KobCompileInfoCoroutineCmd;
CompileProc KobCompileInfoLevelCmd;
CompileProc KobCompileInfoObjectClassCmd;
CompileProc KobCompileInfoObjectIsACmd;
CompileProc KobCompileInfoObjectNamespaceCmd;
CompileProc KobCompileNextCmd;
CompileProc KobCompileNextToCmd;
CompileProc KobCompileSelfCmd;

// The clock. A reading takes the number of its clock from the client data of the command.
CompileProc KobCompileClockClicksCmd;
CompileProc KobCompileClockReadingCmd;

// The operator commands.
CompileProc KobCompileAddOpCmd;
CompileProc KobCompileAndOpCmd;
CompileProc KobCompileDivideOpCmd;
CompileProc KobCompileEqOpCmd;
CompileProc KobCompileGeqOpCmd;
CompileProc KobCompileGreaterOpCmd;
CompileProc KobCompileInOpCmd;
CompileProc KobCompileInvertOpCmd;
CompileProc KobCompileLeqOpCmd;
CompileProc KobCompileLessOpCmd;
CompileProc KobCompileLshiftOpCmd;
CompileProc KobCompileMinusOpCmd;
CompileProc KobCompileModOpCmd;
CompileProc KobCompileMulOpCmd;
CompileProc KobCompileNeqOpCmd;
CompileProc KobCompileNiOpCmd;
CompileProc KobCompileNotOpCmd;
CompileProc KobCompileOrOpCmd;
CompileProc KobCompilePowOpCmd;
CompileProc KobCompileRshiftOpCmd;
CompileProc KobCompileStrEqOpCmd;
CompileProc KobCompileStrGeOpCmd;
CompileProc KobCompileStrGtOpCmd;
CompileProc KobCompileStrLeOpCmd;
CompileProc KobCompileStrLtOpCmd;
CompileProc KobCompileStrNeqOpCmd;
CompileProc KobCompileXorOpCmd;

// The assembler.
CompileProc KobCompileAssembleCmd;

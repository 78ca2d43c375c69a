// Compiling scripts, words and expressions. Unless it says otherwise, each function appends code that leaves one more
// value on the stack. None can fail: an error in the text becomes code that raises it.
#pragma once

#include <string_view>

#include "compile/kobCompileEnv.h"
#include "compile/kobCompileProc.h"
#include "compile/kobWords.h"

// The text lies within the source of the environment, whose place is that of its first byte.
void KobCompileScript(CompileEnv& env, std::string_view script);
void KobCompileExpr(CompileEnv& env, std::string_view expression, bool optimize = true);
void KobCompileSubstBody(CompileEnv& env, std::string_view text, int flags);

// The value of the components of a word, and of one variable token.
void KobCompileTokens(CompileEnv& env, Tokens tokens);
void KobCompileVarSubst(CompileEnv& env, const Kob_Token* variable);

// The value of a word; of an expanded word too, as one value. PushWords pushes one value for each.
void PushWord(CompileEnv& env, const Word& word);
void PushWords(CompileEnv& env, CommandWords words);

// The result of a word as a script, and of words as an expression. Plain text is compiled in place.
void KobCompileCmdWord(CompileEnv& env, const Word& word);
void KobCompileExprWords(CompileEnv& env, CommandWords words);
inline void CompileExprWord(CompileEnv& env, const Word& word) { KobCompileExprWords(env, {{&word, 1}, nullptr}); }

// A command name, as a literal that already knows its command.
void KobPushCmdNameLiteral(CompileEnv& env, Kob_Obj* name);

// An argument of a command that will be invoked. A literal remembers its continuation lines, for it may be a script.
void PushArgument(CompileEnv& env, const Word& word);

// Invokes the words as a command. `name`, when given, stands for word 0.
void KobCompileInvocation(CompileEnv& env, CommandWords words, Kob_Obj* name);

// Emits invokeStk1 (or invokeStk4, as `count` needs), invokeExpanded, invokeReplace, evalStk or returnStk. Inside a
// loop it is followed by code that clears the stack when the instruction ends in a break or a continue.
void KobEmitInvoke(CompileEnv& env, Op op, int count = 0, int replaced = 0);

// Neither its namespace nor an execution trace needs the command to be invoked.
bool MayBeInlined(const Command* command);

// Calls the compile procedure of words.command(), and undoes all that it emitted when it declines.
Compiled KobCompileInvokedCommand(CompileEnv& env, CommandWords words);

// Completes with the value on the stack and this code, level and options; `op` is returnImm or syntax. A break or a
// continue of a loop that is being compiled becomes a jump. The stack depth stays as it is.
void EmitReturnWithOptions(CompileEnv& env, Op op, int completion, int level, Kob_Obj* options);

// Turns the error in the interpreter into code that raises it, and resets the result.
void EmitCompileErrorAsSyntax(CompileEnv& env);

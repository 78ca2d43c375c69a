// The contract of a compile procedure: what a command carries so that its calls become inline code.
#pragma once

class CommandWords;
struct CompileEnv;

enum class Compiled {
    Inline,    // code was emitted that leaves exactly one more value on the stack
    Declined,  // the command is to be invoked at run time; the caller undoes whatever was emitted
};

using CompileProc = Compiled(CompileEnv& env, CommandWords words);

// The two that the interpreter itself hands out. Ensembles: a subcommand whose implementation is known is invoked
// directly. A procedure whose body does nothing: the words are substituted, and the result is empty.
CompileProc KobCompileEnsemble;
CompileProc KobCompileNoOpCmd;

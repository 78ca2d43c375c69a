// The contract of a compile procedure: what a command carries so that its calls become inline code.
#pragma once

class CommandWords;
struct CompileEnv;

enum class Compiled {
    Inline,    // code was emitted that leaves exactly one more value on the stack
    Declined,  // the command is to be invoked at run time; the caller undoes whatever was emitted
};

using CompileProc = Compiled(CompileEnv& env, CommandWords words);

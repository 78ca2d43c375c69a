// The assembler: a script of instructions to bytecode that is as safe to run as the compiler's.
//
// The text is first read into basic blocks. A walk over the flow graph then finds the catch that is active and the
// stack depth in each block, and proves them the same on every path. Only then is code emitted.
#pragma once

#include <vector>

#include "compile/kobCompileEnv.h"

// The code of an assembly text, which the value keeps under the "assemblecode" type; null after an error.
ByteCode* CompileAssembleObj(Kob_Interp* interp, Kob_Obj* text);

// Adds the line of the assembly text to the error information.
void NoteAssemblyError(Kob_Interp* interp, std::string_view commandWord);

inline constexpr int kNoBlock = -1;

struct AssemblyStep {
    Op op;
    int32_t first = 0;
    int32_t second = 0;

    // A script or an expression to compile in place of the evalStk or exprStk in `op`, which then takes no operand.
    std::optional<std::string_view> inlineText;
    SourcePlace place;
};

// Where the last instruction of a block may go: a jump's target, a catch's handler, or an entry of a jump table.
struct Branch {
    ObjRef label;
    ObjRef key;  // in a jump table
    int block = kNoBlock;
};

struct BasicBlock {
    int startLine = 1;
    std::vector<AssemblyStep> steps;
    std::vector<Branch> branches;

    // What the walk finds.
    bool reachable = false;
    int enclosingCatch = kNoBlock;  // the block that ends in its beginCatch
    int catchNesting = 0;
    bool caught = false;  // an exception may have been caught and not yet disposed of
    std::optional<int64_t> stackDepth;

    bool EndsIn(Op op) const { return !steps.empty() && steps.back().op == op; }
};

struct Assembly {
    std::vector<BasicBlock> blocks;  // the last is where the code ends
    HashTable<std::string_view, int> labels;
    int64_t finalDepth = 1;
};

// Each leaves an error in the interpreter when it fails. Reading enters literals and locals in the environment.
int ReadAssembly(CompileEnv& env, std::string_view text, Assembly& assembly);
int CheckAssembly(Kob_Interp* interp, Assembly& assembly);

// Fails for an instruction that could raise an exception while the block may be holding one.
int CheckMayAppear(Kob_Interp* interp, const Assembly& assembly, const BasicBlock& block, Op op);

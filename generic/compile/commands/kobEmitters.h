// What the compile procedures share, and the one header that each of them needs: operands that name variables,
// constant indices, and sequences that recur.
#pragma once

#include <optional>
#include <string_view>

#include "compile/commands/kobCompileCommands.h"
#include "compile/kobCompile.h"
#include "values/kobListObj.h"

// How an instruction finds a variable. The name is on the stack unless there is a local, and above it the element
// unless the variable is a scalar.
struct VariableOperand {
    int local = kNoLocal;
    bool scalar = true;

    bool IsLocal() const { return local != kNoLocal; }
    int NumPushed() const { return !IsLocal() + !scalar; }
};

enum VariableOperandFlags {
    kShortLocalOnly = 1,  // the instruction has one byte for the local: beyond that, the variable goes by name
    kNoElement = 2,       // an element is never pushed, for the caller declines unless the variable is a scalar
};

// Pushes what is needed to find the variable that a word names.
VariableOperand EmitVariableNameOperand(CompileEnv& env, const Word& word, int flags = 0);

// The four instructions that do one thing to a variable.
struct VariableOps {
    Op scalarByName, scalarLocal, elementByName, elementLocal;

    Op For(VariableOperand variable) const {
        if (variable.scalar) return variable.IsLocal() ? scalarLocal : scalarByName;
        return variable.IsLocal() ? elementLocal : elementByName;
    }
};

inline constexpr VariableOps kLoadOps{Op::LoadStk, Op::LoadScalar1, Op::LoadArrayStk, Op::LoadArray1};
inline constexpr VariableOps kStoreOps{Op::StoreStk, Op::StoreScalar1, Op::StoreArrayStk, Op::StoreArray1};

// Emits the instruction that suits the variable, with the local, if there is one, as its only operand.
void EmitVariableOp(CompileEnv& env, const VariableOps& ops, VariableOperand variable);

// The local that a simple word, or a name, stands for; kNoLocal for elements, qualified names and where there is none.
int SimpleLocalIndexOfWord(CompileEnv& env, const Word& word);
int SimpleLocalIndexOfName(CompileEnv& env, std::string_view name);

// The local that `global` and `variable` bind: the one named by the tail of the word, if that is known.
int TailLocalIndexOfWord(CompileEnv& env, const Word& word);

// The index4 operand for a constant index, with `before` and `after` standing for indices outside any list.
std::optional<int> ConstantIndexOfWord(const Word& word, int before, int after);

// The same for the ends of a range; KOB_INDEX_NONE says that the range is empty.
std::optional<int> ConstantFirstIndex(const Word& word);
std::optional<int> ConstantLastIndex(const Word& word);

// The value of a simple word that is an integer within the bounds.
std::optional<int> ConstantIntOfWord(const Word& word, int least, int most);

// The elements of a constant word that is a list.
std::optional<ListView> ConstantListOfWord(const Word& word);

// Whether the value of a word, whatever its substitutions give, cannot begin with "-" and so be read as an option.
bool CannotBeOption(const Word& word);

// The truth of a simple word that is a boolean constant.
std::optional<bool> ConstantTruthOfWord(const Word& word);

// Pushes the arguments, words 1 and up, and emits an instruction.
Compiled EmitOnArguments(CompileEnv& env, CommandWords words, Op op, int32_t first = 0, int32_t second = 0);

// The same when there are exactly `arity` arguments; declines otherwise.
inline Compiled EmitIfArity(CompileEnv& env, CommandWords words, int arity, Op op, int32_t operand = 0) {
    return words.size() == 1 + arity ? EmitOnArguments(env, words, op, operand) : Compiled::Declined;
}

// Unsets a temporary, so that it keeps no value shared. Take pushes the value first.
void ClearTemporary(CompileEnv& env, int local);
void TakeTemporary(CompileEnv& env, int local);

// Begins the handler of a range that only cleans up: the exception waits on the stack for a returnStk.
void HoldException(CompileEnv& env, Range range);

// What a loop does with the results of its body.
enum class BodyResults { Dropped, Collected };

// The value of a command that has no result.
inline Compiled EmptyResult(CompileEnv& env) {
    env.Push("");
    return Compiled::Inline;
}

// Raises an error with this message and these return options; counts as leaving one value.
void EmitError(CompileEnv& env, std::string_view message, std::string_view options);

// Loops over the lists on top of the stack, one for each variable list of the ForeachInfo `aux`, and consumes them.
// The code that `body` emits leaves the stack as it finds it. It returns its loop range, or std::nullopt.
template <typename Body>
void EmitListLoop(CompileEnv& env, int aux, Body body) {
    auto& info = *static_cast<ForeachInfo*>(env.auxData[aux].clientData);
    env.Emit(Op::ForeachStart, aux);
    int32_t start = env.Here();
    std::optional<Range> loop = body();
    info.loopCtTemp = start - env.Here();
    env.Emit(Op::ForeachStep);
    if (loop) env.FinishLoop(*loop);
    env.Emit(Op::ForeachEnd);
    env.AdjustDepth(-SizeOf(info.varLists) - 2);
}

// How a regular expression that is known while compiling is matched. PushRegexp pushes the pattern, as a glob pattern
// or a plain string where one does the same; `test` and `operand` are the instruction to emit once the subject is
// pushed above it.
struct PatternTest {
    Op test;
    int32_t operand;
};
PatternTest PushRegexp(CompileEnv& env, std::string_view pattern, bool nocase);

// The test for a regular expression that is only known at run time.
PatternTest RegexpTest(bool nocase);

// Compiling the commands that read, change, test and link variables and arrays. A simple name in a procedure is a
// compiled local; any other is named on the stack.
#include "compile/commands/kobEmitters.h"
#include "values/kobListObj.h"
#include "values/kobNumberObj.h"

namespace {

constexpr VariableOps kAppendOps{Op::AppendStk, Op::AppendScalar1, Op::AppendArrayStk, Op::AppendArray1};
constexpr VariableOps kLappendOps{Op::LappendStk, Op::LappendScalar1, Op::LappendArrayStk, Op::LappendArray1};
constexpr VariableOps kLappendListOps{Op::LappendListStk, Op::LappendList, Op::LappendListArrayStk,
                                      Op::LappendListArray};
constexpr VariableOps kExistOps{Op::ExistStk, Op::ExistScalar, Op::ExistArrayStk, Op::ExistArray};
constexpr VariableOps kIncrOps{Op::IncrStk, Op::IncrScalar1, Op::IncrArrayStk, Op::IncrArray1};
constexpr VariableOps kIncrImmOps{Op::IncrStkImm, Op::IncrScalar1Imm, Op::IncrArrayStkImm, Op::IncrArray1Imm};
constexpr VariableOps kUnsetOps{Op::UnsetStk, Op::UnsetScalar, Op::UnsetArrayStk, Op::UnsetArray};

// For operations that only whole variables have.
constexpr VariableOps kConstOps{Op::ConstStk, Op::ConstImm};
constexpr VariableOps kArrayExistsOps{Op::ArrayExistsStk, Op::ArrayExistsImm};
constexpr VariableOps kArrayMakeOps{Op::ArrayMakeStk, Op::ArrayMakeImm};

// Word 1 names the variable, and any further words are the operands of the instruction.
Compiled EmitOnVariable(CompileEnv& env, CommandWords words, const VariableOps& ops) {
    VariableOperand variable = EmitVariableNameOperand(env, words[1]);
    PushWords(env, words.From(2));
    EmitVariableOp(env, ops, variable);
    return Compiled::Inline;
}

struct UnsetOptions {
    int count = 0;
    bool complain = true;
};

// The options, when they can be told from the names while compiling.
std::optional<UnsetOptions> ReadUnsetOptions(CommandWords words) {
    UnsetOptions options;
    bool nameSeen = false;
    for (int i = 1; i < words.size(); i++) {
        ObjRef value = words[i].Value();
        if (!value) {
            if (nameSeen || (options.count == 0 && !CannotBeOption(words[i]))) return std::nullopt;
        } else if (i == 1 && Str(value) == "-nocomplain") {
            options = {1, false};
        } else if (i == (options.complain ? 1 : 2) && Str(value) == "--") {
            options.count++;
        } else {
            nameSeen = true;
        }
    }
    return options;
}

void EmitUnset(CompileEnv& env, VariableOperand variable, bool complain) {
    env.Emit(kUnsetOps.For(variable), complain, variable.local);
}

bool LooksLikeLevel(std::string_view text) {
    return GetWide(nullptr, ObjRef(NewString(text.substr(text.starts_with('#'))))).has_value();
}

// Links a local to another variable for each pair of words. The level or namespace is on the stack, and is dropped.
Compiled CompileLinks(CompileEnv& env, CommandWords pairs, Op link) {
    for (int i = 0; i < pairs.size(); i += 2) {
        PushWord(env, pairs[i]);
        int local = SimpleLocalIndexOfWord(env, pairs[i + 1]);
        if (local == kNoLocal) return Compiled::Declined;
        env.Emit(link, local);
    }
    env.Emit(Op::Pop);
    return EmptyResult(env);
}

// Links the local that the tail of a word names to the variable that the whole word names, and answers the local.
int LinkTail(CompileEnv& env, const Word& word, Op link) {
    int local = TailLocalIndexOfWord(env, word);
    if (local == kNoLocal) return local;
    PushWord(env, word);
    env.Emit(link, local);
    return local;
}

// Emits `action` to run unless `skip`, a conditional jump on whether the variable is an array, is taken. Either way a
// name on the stack is used up.
template <typename Action>
void EmitIfArray(CompileEnv& env, VariableOperand array, Op skip, Action action) {
    Label skipped = env.NewLabel();
    if (!array.IsLocal()) env.Emit(Op::Dup);
    EmitVariableOp(env, kArrayExistsOps, array);
    env.Jump(skip, skipped);
    action();
    if (array.IsLocal()) return env.Bind(skipped);

    Label end = env.NewLabel();
    env.Jump(Op::Jump1, end);
    env.Bind(skipped);
    env.Emit(Op::Pop);
    env.Bind(end);
}

void EnsureArray(CompileEnv& env, VariableOperand array) {
    EmitIfArray(env, array, Op::JumpTrue1, [&] { EmitVariableOp(env, kArrayMakeOps, array); });
}

// Makes a local stand for the array whose name is on the stack. No script can spell that local's name as a local.
int LinkArray(CompileEnv& env, const Word& name) {
    int local = KobFindCompiledLocal(env, TextOf(*name.token), IfMissing::Create);
    env.Push("0");
    env.Emit(Op::Reverse, 2);
    env.Emit(Op::Upvar, local);
    env.Emit(Op::Pop);
    return local;
}

void RequireEvenLength(CompileEnv& env) {
    Label even = env.NewLabel();
    env.Emit({Op::Dup, Op::ListLength});
    env.Push("1");
    env.Emit(Op::Bitand);
    env.Jump(Op::JumpFalse1, even);
    EmitError(env, "list must have an even number of elements", "-errorcode {KOB ARGUMENT FORMAT}");
    env.Bind(even);
}

void CompileArrayFill(CompileEnv& env, int array, const Word& data, bool knownEven) {
    int key = env.NewTemporary();
    int value = env.NewTemporary();
    int aux = env.AddAux(std::make_unique<ForeachInfo>(ForeachInfo{.varLists = {{key, value}}}));
    EnsureArray(env, {array});
    PushWord(env, data);
    if (!knownEven) RequireEvenLength(env);
    EmitListLoop(env, aux, [&] {
        env.Load(key);
        env.Load(value);
        env.EmitSized(Op::StoreArray1, array);
        env.Emit(Op::Pop);
        return std::nullopt;
    });
}

}  // namespace

Compiled KobCompileSetCmd(CompileEnv& env, CommandWords words) {
    if (words.size() != 2 && words.size() != 3) return Compiled::Declined;
    return EmitOnVariable(env, words, words.size() == 3 ? kStoreOps : kLoadOps);
}

Compiled KobCompileUnsetCmd(CompileEnv& env, CommandWords words) {
    auto options = ReadUnsetOptions(words);
    if (!options) return Compiled::Declined;
    for (const Word& word : words.From(1 + options->count)) {
        EmitUnset(env, EmitVariableNameOperand(env, word), options->complain);
    }
    return EmptyResult(env);
}

Compiled KobCompileAppendCmd(CompileEnv& env, CommandWords words) {
    if (words.size() < 3) return KobCompileSetCmd(env, words);
    if (words.size() == 3) return EmitOnVariable(env, words, kAppendOps);

    int local = SimpleLocalIndexOfWord(env, words[1]);
    if (local == kNoLocal) return Compiled::Declined;
    PushWords(env, words.From(2));
    env.Emit(Op::Reverse, words.size() - 2);
    for (int i = 2; i < words.size(); i++) {
        if (i > 2) env.Emit(Op::Pop);
        env.EmitSized(Op::AppendScalar1, local);
    }
    return Compiled::Inline;
}

Compiled KobCompileLappendCmd(CompileEnv& env, CommandWords words) {
    if (words.size() < 3) return Compiled::Declined;
    if (words.size() == 3 && env.InProcedure()) return EmitOnVariable(env, words, kLappendOps);

    VariableOperand variable = EmitVariableNameOperand(env, words[1]);
    PushWords(env, words.From(2));
    env.Emit(Op::List, words.size() - 2);
    EmitVariableOp(env, kLappendListOps, variable);
    return Compiled::Inline;
}

Compiled KobCompileIncrCmd(CompileEnv& env, CommandWords words) {
    if (words.size() != 2 && words.size() != 3) return Compiled::Declined;
    VariableOperand variable = EmitVariableNameOperand(env, words[1], kShortLocalOnly);
    std::optional<int> amount = words.size() == 2 ? 1 : ConstantIntOfWord(words[2], -INT8_MAX, INT8_MAX);
    if (!amount) {
        PushWord(env, words[2]);
        EmitVariableOp(env, kIncrOps, variable);
    } else if (variable.IsLocal()) {
        env.Emit(kIncrImmOps.For(variable), variable.local, *amount);
    } else {
        env.Emit(kIncrImmOps.For(variable), *amount);
    }
    return Compiled::Inline;
}

Compiled KobCompileConstCmd(CompileEnv& env, CommandWords words) {
    if (words.size() != 3) return Compiled::Declined;
    VariableOperand variable = EmitVariableNameOperand(env, words[1], kNoElement);
    if (!variable.scalar) return Compiled::Declined;
    PushWord(env, words[2]);
    EmitVariableOp(env, kConstOps, variable);
    return EmptyResult(env);
}

Compiled KobCompileInfoExistsCmd(CompileEnv& env, CommandWords words) {
    return words.size() == 2 ? EmitOnVariable(env, words, kExistOps) : Compiled::Declined;
}

Compiled KobCompileGlobalCmd(CompileEnv& env, CommandWords words) {
    if (words.size() < 2 || !env.InProcedure()) return Compiled::Declined;
    env.Push("::");
    for (const Word& word : words.From(1)) {
        if (LinkTail(env, word, Op::Nsupvar) == kNoLocal) return Compiled::Declined;
    }
    env.Emit(Op::Pop);
    return EmptyResult(env);
}

Compiled KobCompileVariableCmd(CompileEnv& env, CommandWords words) {
    if (words.size() < 2 || !env.InProcedure()) return Compiled::Declined;
    for (int i = 1; i < words.size(); i += 2) {
        int local = LinkTail(env, words[i], Op::Variable);
        if (local == kNoLocal) return Compiled::Declined;
        if (i + 1 == words.size()) break;
        PushWord(env, words[i + 1]);
        env.PopInto(local);
    }
    return EmptyResult(env);
}

Compiled KobCompileUpvarCmd(CompileEnv& env, CommandWords words) {
    if (words.size() < 3 || !env.InProcedure() || !words[1].IsConstant()) return Compiled::Declined;
    ObjRef first = words[1].Value();
    bool hasLevel = LooksLikeLevel(Str(first));
    CommandWords pairs = words.From(hasLevel ? 2 : 1);
    if (pairs.size() % 2) return Compiled::Declined;
    env.Push(hasLevel ? Str(first) : "1");
    return CompileLinks(env, pairs, Op::Upvar);
}

Compiled KobCompileNamespaceUpvarCmd(CompileEnv& env, CommandWords words) {
    if (words.size() < 4 || words.size() % 2 || !env.InProcedure()) return Compiled::Declined;
    PushWord(env, words[1]);
    return CompileLinks(env, words.From(2), Op::Nsupvar);
}

Compiled KobCompileArrayExistsCmd(CompileEnv& env, CommandWords words) {
    if (words.size() != 2) return Compiled::Declined;
    VariableOperand array = EmitVariableNameOperand(env, words[1], kNoElement);
    if (!array.scalar) return Compiled::Declined;
    EmitVariableOp(env, kArrayExistsOps, array);
    return Compiled::Inline;
}

Compiled KobCompileArraySetCmd(CompileEnv& env, CommandWords words) {
    if (words.size() != 3) return Compiled::Declined;
    ObjRef data = words[2].Value();
    std::optional<Kob_Size> length = data ? ListLength(nullptr, data) : std::nullopt;
    if (length.value_or(0) % 2 || !words[1].IsSimple() || (length != 0 && !env.InProcedure())) {
        return KobCompileAsInvocation(env, words);
    }
    VariableOperand array = EmitVariableNameOperand(env, words[1], kNoElement);
    if (!array.scalar) return Compiled::Declined;

    if (length == 0) {
        EnsureArray(env, array);
    } else {
        CompileArrayFill(env, array.IsLocal() ? array.local : LinkArray(env, words[1]), words[2], length.has_value());
    }
    return EmptyResult(env);
}

Compiled KobCompileArrayUnsetCmd(CompileEnv& env, CommandWords words) {
    if (words.size() != 2) return KobCompileBasic2ArgCmd(env, words);
    VariableOperand array = EmitVariableNameOperand(env, words[1], kNoElement);
    if (!array.scalar) return Compiled::Declined;
    EmitIfArray(env, array, Op::JumpFalse1, [&] { EmitUnset(env, array, true); });
    return EmptyResult(env);
}

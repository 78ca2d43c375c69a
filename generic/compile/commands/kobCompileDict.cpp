// Compiling the subcommands of `dict` that read, build and change dictionaries. The instructions change a dictionary
// in a compiled local only; one that is being built lies in a temporary.
#include "compile/commands/kobEmitters.h"
#include "values/kobDictObj.h"

namespace {

// Counts all words of the command. With the command, the variable and the key taken off, up to 97
// values can be joined.
constexpr int kMaxAppendWords = 100;

// Word 1 is the dictionary; `numOthers` words follow the keys, of which there must be one.
Compiled CompileRead(CompileEnv& env, CommandWords words, Op op, int numOthers) {
    // The 2 stands for the command and the dictionary. `dict get $d a b` has 4 words and so 2
    // keys; with a default value, 4 words leave 1 key.
    int numKeys = words.size() - 2 - numOthers;
    return numKeys > 0 ? EmitOnArguments(env, words, op, numKeys) : Compiled::Declined;
}

void PushDict(CompileEnv& env, const Word& word) {
    PushWord(env, word);
    // The check uses up a copy, so the value itself stays on the stack as the result.
    env.Emit({Op::Dup, Op::VerifyDict});
}

void PushConstantDict(CompileEnv& env, std::span<const ObjRef> pairs) {
    ObjRef dict(NewDict());
    // A repeated key keeps its last value: from `a 1 b 2 a 3`, a ends up with 3.
    for (size_t i = 0; i < pairs.size(); i += 2) DictPut(dict, pairs[i].get(), pairs[i + 1].get());
    env.Push(Str(dict));
    env.Emit({Op::Dup, Op::VerifyDict});
}

// Puts all the pairs of the dictionary on the stack into the one in `merged`.
void EmitMergeInto(CompileEnv& env, int merged, int iterator) {
    Label done = env.NewLabel();
    env.Emit(Op::DictFirst, iterator);
    // An empty dictionary skips the loop. The two values below the flag are there in either case,
    // and `done` pops them.
    env.Jump(Op::JumpTrue1, done);
    Label next = env.LabelHere();
    // The iterator leaves the key above the value, while DictSet wants the value on top.
    env.Emit(Op::Reverse, 2);
    env.Emit(Op::DictSet, 1, merged);
    env.Emit(Op::Pop);
    env.Emit(Op::DictNext, iterator);
    env.Jump(Op::JumpFalse1, next);
    env.Bind(done);
    env.Emit({Op::Pop, Op::Pop});
    // The iterator would otherwise keep hold of its dictionary after the loop.
    ClearTemporary(env, iterator);
}

void CompileMerge(CompileEnv& env, CommandWords dicts) {
    int merged = env.NewTemporary();
    int iterator = env.NewTemporary();
    // Checked and stored before the catch begins, since a failure here finds no temporary filled
    // yet.
    PushDict(env, dicts[0]);
    env.PopInto(merged);
    // A later word may fail to substitute or be no dictionary. The catch makes sure that the
    // temporaries are cleared before such an error goes on.
    Range range = env.Catching([&] {
        for (const Word& word : dicts.From(1)) {
            PushWord(env, word);
            EmitMergeInto(env, merged, iterator);
        }
    });
    Label end = env.NewLabel();
    env.Emit(Op::EndCatch);
    TakeTemporary(env, merged);
    env.Jump(Op::Jump1, end);

    // The error path: the exception is kept on the stack during the clearing, and ReturnStk then
    // raises it again.
    HoldException(env, range);
    ClearTemporary(env, merged);
    ClearTemporary(env, iterator);
    env.Emit(Op::ReturnStk);
    env.Bind(end);
}

}  // namespace

Compiled KobCompileDictGetCmd(CompileEnv& env, CommandWords words) { return CompileRead(env, words, Op::DictGet, 0); }

Compiled KobCompileDictGetWithDefaultCmd(CompileEnv& env, CommandWords words) {
    return CompileRead(env, words, Op::DictGetDef, 1);
}

Compiled KobCompileDictExistsCmd(CompileEnv& env, CommandWords words) {
    return CompileRead(env, words, Op::DictExists, 0);
}

Compiled KobCompileDictSetCmd(CompileEnv& env, CommandWords words) {
    int local = words.size() < 4 ? kNoLocal : SimpleLocalIndexOfWord(env, words[1]);
    if (local == kNoLocal) return Compiled::Declined;
    // Command, variable and value are not keys: `dict set d a b v` has 5 words and so 2 keys.
    return EmitOnArguments(env, words.From(1), Op::DictSet, words.size() - 3, local);
}

Compiled KobCompileDictUnsetCmd(CompileEnv& env, CommandWords words) {
    if (words.size() < 3) return Compiled::Declined;
    int local = SimpleLocalIndexOfWord(env, words[1]);
    if (local == kNoLocal) return KobCompileAsInvocation(env, words);
    // There is no value here, so one word fewer is taken off than for set: `dict unset d a b` has
    // 4 words and 2 keys.
    return EmitOnArguments(env, words.From(1), Op::DictUnset, words.size() - 2, local);
}

Compiled KobCompileDictIncrCmd(CompileEnv& env, CommandWords words) {
    if (words.size() != 3 && words.size() != 4) return Compiled::Declined;
    // The amount becomes an operand of the instruction, so it must be a constant that fits 32
    // bits. Any other amount skips the search for the local and ends in an invocation.
    std::optional<int> amount = words.size() == 3 ? 1 : ConstantIntOfWord(words[3], INT32_MIN, INT32_MAX);
    int local = amount ? SimpleLocalIndexOfWord(env, words[1]) : kNoLocal;
    if (local == kNoLocal) return KobCompileAsInvocation(env, words);
    // The slice starts at the variable, which takes the place of the command word, so only the key
    // is pushed.
    return EmitOnArguments(env, words.Slice(1, 3), Op::DictIncrImm, *amount, local);
}

Compiled KobCompileDictAppendCmd(CompileEnv& env, CommandWords words) {
    if (words.size() < 4 || words.size() > kMaxAppendWords) return Compiled::Declined;
    int local = SimpleLocalIndexOfWord(env, words[1]);
    if (local == kNoLocal) return KobCompileAsInvocation(env, words);
    PushWords(env, words.From(2));
    // Joins the values and leaves the key below them: `dict append d k a b` has 5 words and joins
    // 2.
    env.Concatenate(words.size() - 3);
    env.Emit(Op::DictAppend, local);
    return Compiled::Inline;
}

Compiled KobCompileDictLappendCmd(CompileEnv& env, CommandWords words) {
    if (words.size() != 4) return Compiled::Declined;
    int local = SimpleLocalIndexOfWord(env, words[1]);
    if (local == kNoLocal) return KobCompileAsInvocation(env, words);
    return EmitOnArguments(env, words.From(1), Op::DictLappend, local);
}

Compiled KobCompileDictCreateCmd(CompileEnv& env, CommandWords words) {
    if (words.size() % 2 == 0) return Compiled::Declined;
    if (auto pairs = words.From(1).Values()) {
        PushConstantDict(env, *pairs);
        return Compiled::Inline;
    }
    // The pairs are gathered in a temporary, which takes a procedure to hold it.
    if (!env.InProcedure()) return KobCompileAsInvocation(env, words);

    int dict = env.NewTemporary();
    env.Push("");
    env.PopInto(dict);
    for (int i = 1; i < words.size(); i += 2) {
        PushWords(env, words.Slice(i, i + 2));
        env.Emit(Op::DictSet, 1, dict);
        // DictSet also leaves the changed dictionary on the stack; it is dropped after each pair,
        // as the temporary holds it.
        env.Emit(Op::Pop);
    }
    TakeTemporary(env, dict);
    return Compiled::Inline;
}

Compiled KobCompileDictMergeCmd(CompileEnv& env, CommandWords words) {
    if (words.size() == 1) return EmptyResult(env);
    if (words.size() == 2) {
        // A single dictionary is its own merge, but must still be checked, so that a value that is
        // none raises an error.
        PushDict(env, words[1]);
    } else if (env.InProcedure()) {
        CompileMerge(env, words.From(1));
    } else {
        return KobCompileAsInvocation(env, words);
    }
    return Compiled::Inline;
}

// Compiling the subcommands of `dict` that run a body: for, map, update and with. The body lies in a catch range, so
// that the iteration is ended, or the dictionary written back, however it is left.
#include "compile/commands/kobEmitters.h"
#include "values/kobListObj.h"

namespace {

struct DictLoopLocals {
    int collected;  // kNoLocal for `dict for`
    int key;
    int value;
    int iterator;
};

std::optional<DictLoopLocals> ReadLoopLocals(CompileEnv& env, const Word& namesWord, bool collects) {
    int collected = collects ? env.NewTemporary() : kNoLocal;
    auto names = ConstantListOfWord(namesWord);
    if (!names || names->size() != 2) return std::nullopt;
    DictLoopLocals locals{collected, SimpleLocalIndexOfName(env, Str(names->front())),
                          SimpleLocalIndexOfName(env, Str(names->back())), env.NewTemporary()};
    return locals.key == kNoLocal || locals.value == kNoLocal ? std::nullopt : std::optional(locals);
}

// One round, which finds the value and the key on the stack. Answers its loop range.
Range CompileRound(CompileEnv& env, const DictLoopLocals& locals, const Word& body) {
    env.PopInto(locals.key);
    env.PopInto(locals.value);
    return env.Looping([&] {
        KobCompileCmdWord(env, body);
        if (locals.collected != kNoLocal) {
            env.Load(locals.key);
            env.Emit(Op::Over, 1);
            env.Emit(Op::DictSet, 1, locals.collected);
            env.Emit(Op::Pop);
        }
        env.Emit(Op::Pop);
    });
}

// Iterates over the dictionary on the stack, and leaves nothing.
void CompileIteration(CompileEnv& env, const DictLoopLocals& locals, const Word& body) {
    Label exhausted = env.NewLabel();
    Range guard = env.NewRange(RangeType::Catch);
    env.BeginCatch(guard);
    env.Emit(Op::DictFirst, locals.iterator);
    env.Jump(Op::JumpTrue4, exhausted);
    Label round = env.LabelHere();
    Range loop = CompileRound(env, locals, body);
    env.Close(guard);
    env.BindContinue(loop);
    env.Emit(Op::DictNext, locals.iterator);
    env.Jump(Op::JumpFalse4, round);
    env.Jump(Op::Jump1, exhausted);

    HoldException(env, guard);
    ClearTemporary(env, locals.iterator);
    if (locals.collected != kNoLocal) ClearTemporary(env, locals.collected);
    env.Emit(Op::ReturnStk);

    env.Bind(exhausted);
    env.Emit({Op::Pop, Op::Pop});
    env.FinishLoop(loop);
    env.Emit(Op::EndCatch);
    ClearTemporary(env, locals.iterator);
}

Compiled CompileDictLoop(CompileEnv& env, CommandWords words, BodyResults results) {
    bool collects = results == BodyResults::Collected;
    bool suits = words.size() == 4 && words[1].IsSimple() && words[3].IsSimple() && env.InProcedure();
    auto locals = suits ? ReadLoopLocals(env, words[1], collects) : std::nullopt;
    if (!locals) return KobCompileBasic3ArgCmd(env, words);

    if (collects) {
        env.Push("");
        env.PopInto(locals->collected);
    }
    PushWord(env, words[2]);
    CompileIteration(env, *locals, words[3]);
    if (!collects) return EmptyResult(env);
    TakeTemporary(env, locals->collected);
    return Compiled::Inline;
}

// The key list is on the stack. It stays below the body's outcome until the dictionary has been written back.
void CompileUpdateBody(CompileEnv& env, int dict, int aux, const Word& body) {
    Label end = env.NewLabel();
    env.Emit(Op::DictUpdateStart, dict, aux);
    Range range = env.Catching([&] { KobCompileCmdWord(env, body); });
    env.Emit(Op::EndCatch);
    env.Emit(Op::Reverse, 2);
    env.Emit(Op::DictUpdateEnd, dict, aux);
    env.Jump(Op::Jump1, end);

    env.BindHandler(range);
    env.Emit({Op::PushResult, Op::PushReturnOpts, Op::EndCatch});
    env.Emit(Op::Reverse, 3);
    env.Emit(Op::DictUpdateEnd, dict, aux);
    KobEmitInvoke(env, Op::ReturnStk);
    env.Bind(end);
}

void PushPath(CompileEnv& env, CommandWords keys) {
    PushWords(env, keys);
    env.Emit(Op::List, keys.size());
}

void EmitRecombine(CompileEnv& env, VariableOperand dict) {
    EmitVariableOp(env, {Op::DictRecombineStk, Op::DictRecombineImm}, dict);
}

// With nothing to run in between, the name and the path need no temporaries.
void CompileWithoutBody(CompileEnv& env, VariableOperand dict, const Word& name, CommandWords keys) {
    if (!dict.IsLocal()) PushWord(env, name);
    if (!keys.empty()) {
        PushPath(env, keys);
    } else if (dict.IsLocal()) {
        env.Push("");
    }
    if (!dict.IsLocal()) env.Emit(keys.empty() ? Op::Dup : Op::Over, 1);
    EmitVariableOp(env, kLoadOps, dict);
    if (keys.empty()) {
        env.Push("");
    } else {
        env.Emit(Op::Over, 1);
    }
    env.Emit(Op::DictExpand);
    if (keys.empty() && !dict.IsLocal()) {
        env.Push("");
        env.Emit(Op::Reverse, 2);
    }
    EmitRecombine(env, dict);
}

// What `dict with` keeps in temporaries while its body runs.
class WithScope {
public:
    WithScope(CompileEnv& env, VariableOperand dict, bool hasKeys)
        : env_(env),
          dict_(dict),
          name_(dict.IsLocal() ? kNoLocal : env.NewTemporary()),
          path_(hasKeys ? env.NewTemporary() : kNoLocal),
          opened_(env.NewTemporary()) {}

    void Open(const Word& name, CommandWords keys) {
        if (name_ != kNoLocal) {
            PushWord(env_, name);
            env_.Store(name_);
        }
        if (path_ != kNoLocal) {
            PushPath(env_, keys);
            env_.PopInto(path_);
        }
        EmitVariableOp(env_, kLoadOps, dict_);
        LoadPath();
        env_.Emit(Op::DictExpand);
        env_.PopInto(opened_);
    }

    void WriteBack() {
        if (name_ != kNoLocal) env_.Load(name_);
        LoadPath();
        env_.Load(opened_);
        EmitRecombine(env_, dict_);
    }

private:
    void LoadPath() { path_ == kNoLocal ? env_.Push("") : env_.Load(path_); }

    CompileEnv& env_;
    VariableOperand dict_;
    int name_;
    int path_;
    int opened_;  // the keys that became variables
};

void CompileWithBody(CompileEnv& env, WithScope& scope, const Word& body) {
    Label end = env.NewLabel();
    Range range = env.Catching([&] { KobCompileCmdWord(env, body); });
    env.Emit(Op::EndCatch);
    scope.WriteBack();
    env.Jump(Op::Jump1, end);

    HoldException(env, range);
    scope.WriteBack();
    KobEmitInvoke(env, Op::ReturnStk);
    env.Bind(end);
}

}  // namespace

Compiled KobCompileDictForCmd(CompileEnv& env, CommandWords words) {
    return CompileDictLoop(env, words, BodyResults::Dropped);
}

Compiled KobCompileDictMapCmd(CompileEnv& env, CommandWords words) {
    return CompileDictLoop(env, words, BodyResults::Collected);
}

Compiled KobCompileDictUpdateCmd(CompileEnv& env, CommandWords words) {
    if (words.size() < 5 || words.size() % 2 == 0) return Compiled::Declined;
    int dict = SimpleLocalIndexOfWord(env, words[1]);
    if (dict == kNoLocal) return KobCompileAsInvocation(env, words);
    auto info = std::make_unique<DictUpdateInfo>();
    for (int i = 3; i < words.size(); i += 2) {
        info->varIndices.push_back(SimpleLocalIndexOfWord(env, words[i]));
        if (info->varIndices.back() == kNoLocal) return KobCompileAsInvocation(env, words);
    }
    if (!words.back().IsSimple()) return KobCompileAsInvocation(env, words);

    int numKeys = SizeOf(info->varIndices);
    int aux = env.AddAux(std::move(info));
    for (int i = 1; i <= numKeys; i++) PushWord(env, words[2 * i]);
    env.Emit(Op::List, numKeys);
    CompileUpdateBody(env, dict, aux, words.back());
    return Compiled::Inline;
}

Compiled KobCompileDictWithCmd(CompileEnv& env, CommandWords words) {
    if (words.size() < 3) return Compiled::Declined;
    const Word& body = words.back();
    if (!body.IsSimple()) return KobCompileAsInvocation(env, words);
    bool isEmpty = body.Text().find_first_not_of(" \t\n\r") == std::string_view::npos;
    if (!isEmpty && !env.InProcedure()) return KobCompileAsInvocation(env, words);

    VariableOperand dict{SimpleLocalIndexOfWord(env, words[1])};
    CommandWords keys = words.Slice(2, words.size() - 1);
    if (isEmpty) {
        CompileWithoutBody(env, dict, words[1], keys);
        return EmptyResult(env);
    }
    WithScope scope(env, dict, !keys.empty());
    scope.Open(words[1], keys);
    CompileWithBody(env, scope, body);
    return Compiled::Inline;
}

// Compiling the list commands. Constant lists are built, and constant indices encoded, while compiling.
#include "compile/commands/kobEmitters.h"
#include "compile/kobOperandCodes.h"
#include "values/kobIndex.h"
#include "values/kobListObj.h"

namespace {

// Each run of plain words becomes a list, and those and the expanded words are joined.
void CompileListOfWords(CompileEnv& env, CommandWords elements) {
    for (int i = 0; i < elements.size();) {
        int start = i;
        while (i < elements.size() && !elements[i].IsExpanded()) PushWord(env, elements[i++]);
        if (i > start) {
            env.Emit(Op::List, i - start);
        } else {
            PushWord(env, elements[i++]);
        }
        if (start > 0) env.Emit(Op::ListConcat);
    }
    // Nothing has yet seen to it that a lone expanded word is a list.
    if (elements.size() == 1 && elements[0].IsExpanded()) env.Emit(Op::ListRangeImm, KOB_INDEX_START, KOB_INDEX_END);
}

}  // namespace

Compiled KobCompileListCmd(CompileEnv& env, CommandWords words) {
    if (words.size() == 1) return EmptyResult(env);
    if (auto values = words.From(1).Values()) {
        env.PushValue(NewList(Borrow(*values)));
    } else {
        CompileListOfWords(env, words.From(1));
    }
    return Compiled::Inline;
}

Compiled KobCompileConcatCmd(CompileEnv& env, CommandWords words) {
    auto values = words.From(1).Values();
    if (!values) return EmitOnArguments(env, words, Op::ConcatStk, words.size() - 1);
    env.Push(Str(ObjRef(Kob_ConcatObj(values->size(), Borrow(*values).data()))));
    return Compiled::Inline;
}

Compiled KobCompileLlengthCmd(CompileEnv& env, CommandWords words) {
    return EmitIfArity(env, words, 1, Op::ListLength);
}

Compiled KobCompileLindexCmd(CompileEnv& env, CommandWords words) {
    if (words.size() < 2) return Compiled::Declined;
    if (words.size() != 3) return EmitOnArguments(env, words, Op::LindexMulti, words.size() - 1);
    auto index = ConstantIndexOfWord(words[2], KOB_INDEX_NONE, KOB_INDEX_NONE);
    if (!index) return EmitOnArguments(env, words, Op::ListIndex);
    return EmitOnArguments(env, words.Slice(0, 2), Op::ListIndexImm, *index);
}

Compiled KobCompileLrangeCmd(CompileEnv& env, CommandWords words) {
    if (words.size() != 4) return Compiled::Declined;
    auto first = ConstantFirstIndex(words[2]);
    auto last = ConstantLastIndex(words[3]);
    if (!first || !last || *first == KOB_INDEX_NONE) return Compiled::Declined;
    return EmitOnArguments(env, words.Slice(0, 2), Op::ListRangeImm, *first, *last);
}

Compiled KobCompileLinsertCmd(CompileEnv& env, CommandWords words) {
    if (words.size() < 3) return Compiled::Declined;
    return EmitOnArguments(env, words, Op::Lreplace4, words.size() - 1, kLreplaceSingleIndex);
}

Compiled KobCompileLreplaceCmd(CompileEnv& env, CommandWords words) {
    if (words.size() < 4) return Compiled::Declined;
    return EmitOnArguments(env, words, Op::Lreplace4, words.size() - 1, kLreplaceEndIsLast);
}

Compiled KobCompileLsetCmd(CompileEnv& env, CommandWords words) {
    if (words.size() < 3) return Compiled::Declined;
    VariableOperand variable = EmitVariableNameOperand(env, words[1]);
    CommandWords operands = words.From(2);
    PushWords(env, operands);

    // The name and element are needed twice: copies for the load, and then themselves for the store.
    for (int i = 0; i < variable.NumPushed(); i++) env.Emit(Op::Over, operands.size() + variable.NumPushed() - 1);
    EmitVariableOp(env, kLoadOps, variable);
    env.Emit(operands.size() == 2 ? Op::LsetList : Op::LsetFlat, operands.size() + 1);
    EmitVariableOp(env, kStoreOps, variable);
    return Compiled::Inline;
}

Compiled KobCompileLassignCmd(CompileEnv& env, CommandWords words) {
    if (words.size() < 3) return Compiled::Declined;
    PushWord(env, words[1]);
    CommandWords names = words.From(2);
    for (int i = 0; i < names.size(); i++) {
        VariableOperand variable = EmitVariableNameOperand(env, names[i]);
        env.Emit(variable.NumPushed() ? Op::Over : Op::Dup, variable.NumPushed());
        env.Emit(Op::ListIndexImm, i);
        EmitVariableOp(env, kStoreOps, variable);
        env.Emit(Op::Pop);
    }
    env.Emit(Op::ListRangeImm, names.size(), KOB_INDEX_END);
    return Compiled::Inline;
}

// Compiling the commands of ::kob::mathop into the instructions of the operators that they stand for.
#include "compile/commands/kobEmitters.h"

namespace {

// Pushes the operands and, when they are too few to apply the operator, its identity. Answers how many values that is.
int PushOperands(CompileEnv& env, CommandWords words, std::string_view identity) {
    int count = words.size() - 1;
    PushWords(env, words.From(1));
    if (count >= 2) return count;
    env.Push(identity);
    return count + 1;
}

Compiled EmitTimes(CompileEnv& env, Op op, int times) {
    while (times-- > 0) env.Emit(op);
    return Compiled::Inline;
}

// The operands are reversed so that they combine from the left, which decides how doubles are rounded.
Compiled CompileAssociative(CompileEnv& env, CommandWords words, Op op, std::string_view identity) {
    int count = PushOperands(env, words, identity);
    if (count > 2) env.Emit(Op::Reverse, count);
    return EmitTimes(env, op, count - 1);
}

Compiled CompileLeftToRight(CompileEnv& env, CommandWords words, Op op) {
    int count = words.size() - 1;
    if (count <= 2) return EmitIfArity(env, words, 2, op);
    EmitOnArguments(env, words, Op::Reverse, count);
    while (--count > 0) {
        env.Emit(Op::Reverse, 2);
        env.Emit(op);
    }
    return Compiled::Inline;
}

// Each inner operand is evaluated once and compared twice, by way of a temporary.
Compiled CompileChain(CompileEnv& env, CommandWords operands, Op op) {
    if (!env.InProcedure()) return Compiled::Declined;
    int previous = env.NewTemporary();
    PushWord(env, operands[0]);
    for (int i = 1; i < operands.size(); i++) {
        if (i > 1) env.Load(previous);
        PushWord(env, operands[i]);
        if (i + 1 < operands.size()) env.Store(previous);
        env.Emit(op);
    }
    EmitTimes(env, Op::Bitand, operands.size() - 2);
    ClearTemporary(env, previous);
    return Compiled::Inline;
}

Compiled CompileComparison(CompileEnv& env, CommandWords words, Op op) {
    if (words.size() > 3) return CompileChain(env, words.From(1), op);
    if (words.size() == 3) return EmitOnArguments(env, words, op);
    if (words.size() == 2) EmitOnArguments(env, words, Op::Pop);
    env.Push("1");
    return Compiled::Inline;
}

}  // namespace

Compiled KobCompileInvertOpCmd(CompileEnv& env, CommandWords words) { return EmitIfArity(env, words, 1, Op::Bitnot); }

Compiled KobCompileNotOpCmd(CompileEnv& env, CommandWords words) { return EmitIfArity(env, words, 1, Op::Not); }

Compiled KobCompileLshiftOpCmd(CompileEnv& env, CommandWords words) { return EmitIfArity(env, words, 2, Op::Lshift); }

Compiled KobCompileRshiftOpCmd(CompileEnv& env, CommandWords words) { return EmitIfArity(env, words, 2, Op::Rshift); }

Compiled KobCompileModOpCmd(CompileEnv& env, CommandWords words) { return EmitIfArity(env, words, 2, Op::Mod); }

Compiled KobCompileNeqOpCmd(CompileEnv& env, CommandWords words) { return EmitIfArity(env, words, 2, Op::Neq); }

Compiled KobCompileStrNeqOpCmd(CompileEnv& env, CommandWords words) { return EmitIfArity(env, words, 2, Op::Strneq); }

Compiled KobCompileInOpCmd(CompileEnv& env, CommandWords words) { return EmitIfArity(env, words, 2, Op::ListIn); }

Compiled KobCompileNiOpCmd(CompileEnv& env, CommandWords words) { return EmitIfArity(env, words, 2, Op::ListNotIn); }

Compiled KobCompileAddOpCmd(CompileEnv& env, CommandWords words) {
    return CompileAssociative(env, words, Op::Add, "0");
}

Compiled KobCompileMulOpCmd(CompileEnv& env, CommandWords words) {
    return CompileAssociative(env, words, Op::Mult, "1");
}

Compiled KobCompileAndOpCmd(CompileEnv& env, CommandWords words) {
    return CompileAssociative(env, words, Op::Bitand, "-1");
}

Compiled KobCompileOrOpCmd(CompileEnv& env, CommandWords words) {
    return CompileAssociative(env, words, Op::Bitor, "0");
}

Compiled KobCompileXorOpCmd(CompileEnv& env, CommandWords words) {
    return CompileAssociative(env, words, Op::Bitxor, "0");
}

Compiled KobCompileLessOpCmd(CompileEnv& env, CommandWords words) { return CompileComparison(env, words, Op::Lt); }

Compiled KobCompileLeqOpCmd(CompileEnv& env, CommandWords words) { return CompileComparison(env, words, Op::Le); }

Compiled KobCompileGreaterOpCmd(CompileEnv& env, CommandWords words) { return CompileComparison(env, words, Op::Gt); }

Compiled KobCompileGeqOpCmd(CompileEnv& env, CommandWords words) { return CompileComparison(env, words, Op::Ge); }

Compiled KobCompileEqOpCmd(CompileEnv& env, CommandWords words) { return CompileComparison(env, words, Op::Eq); }

Compiled KobCompileStrEqOpCmd(CompileEnv& env, CommandWords words) { return CompileComparison(env, words, Op::Streq); }

Compiled KobCompileStrLtOpCmd(CompileEnv& env, CommandWords words) { return CompileComparison(env, words, Op::Strlt); }

Compiled KobCompileStrLeOpCmd(CompileEnv& env, CommandWords words) { return CompileComparison(env, words, Op::Strle); }

Compiled KobCompileStrGtOpCmd(CompileEnv& env, CommandWords words) { return CompileComparison(env, words, Op::Strgt); }

Compiled KobCompileStrGeOpCmd(CompileEnv& env, CommandWords words) { return CompileComparison(env, words, Op::Strge); }

Compiled KobCompilePowOpCmd(CompileEnv& env, CommandWords words) {
    return EmitTimes(env, Op::Expon, PushOperands(env, words, "1") - 1);
}

Compiled KobCompileMinusOpCmd(CompileEnv& env, CommandWords words) {
    return words.size() == 2 ? EmitOnArguments(env, words, Op::Uminus) : CompileLeftToRight(env, words, Op::Sub);
}

Compiled KobCompileDivideOpCmd(CompileEnv& env, CommandWords words) {
    if (words.size() != 2) return CompileLeftToRight(env, words, Op::Div);
    env.Push("1.0");
    return EmitOnArguments(env, words, Op::Div);
}

// Compiling conditionals and loops, and the commands that leave a loop, a procedure or a coroutine.
#include <algorithm>

#include "compile/commands/kobEmitters.h"
#include "values/kobListObj.h"

namespace {

// The jump past a body of `if` is widened early, for the jump at the end of that body may yet grow.
constexpr int kIfJumpReach = 120;

struct IfClause {
    const Word* condition;  // null for the else part
    const Word* body;
};

std::optional<SmallVector<IfClause>> ReadIfClauses(CommandWords words) {
    SmallVector<IfClause> clauses;
    int i = 0;
    // `i` stands on the `if` or `elseif` word of the clause being read; the first one is accepted
    // without looking at its name.
    while (i == 0 || (i < words.size() && words[i].Is("elseif"))) {
        // The body is two words on, or three if "then" comes between: for `if c then b` it is word
        // 3.
        int body = i + 2 + (i + 2 < words.size() && words[i + 2].Is("then"));
        if (body >= words.size()) return std::nullopt;
        clauses.push_back({&words[i + 1], &words[body]});
        i = body + 1;
    }
    if (i == words.size()) return clauses;
    // Whatever is left must be one body, with or without "else" before it. `if a b c` has i = 3
    // and 4 words, and `if a b else c` has i = 3 and 5 words; `if a b else` fails, as nothing
    // follows.
    if (i + words[i].Is("else") != words.size() - 1) return std::nullopt;
    clauses.push_back({nullptr, &words.back()});
    return clauses;
}

// Answers whether the clause is always taken, so that nothing after it can run.
bool CompileIfClause(CompileEnv& env, const IfClause& clause, Label end) {
    std::optional<bool> truth = clause.condition ? ConstantTruthOfWord(*clause.condition) : true;
    if (truth) {
        // A constant false condition emits nothing, neither test nor body.
        if (*truth) KobCompileCmdWord(env, *clause.body);
        return *truth;
    }
    Label otherwise = env.NewLabel();
    Kob_ResetResult(env.interp);
    CompileExprWord(env, *clause.condition);
    env.Jump(Op::JumpFalse1, otherwise);
    KobCompileCmdWord(env, *clause.body);
    // All bodies jump to the one `end`, which KobCompileIfCmd binds after the last clause.
    env.Jump(Op::Jump1, end);
    env.Bind(otherwise, kIfJumpReach);
    return false;
}

bool AreSimple(CommandWords words) {
    return std::all_of(words.begin(), words.end(), [](const Word& word) { return word.IsSimple(); });
}

Range CompileLoopBody(CompileEnv& env, const Word& body, Op takeResult = Op::Pop) {
    Range loop = env.Looping([&] { KobCompileCmdWord(env, body); });
    // The body's result is used up before the target of `continue` is bound. A `continue` has no
    // such result on the stack, so it must land after this instruction.
    env.Emit(takeResult);
    env.BindContinue(loop);
    return loop;
}

Range CompileNextClause(CompileEnv& env, const Word& next) {
    // The next script has a loop range apart from that of the body, so it needs a FinishLoop of
    // its own.
    Range range = env.NewRange(RangeType::Loop);
    env.LetContinuePass(range);
    env.Open(range);
    KobCompileCmdWord(env, next);
    env.Close(range);
    env.Emit(Op::Pop);
    return range;
}

// The test stands at the bottom, so that a round takes one jump.
void CompileTestedLoop(CompileEnv& env, const Word& condition, const Word& body, const Word* next) {
    Label test = env.NewLabel();
    // The first round enters at the test, so a condition that is false from the start skips both
    // body and next script.
    env.Jump(Op::Jump1, test);
    Label top = env.LabelHere();
    Range loop = CompileLoopBody(env, body);
    std::optional<Range> nextRange = next ? std::optional(CompileNextClause(env, *next)) : std::nullopt;
    env.Bind(test);
    CompileExprWord(env, condition);
    env.Jump(Op::JumpTrue1, top);
    // Both ranges finish behind the test, which is where a `break` from the body or from the next
    // script comes out.
    env.FinishLoop(loop);
    if (nextRange) env.FinishLoop(*nextRange);
}

void CompileEndlessLoop(CompileEnv& env, const Word& body) {
    Label top = env.LabelHere();
    Range loop = CompileLoopBody(env, body);
    // There is no test or next script to run, so `continue` goes straight to the top of the body
    // and not to the jump below.
    env[loop].continueOffset = env[loop].codeOffset;
    env.Jump(Op::Jump1, top);
    env.FinishLoop(loop);
}

// The locals that a constant list of names stands for; none unless all are simple local names.
ForeachVarList ReadVarList(CompileEnv& env, const Word& word) {
    auto names = ConstantListOfWord(word);
    // An empty answer serves for a list that is not constant, for an empty one and for a name that
    // is no simple local; the caller declines in each case.
    if (!names) return {};
    ForeachVarList locals;
    for (Kob_Obj* name : *names) {
        locals.push_back(SimpleLocalIndexOfName(env, Str(name)));
        if (locals.back() == kNoLocal) return {};
    }
    return locals;
}

Compiled CompileListLoop(CompileEnv& env, CommandWords words, BodyResults results) {
    // The command, pairs of names and list, and the body make an even number of words, four at
    // least.
    if (!env.InProcedure() || words.size() < 4 || words.size() % 2 || !words.back().IsSimple()) {
        return Compiled::Declined;
    }
    auto info = std::make_unique<ForeachInfo>();
    for (int i = 1; i < words.size() - 1; i += 2) {
        info->varLists.push_back(ReadVarList(env, words[i]));
        if (info->varLists.back().empty()) return Compiled::Declined;
    }
    // Registered only after every list of names has passed, so a declined command leaves no stray
    // entry.
    int aux = env.AddAux(std::move(info));

    bool collects = results == BodyResults::Collected;
    // The collected list starts out empty below the lists to be walked, and is what remains as the
    // result of lmap.
    if (collects) env.Emit(Op::List, 0);
    for (int i = 2; i < words.size() - 1; i += 2) PushWord(env, words[i]);
    EmitListLoop(env, aux, [&] { return CompileLoopBody(env, words.back(), collects ? Op::LmapCollect : Op::Pop); });
    return collects ? Compiled::Inline : EmptyResult(env);
}

Compiled CompileLoopExit(CompileEnv& env, CommandWords words, int completion) {
    if (words.size() != 1) return Compiled::Declined;
    // A loop within the code being compiled is left by a jump; otherwise the completion code must
    // be raised at run time.
    if (auto loop = env.EnclosingLoop(completion)) {
        env.ExitLoop(*loop, completion);
    } else {
        env.Emit(completion == KOB_BREAK ? Op::Break : Op::Continue);
    }
    // Control does not continue here, but the code that follows still counts one result for the
    // command.
    env.AdjustDepth(1);
    return Compiled::Inline;
}

}  // namespace

Compiled KobCompileExprCmd(CompileEnv& env, CommandWords words) {
    if (words.size() < 2) return Compiled::Declined;
    KobCompileExprWords(env, words.From(1));
    return Compiled::Inline;
}

Compiled KobCompileIfCmd(CompileEnv& env, CommandWords words) {
    auto clauses = AreSimple(words) ? ReadIfClauses(words) : std::nullopt;
    if (!clauses) return Compiled::Declined;

    Label end = env.NewLabel();
    auto compile = [&](const IfClause& clause) { return CompileIfClause(env, clause, end); };
    // The search stops at the first clause that is always taken, so later clauses are not even
    // compiled. If there is none, all tests may fail, and the empty string is then the result.
    if (std::find_if(clauses->begin(), clauses->end(), compile) == clauses->end()) env.Push("");
    env.Bind(end);
    return Compiled::Inline;
}

Compiled KobCompileWhileCmd(CompileEnv& env, CommandWords words) {
    if (words.size() != 3 || !AreSimple(words.From(1))) return Compiled::Declined;
    std::optional<bool> truth = ConstantTruthOfWord(words[1]);
    if (!truth) {
        CompileTestedLoop(env, words[1], words[2], nullptr);
    } else if (*truth) {
        // A constant false condition takes neither branch, and only the empty result below is
        // emitted.
        CompileEndlessLoop(env, words[2]);
    }
    return EmptyResult(env);
}

Compiled KobCompileForCmd(CompileEnv& env, CommandWords words) {
    if (words.size() != 5 || !AreSimple(words.From(2))) return Compiled::Declined;
    KobCompileCmdWord(env, words[1]);
    env.Emit(Op::Pop);
    // The words are start, test, next and body, so the body is word 4 and the next script word 3.
    CompileTestedLoop(env, words[2], words[4], &words[3]);
    return EmptyResult(env);
}

Compiled KobCompileForeachCmd(CompileEnv& env, CommandWords words) {
    return CompileListLoop(env, words, BodyResults::Dropped);
}

Compiled KobCompileLmapCmd(CompileEnv& env, CommandWords words) {
    return CompileListLoop(env, words, BodyResults::Collected);
}

Compiled KobCompileBreakCmd(CompileEnv& env, CommandWords words) { return CompileLoopExit(env, words, KOB_BREAK); }

Compiled KobCompileContinueCmd(CompileEnv& env, CommandWords words) {
    return CompileLoopExit(env, words, KOB_CONTINUE);
}

Compiled KobCompileTailcallCmd(CompileEnv& env, CommandWords words) {
    // The count includes the word `tailcall` itself, which is pushed along with the rest.
    if (words.size() < 2 || words.size() > UINT8_MAX || !env.InProcedure()) return Compiled::Declined;
    PushWords(env, words);
    env.Emit(Op::Tailcall, words.size());
    return Compiled::Inline;
}

Compiled KobCompileYieldCmd(CompileEnv& env, CommandWords words) {
    if (words.size() > 2) return Compiled::Declined;
    // Yield needs a value on the stack; with no argument EmitOnArguments would push none.
    if (words.size() == 1) env.Push("");
    return EmitOnArguments(env, words, Op::Yield);
}

Compiled KobCompileYieldtoCmd(CompileEnv& env, CommandWords words) {
    if (words.size() < 2) return Compiled::Declined;
    env.Emit(Op::CurrentNamespace);
    // The namespace pushed above takes the place of the command word, so words.size() is the right
    // length: `yieldto f a` makes a list of three, the namespace, f and a.
    EmitOnArguments(env, words, Op::List, words.size());
    env.Emit(Op::YieldToInvoke);
    return Compiled::Inline;
}

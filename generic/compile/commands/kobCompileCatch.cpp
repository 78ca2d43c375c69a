// Compiling the commands that raise and catch completion codes: `catch`, `return`, `error` and `throw`.
#include "compile/commands/kobEmitters.h"
#include "interp/kobResult.h"
#include "values/kobDictObj.h"
#include "values/kobListObj.h"

namespace {

// Leaves the result and the completion code of the script on the stack, with the catch still active.
void CompileCaughtScript(CompileEnv& env, const Word& script) {
    // Both ways through the code must meet at `join` with the same two values on the stack: the
    // result, and the completion code on top of it.
    Range range = env.NewRange(RangeType::Catch);
    if (script.IsSimple()) {
        env.BeginCatch(range);
        KobCompileCmdWord(env, script);
    } else {
        // An error in substituting the word is not caught, and nothing below the catch may be popped inside it.
        PushWord(env, script);
        // The script was pushed before the catch began, so it survives an exception. Evaluation
        // uses up a copy, and on success the original is swapped above the result and popped.
        env.BeginCatch(range);
        env.Emit(Op::Dup);
        KobEmitInvoke(env, Op::EvalStk);
        env.Emit(Op::Reverse, 2);
        env.Emit(Op::Pop);
    }
    env.Close(range);

    Label join = env.NewLabel();
    // The script ended normally, so its code is 0, the counterpart of what PushReturnCode supplies
    // in the handler.
    env.Push("0");
    env.Jump(Op::Jump1, join);
    env.BindHandler(range);
    // The original script word is still there when the handler is entered and has to go, so that
    // the depth matches the normal path.
    if (!script.IsSimple()) env.Emit(Op::Pop);
    env.Emit({Op::PushResult, Op::PushReturnCode});
    env.Bind(join);
}

void PushResultOfReturn(CompileEnv& env, CommandWords words) {
    // Options come in pairs after the command word, so an odd number of words means that no result
    // was given: `return -code error` has three words, `return -code error msg` has four.
    if (words.size() % 2) return env.Push("");
    PushWord(env, words.back());
}

Compiled CompileConstantReturn(CompileEnv& env, CommandWords words, ObjSpan optionWords) {
    auto merged = KobMergeReturnOptions(env.interp, optionWords);
    if (!merged) {
        // Bad constant options are no compile-time error. The message is dropped and the command
        // left to report it when it runs.
        Kob_ResetResult(env.interp);
        return Compiled::Declined;
    }
    PushResultOfReturn(env, words);
    // A plain return can leave the procedure directly, but not inside a catch, which has to see
    // the completion code.
    if (optionWords.empty() && env.InProcedure() && !env.InsideCatch()) {
        env.Emit(Op::Done);
        // Done uses up the value, yet the code that follows counts on one result from each
        // command.
        env.AdjustDepth(1);
    } else if (merged->code != KOB_OK || merged->level != 0 || DictSize(nullptr, merged->options) != 0) {
        EmitReturnWithOptions(env, Op::ReturnImm, merged->code, merged->level, merged->options);
    }
    return Compiled::Inline;
}

void EmitEmptyTypeError(CompileEnv& env) {
    EmitError(env, "type must be non-empty list", "-errorcode {KOB OPERATION THROW BADEXCEPTION}");
}

void CompileConstantThrow(CompileEnv& env, Kob_Obj* type, const Word& message) {
    // The message is substituted even when the type proves bad, so its side effects come before
    // the error.
    PushWord(env, message);
    std::optional<Kob_Size> length = ListLength(env.interp, type);
    // An empty optional compares less than any number, so a type that is no list fails this test
    // too and is told apart below.
    if (length > 0) return EmitReturnWithOptions(env, Op::ReturnImm, KOB_ERROR, 0, NewDict({{"-errorcode", type}}));
    env.Emit(Op::Pop);
    if (!length) return EmitCompileErrorAsSyntax(env);
    EmitEmptyTypeError(env);
}

void CompileComputedThrow(CompileEnv& env, const Word& type, const Word& message) {
    Label emptyType = env.NewLabel();
    PushWord(env, type);
    env.Push("-errorcode");
    PushWord(env, message);
    // Turns type, "-errorcode", message into message, "-errorcode", type. The type is then on top
    // for the length test, and the upper two are in order for the list of options.
    env.Emit(Op::Reverse, 3);
    env.Emit({Op::Dup, Op::ListLength});
    env.Jump(Op::JumpFalse1, emptyType);
    env.Emit(Op::List, 2);
    env.Emit(Op::ReturnImm, KOB_ERROR, 0);
    env.Bind(emptyType);
    // All three words are still on the stack if the type was empty.
    env.Emit({Op::Pop, Op::Pop, Op::Pop});
    EmitEmptyTypeError(env);
}

}  // namespace

Compiled KobCompileCatchCmd(CompileEnv& env, CommandWords words) {
    if (words.size() < 2 || words.size() > 4) return Compiled::Declined;
    int locals[2] = {kNoLocal, kNoLocal};
    for (int i = 2; i < words.size(); i++) {
        locals[i - 2] = SimpleLocalIndexOfWord(env, words[i]);
        // Either variable failing to be a simple local declines the whole command, before anything
        // is emitted.
        if (locals[i - 2] == kNoLocal) return Compiled::Declined;
    }
    auto [result, options] = locals;

    CompileCaughtScript(env, words[1]);
    // The options have to be fetched while the catch is active, hence before EndCatch.
    if (options != kNoLocal) env.Emit(Op::PushReturnOpts);
    env.Emit(Op::EndCatch);
    if (options != kNoLocal) env.PopInto(options);
    // Brings the result above the code, so that it can be stored and popped while the code stays
    // as the value of catch. The options were stored earlier, so if both names are the same
    // variable it ends up with the result.
    env.Emit(Op::Reverse, 2);
    if (result != kNoLocal) env.Store(result);
    env.Emit(Op::Pop);
    return Compiled::Inline;
}

Compiled KobCompileReturnCmd(CompileEnv& env, CommandWords words) {
    // An even number of words means that the last one is the result, so the slice stops before it.
    CommandWords options = words.Slice(1, words.size() - (words.size() % 2 == 0));
    // The options are already one dictionary here and need not be gathered into a list.
    if (words.size() == 4 && words[1].Is("-options")) {
        PushWord(env, words[2]);
    } else if (auto values = options.Values()) {
        return CompileConstantReturn(env, words, Borrow(*values));
    } else {
        PushWords(env, options);
        env.Emit(Op::List, options.size());
    }
    PushResultOfReturn(env, words);
    KobEmitInvoke(env, Op::ReturnStk);
    return Compiled::Inline;
}

Compiled KobCompileErrorCmd(CompileEnv& env, CommandWords words) {
    if (words.size() < 2 || words.size() > 4) return Compiled::Declined;
    // returnImm trusts its options, so an error code that may be no list goes to returnStk, which refuses it.
    ObjRef errorCode = words.size() == 4 ? words[3].Value() : nullptr;
    bool trusted = words.size() < 4 || (errorCode && ListLength(nullptr, errorCode).has_value());
    PushWord(env, words[1]);
    if (!trusted) {
        // ReturnStk gets code and level from the option list, whereas ReturnImm has them as
        // operands.
        for (const char* option : {"-code", "1", "-level", "0"}) env.Push(option);
    }
    for (int i = 2; i < words.size(); i++) {
        env.Push(i == 2 ? "-errorinfo" : "-errorcode");
        PushWord(env, words[i]);
    }
    if (words.size() == 2) {
        env.Push("");
    } else {
        // Two elements for each extra word, and four for code and level: `error m i $c` makes a
        // list of 8.
        env.Emit(Op::List, 2 * (words.size() - 2) + (trusted ? 0 : 4));
    }
    if (trusted) {
        env.Emit(Op::ReturnImm, KOB_ERROR, 0);
    } else {
        // The two instructions want opposite orders: ReturnImm has the options on top, ReturnStk
        // the result.
        env.Emit(Op::Reverse, 2);
        KobEmitInvoke(env, Op::ReturnStk);
    }
    return Compiled::Inline;
}

Compiled KobCompileThrowCmd(CompileEnv& env, CommandWords words) {
    if (words.size() != 3) return Compiled::Declined;
    if (ObjRef type = words[1].Value()) {
        CompileConstantThrow(env, type, words[2]);
    } else {
        CompileComputedThrow(env, words[1], words[2]);
    }
    return Compiled::Inline;
}

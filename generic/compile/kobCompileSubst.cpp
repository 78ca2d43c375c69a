// Compiling the text of `subst`, in place or as a template that its value keeps under the "substcode" type.
//
// Each command substitution runs in a catch range of its own: an error goes on, a break ends the substitution with the
// text so far, a continue adds nothing, and any other code adds the result.
#include <algorithm>

#include "compile/kobByteCodeValidity.h"
#include "compile/kobCompile.h"
#include "execute/kobExecute.h"
#include "interp/kobCallback.h"
#include "interp/kobCmdFrame.h"
#include "interp/kobInUse.h"

namespace {

bool RunsScript(const Kob_Token* token) {
    return std::any_of(token, TokenAfter(token), [](const Kob_Token& part) { return part.type == KOB_TOKEN_COMMAND; });
}

class SubstCompiler {
public:
    explicit SubstCompiler(CompileEnv& env) : env_(env), scope_(env), end_(env.NewLabel()) {}

    void CompileTokens(Tokens tokens);
    void BindEnd() { env_.Bind(end_); }

private:
    void CompilePiece(const Kob_Token& token);
    void CompileGuarded(const Kob_Token& token);
    void EmitBreakExit();
    void EmitHandler(Label append, Label next);
    void Join() { env_.Concatenate(std::exchange(numPieces_, 1)); }

    CompileEnv& env_;
    JumpScope scope_;
    Label end_;
    std::optional<Label> breakExit_;
    int numPieces_ = 0;
};

void SubstCompiler::CompileTokens(Tokens tokens) {
    // A break in the first piece needs a text so far, and a lone variable must come out as a string.
    if (tokens.empty() || !AreLiteral(tokens.first(1))) {
        env_.Push("");
        numPieces_++;
    }
    for (size_t i = 0; i < tokens.size(); i += 1 + tokens[i].numComponents) {
        if (RunsScript(&tokens[i])) {
            CompileGuarded(tokens[i]);
        } else {
            CompilePiece(tokens[i]);
            numPieces_++;
        }
    }
    Join();
}

void SubstCompiler::CompilePiece(const Kob_Token& token) {
    switch (token.type) {
        case KOB_TOKEN_TEXT:
            env_.Push(TextOf(token));
            return KobAdvanceLines(&env_.place.line, token.start, token.start + token.size);
        case KOB_TOKEN_BS: return env_.Push(BackslashText(token).View());
        case KOB_TOKEN_COMMAND: return KobCompileScript(env_, ScriptOf(token));
        case KOB_TOKEN_VARIABLE: return KobCompileVarSubst(env_, &token);
        default: Panic("unexpected token type in KobCompileSubstCmd: %d", token.type);
    }
}

void SubstCompiler::EmitBreakExit() {
    Label start = env_.NewLabel();
    env_.Jump(Op::Jump1, start);
    breakExit_ = env_.LabelHere();
    env_.Jump(Op::Jump4, end_);
    env_.Bind(start);
}

void SubstCompiler::CompileGuarded(const Kob_Token& token) {
    Join();
    if (!breakExit_) EmitBreakExit();

    Label append = env_.NewLabel();
    Label next = env_.NewLabel();
    Range range = env_.Catching([&] { CompilePiece(token); });
    env_.Emit(Op::EndCatch);
    env_.Jump(Op::Jump1, append);
    env_.BindHandler(range);
    EmitHandler(append, next);
    env_.Emit(Op::Strcat, 2);
    env_.Bind(next);
}

// returnCodeBranch goes to one of five two-byte slots. None of their jumps goes far enough to be widened.
void SubstCompiler::EmitHandler(Label append, Label next) {
    Label onReturn = env_.NewLabel();
    Label onBreak = env_.NewLabel();
    Label onContinue = env_.NewLabel();
    env_.Emit({Op::PushReturnOpts, Op::PushResult, Op::PushReturnCode, Op::EndCatch, Op::ReturnCodeBranch});
    env_.Emit({Op::ReturnStk, Op::Nop});
    env_.AdjustDepth(1);
    for (Label slot : {onReturn, onBreak, onContinue, onReturn}) env_.Jump(Op::Jump1, slot);

    for (auto [handler, exit] : {std::pair{onBreak, *breakExit_}, std::pair{onContinue, next}}) {
        env_.Bind(handler);
        env_.Emit({Op::Pop, Op::Pop});
        env_.Jump(Op::Jump1, exit);
    }
    env_.Bind(onReturn);
    env_.Emit(Op::Reverse, 2);
    env_.Emit(Op::Pop);
    env_.Bind(append);
}

// The second internal word holds the substitution flags.
const Kob_ObjType kSubstCodeType = {
    .name = "substcode",
    .freeIntRepProc = FreeByteCodeInternalRep,
    .dupIntRepProc = DupByteCodeInternalRep,
};

ByteCode* CompileSubstObj(Interp* interp, Kob_Obj* text, int flags) {
    uintptr_t& storedFlags = text->internalRep.ptrAndWordValue.value;
    ByteCode* code = ByteCodeOf(text, kSubstCodeType);
    if (code && storedFlags == static_cast<uintptr_t>(flags) && IsValidFor(code, interp)) return code;

    CompileEnv env(interp, Str(text));
    KobCompileSubstBody(env, env.source, flags);
    env.Emit(Op::Done);
    code = KobInitByteCodeObj(text, kSubstCodeType, env);
    storedFlags = flags;
    KobRecordLocalCache(interp, code);
    return code;
}

}  // namespace

void KobCompileSubstBody(CompileEnv& env, std::string_view text, int flags) {
    Parse parse(env.interp, text);
    Kob_InterpState syntaxError = KobSubstParse(&parse, flags);
    if (syntaxError) Kob_ResetResult(env.interp);

    SubstCompiler compiler(env);
    compiler.CompileTokens(parse.AllTokens());
    if (syntaxError) {
        Kob_RestoreInterpState(env.interp, syntaxError);
        EmitCompileErrorAsSyntax(env);
        env.AdjustDepth(-1);
    }
    compiler.BindEnd();
}

int KobNRSubstObj(Interp* interp, Kob_Obj* text, int flags) {
    return KobNRExecuteByteCode(interp, CompileSubstObj(interp, text, flags));
}

Kob_Obj* Kob_SubstObj(Interp* interp, Kob_Obj* text, int flags) {
    InterpInUse inUse(interp);
    int code = RunToCompletion(interp, [&] { return KobNRSubstObj(interp, text, flags); });
    return code == KOB_OK ? Kob_GetObjResult(interp) : nullptr;
}

// Substituting parsed tokens directly: how the evaluator without bytecode gets the value of a word.
#include "interp/kobSubstTokens.h"

#include "base/kobMachineStack.h"
#include "base/kobSmallVector.h"
#include "interp/kobEval.h"
#include "interp/kobInUse.h"
#include "interp/kobLimit.h"
#include "parse/kobParse.h"
#include "values/kobChoice.h"
#include "values/kobContLines.h"

namespace {

class Substitution {
public:
    Substitution(Interp* interp, int line, const Kob_Size* clNext, const char* outerScript)
        : interp_(interp), line_(line), clNext_(clNext), outerScript_(outerScript) {}

    // Takes tokens off the front of `rest` until none is left or one ends with a code other than KOB_OK.
    int Run(Tokens& rest);

private:
    int Substitute(const Kob_Token& token);
    int EvalCommand(const Kob_Token& token);
    int ReadVariable(const Kob_Token& token);
    int AppendResult(int code);
    void Append(std::string_view text);

    Interp* interp_;
    int line_;
    const Kob_Size* clNext_;
    const char* outerScript_;
    ObjRef value_;
    SmallVector<Kob_Size, 20> continuations_;
};

int Substitution::Run(Tokens& rest) {
    bool literal = AreLiteral(rest);
    int code = KOB_OK;
    while (code == KOB_OK && !rest.empty()) {
        code = Substitute(rest[0]);
        rest = rest.subspan(1 + rest[0].numComponents);
    }
    if (code == KOB_ERROR) return code;

    if (!value_) value_ = NewObj();
    if (literal && !continuations_.empty()) KobSetContLineInfo(value_, continuations_);
    Kob_SetObjResult(interp_, value_);
    return code;
}

int Substitution::Substitute(const Kob_Token& token) {
    switch (token.type) {
        case KOB_TOKEN_TEXT: Append(TextOf(token)); return KOB_OK;
        case KOB_TOKEN_BS:
            if (IsContinuation(token)) continuations_.push_back(value_ ? SizeOf(Str(value_)) : 0);
            Append(BackslashText(token).View());
            return KOB_OK;
        case KOB_TOKEN_COMMAND: return AppendResult(EvalCommand(token));
        case KOB_TOKEN_VARIABLE: return AppendResult(ReadVariable(token));
        default: Panic("unexpected token type in KobSubstTokens: %d", token.type);
    }
}

int Substitution::EvalCommand(const Kob_Token& token) {
    uint32_t fromFile = interp_->evalFlags & EVAL_FROM_FILE;
    interp_->numLevels++;
    int code = KobInterpReady(interp_);
    if (code == KOB_OK) {
        std::string_view script = ScriptOf(token);
        if (clNext_) KobAdvanceContinuations(&line_, &clNext_, static_cast<Kob_Size>(token.start - outerScript_));
        code = KobEvalScriptEx(interp_, script.data(), SizeOf(script), 0, line_ + continuations_.size(), clNext_,
                               outerScript_);
        KobAdvanceLines(&line_, script.data(), script.data() + script.size());
        interp_->evalFlags |= fromFile;
    }
    interp_->numLevels--;
    KobResetCancellation(interp_, false);
    return code;
}

// Leaves the variable's value in the interpreter result.
int Substitution::ReadVariable(const Kob_Token& token) {
    ObjRef element;
    if (Tokens index = ComponentsOf(&token).subspan(1); !index.empty()) {
        if (KobMachineStackIsLow()) return FailTooDeep(interp_);
        int code = Substitution(interp_, line_, clNext_, outerScript_).Run(index);
        if (code != KOB_OK) return code;
        element = Kob_GetObjResult(interp_);
    }
    ObjRef name(NewString(TextOf(ComponentsOf(&token)[0])));
    return SucceedUnlessNull(interp_, Kob_GetVarByObjs(interp_, name, element, KOB_LEAVE_ERR_MSG));
}

int Substitution::AppendResult(int code) {
    if (code == KOB_ERROR || code == KOB_BREAK || code == KOB_CONTINUE) return code;
    ObjRef result(Kob_GetObjResult(interp_));
    if (value_) {
        value_ = Unshared(value_);
        Kob_AppendObjToObj(value_, result);
    } else {
        value_ = std::move(result);
    }
    return code;
}

void Substitution::Append(std::string_view text) {
    if (value_) {
        value_ = Unshared(value_);
        Kob_AppendToObj(value_, text.data(), SizeOf(text));
    } else {
        value_ = NewString(text);
    }
}

}  // namespace

std::optional<int> KobSubstOptions(Interp* interp, ObjSpan options) {
    static constexpr auto kOptions = Choices<int>({{"-nobackslashes", KOB_SUBST_BACKSLASHES},
                                                   {"-nocommands", KOB_SUBST_COMMANDS},
                                                   {"-novariables", KOB_SUBST_VARIABLES}});
    int flags = KOB_SUBST_ALL;
    for (Kob_Obj* word : options) {
        auto flag = Choose(interp, word, kOptions, "option");
        if (!flag) return std::nullopt;
        flags &= ~*flag;
    }
    return flags;
}

int KobSubstTokens(Interp* interp, const Kob_Token* tokens, Kob_Size count, Kob_Size* tokensLeft, int line,
                   const Kob_Size* clNextOuter, const char* outerScript) {
    Tokens rest(tokens, count);
    int code = Substitution(interp, line, clNextOuter, outerScript).Run(rest);
    if (tokensLeft) *tokensLeft = SizeOf(rest);
    return code;
}

int Kob_SubstTokens(Interp* interp, const Kob_Token* tokens, Kob_Size count) {
    return KobSubstTokens(interp, tokens, count, nullptr, 1, nullptr, nullptr);
}

const char* Kob_ParseVar(Interp* interp, const char* start, const char** term) {
    InterpInUse inUse(interp);
    Parse parse;
    if (Kob_ParseVarName(interp, start, -1, &parse, false) != KOB_OK) return nullptr;
    if (term) *term = parse.term;
    if (parse.numTokens == 1) return "$";
    if (Kob_SubstTokens(interp, parse.tokenPtr, parse.numTokens) != KOB_OK) return nullptr;

    // The text lives on in the variable; should that have gone, the result keeps it.
    Kob_Obj* value = Kob_GetObjResult(interp);
    if (IsShared(value)) Kob_ResetResult(interp);
    return CStr(value);
}

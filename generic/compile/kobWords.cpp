// Compiling words: their text, variable references and command substitutions, and words that are scripts or
// expressions.
#include "compile/kobWords.h"

#include "base/kobDString.h"
#include "base/kobMachineStack.h"
#include "compile/kobCompile.h"
#include "interp/kobCmdFrame.h"
#include "interp/kobNamespace.h"
#include "values/kobContLines.h"

namespace {

// Gathers runs of literal text, and counts the values that the word has pushed.
class WordCompiler {
public:
    WordCompiler(CompileEnv& env, Tokens tokens) : env_(env), tokens_(tokens) {}

    void Run() {
        for (size_t i = 0; i < tokens_.size(); i += 1 + tokens_[i].numComponents) Compile(tokens_[i]);
        if (numParts_ == 0) {
            PushLastText();
        } else {
            Flush();
        }
        env_.Concatenate(numParts_);
    }

private:
    void Compile(const Kob_Token& token) {
        switch (token.type) {
            case KOB_TOKEN_TEXT:
                text_ += TextOf(token);
                return KobAdvanceLines(&env_.place.line, token.start, token.start + token.size);
            case KOB_TOKEN_BS:
                if (IsContinuation(token)) continuations_.push_back(text_.size());
                text_ += BackslashText(token).View();
                return;
            case KOB_TOKEN_COMMAND:
                Flush();
                env_.place.line += continuations_.size();
                KobCompileScript(env_, ScriptOf(token));
                env_.place.line -= continuations_.size();
                break;
            case KOB_TOKEN_VARIABLE:
                Flush();
                KobCompileVarSubst(env_, &token);
                break;
            default: Panic("Unexpected token type in KobCompileTokens: %d; %s", token.type, TextOf(token));
        }
        numParts_++;
    }

    void Flush() {
        if (text_.empty()) return;
        env_.Push(text_);
        text_.clear();
        numParts_++;
    }

    // The text is the whole word, which may be a script that wants its line numbers.
    void PushLastText() {
        int index = KobRegisterLiteral(&env_, text_.c_str(), text_.size(), 0);
        if (!continuations_.empty()) KobSetContLineInfo(KobFetchLiteral(&env_, index), continuations_);
        env_.PushLiteral(index);
    }

    CompileEnv& env_;
    Tokens tokens_;
    DString text_;
    SmallVector<Kob_Size, 8> continuations_;
    int numParts_ = 0;
};

int LocalOfReference(CompileEnv& env, std::string_view name, bool hasIndex) {
    if (IsQualified(name)) return kNoLocal;
    bool namesElement = !hasIndex && name.ends_with(')') && name.find('(') != name.npos;
    return KobFindCompiledLocal(env, name, namesElement ? IfMissing::Fail : IfMissing::Create);
}

}  // namespace

bool Word::IsConstant() const { return IsSimple() || (!IsExpanded() && AreLiteral(Parts())); }

ObjRef Word::Value() const { return ObjRef(IsConstant() ? NewLiteralValue(Parts()) : nullptr); }

std::optional<SmallVector<ObjRef>> CommandWords::Values() const {
    SmallVector<ObjRef> values;
    for (const Word& word : words_) {
        if (!values.emplace_back(word.Value())) return std::nullopt;
    }
    return values;
}

void CompileEnv::Advance(SourcePlace& moved, const char* from, const char* to) const {
    KobAdvanceLines(&moved.line, from, to);
    KobAdvanceContinuations(&moved.line, &moved.clNext, static_cast<Kob_Size>(to - source.data()));
}

void KobCompileTokens(CompileEnv& env, Tokens tokens) { WordCompiler(env, tokens).Run(); }

void KobCompileVarSubst(CompileEnv& env, const Kob_Token* variable) {
    if (KobMachineStackIsLow()) {
        FailNestedTooDeeply(env.interp);
        return EmitCompileErrorAsSyntax(env);
    }
    std::string_view name = TextOf(variable[1]);
    Tokens index = ComponentsOf(variable).subspan(1);
    int local = LocalOfReference(env, name, !index.empty());
    if (local == kNoLocal) env.Push(name);
    if (!index.empty()) KobCompileTokens(env, index);

    if (local == kNoLocal) return env.Emit(index.empty() ? Op::LoadStk : Op::LoadArrayStk);
    env.EmitSized(index.empty() ? Op::LoadScalar1 : Op::LoadArray1, local);
}

void PushWord(CompileEnv& env, const Word& word) {
    if (word.IsSimple()) return env.Push(word.Text());
    env.place = word.place;
    KobCompileTokens(env, word.Parts());
}

void PushWords(CompileEnv& env, CommandWords words) {
    for (const Word& word : words) PushWord(env, word);
}

void PushArgument(CompileEnv& env, const Word& word) {
    if (!word.IsSimple() || !word.place.clNext) return PushWord(env, word);
    std::string_view text = word.Text();
    int index = KobRegisterLiteral(&env, text.data(), SizeOf(text), 0);
    auto start = static_cast<Kob_Size>(text.data() - env.source.data());
    KobSetDerivedContLineInfo(KobFetchLiteral(&env, index), start, word.place.clNext);
    env.PushLiteral(index);
}

void KobCompileCmdWord(CompileEnv& env, const Word& word) {
    env.place = word.place;
    if (word.IsSimple()) return KobCompileScript(env, word.Text());
    KobCompileTokens(env, word.Parts());
    KobEmitInvoke(env, Op::EvalStk);
}

void KobCompileExprWords(CompileEnv& env, CommandWords words) {
    env.place = words[0].place;
    if (words.size() == 1 && words[0].IsSimple()) return KobCompileExpr(env, words[0].Text());
    PushWord(env, words[0]);
    for (const Word& word : words.From(1)) {
        env.Push(" ");
        PushWord(env, word);
    }
    env.Concatenate(2 * words.size() - 1);
    env.Emit(Op::ExprStk);
}

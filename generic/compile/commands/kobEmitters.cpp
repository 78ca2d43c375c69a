// What the compile procedures share.
#include "compile/commands/kobEmitters.h"

#include "base/kobDString.h"
#include "base/kobGlob.h"
#include "interp/kobNamespace.h"
#include "values/kobIndex.h"

namespace {

// A variable name, split as far as the compiler can tell.
struct VariableName {
    std::string_view name;
    bool isElement = false;
    SmallVector<Kob_Token, 4> element = {};
};

void AppendText(SmallVector<Kob_Token, 4>& tokens, std::string_view text) {
    if (!text.empty()) tokens.push_back({KOB_TOKEN_TEXT, text.data(), SizeOf(text), 0});
}

VariableName SplitName(std::string_view text) {
    size_t open = text.ends_with(')') ? text.find('(') : text.npos;
    VariableName split{text.substr(0, open), open != text.npos};
    if (split.isElement) AppendText(split.element, text.substr(open + 1, text.size() - open - 2));
    return split;
}

// The last piece of a word, if it is text. The last token alone will not do: it may lie inside a variable reference.
std::optional<std::string_view> TrailingText(const Word& word) {
    const Kob_Token* last = word.Parts().data();
    while (TokenAfter(last) != TokenAfter(word.token)) last = TokenAfter(last);
    return last->type == KOB_TOKEN_TEXT ? std::optional(TextOf(*last)) : std::nullopt;
}

// A word with substitutions has a known name only when they all lie in the element, as in a($i).
std::optional<VariableName> SplitComputedName(const Word& word) {
    Tokens parts = word.Parts();
    std::string_view head = TextOf(parts[0]);
    auto tail = TrailingText(word);
    if (parts.size() < 2 || parts[0].type != KOB_TOKEN_TEXT || !tail || !tail->ends_with(')')) return std::nullopt;
    size_t open = head.find('(');
    if (open == head.npos) return std::nullopt;

    VariableName split{head.substr(0, open), true};
    AppendText(split.element, head.substr(open + 1));
    split.element.append(parts.subspan(1, parts.size() - 2));
    AppendText(split.element, tail->substr(0, tail->size() - 1));
    return split;
}

int LocalNamed(CompileEnv& env, std::string_view name) {
    return IsQualified(name) ? kNoLocal : KobFindCompiledLocal(env, name, IfMissing::Create);
}

}  // namespace

VariableOperand EmitVariableNameOperand(CompileEnv& env, const Word& word, int flags) {
    env.place = word.place;
    std::optional<VariableName> split = word.IsSimple() ? SplitName(word.Text()) : SplitComputedName(word);
    if (!split) {
        PushWord(env, word);
        return {};
    }
    VariableOperand variable{LocalNamed(env, split->name), !split->isElement};
    if ((flags & kShortLocalOnly) && variable.local > UINT8_MAX) variable.local = kNoLocal;
    if (!variable.IsLocal()) env.Push(split->name);
    if (split->isElement && !(flags & kNoElement)) KobCompileTokens(env, split->element);
    return variable;
}

void EmitVariableOp(CompileEnv& env, const VariableOps& ops, VariableOperand variable) {
    env.EmitSized(ops.For(variable), variable.local);
}

int SimpleLocalIndexOfWord(CompileEnv& env, const Word& word) {
    return word.IsSimple() ? SimpleLocalIndexOfName(env, word.Text()) : kNoLocal;
}

int SimpleLocalIndexOfName(CompileEnv& env, std::string_view name) {
    VariableName split = SplitName(name);
    int local = LocalNamed(env, split.name);
    return split.isElement ? kNoLocal : local;
}

int TailLocalIndexOfWord(CompileEnv& env, const Word& word) {
    ObjRef value = word.Value();
    std::optional<std::string_view> text = value ? Str(value) : TrailingText(word);
    if (!text || text->ends_with(')') || (!value && !IsQualified(*text))) return kNoLocal;
    return KobFindCompiledLocal(env, NameTail(*text), IfMissing::Create);
}

std::optional<int> ConstantIndexOfWord(const Word& word, int before, int after) {
    ObjRef value = word.Value();
    return value ? EncodeIndex(nullptr, value, before, after) : std::nullopt;
}

std::optional<int> ConstantFirstIndex(const Word& word) {
    return ConstantIndexOfWord(word, KOB_INDEX_START, KOB_INDEX_NONE);
}

std::optional<int> ConstantLastIndex(const Word& word) {
    return ConstantIndexOfWord(word, KOB_INDEX_NONE, KOB_INDEX_END);
}

std::optional<int> ConstantIntOfWord(const Word& word, int least, int most) {
    auto number = word.IsSimple() ? GetWide(nullptr, word.Value()) : std::nullopt;
    if (!number || *number < least || *number > most) return std::nullopt;
    return static_cast<int>(*number);
}

std::optional<ListView> ConstantListOfWord(const Word& word) {
    ObjRef value = word.Value();
    return value ? ListElements(nullptr, value) : std::nullopt;
}

bool CannotBeOption(const Word& word) {
    const Kob_Token& first = word.Parts()[0];
    return first.type == KOB_TOKEN_TEXT && first.size > 0 && first.start[0] != '-';
}

std::optional<bool> ConstantTruthOfWord(const Word& word) { return GetBool(nullptr, word.Value()); }

Compiled EmitOnArguments(CompileEnv& env, CommandWords words, Op op, int32_t first, int32_t second) {
    PushWords(env, words.From(1));
    env.Emit(op, first, second);
    return Compiled::Inline;
}

void ClearTemporary(CompileEnv& env, int local) { env.Emit(Op::UnsetScalar, false, local); }

void TakeTemporary(CompileEnv& env, int local) {
    env.Load(local);
    ClearTemporary(env, local);
}

void HoldException(CompileEnv& env, Range range) {
    env.BindHandler(range);
    env.Emit({Op::PushReturnOpts, Op::PushResult, Op::EndCatch});
}

void EmitError(CompileEnv& env, std::string_view message, std::string_view options) {
    env.Push(message);
    env.Push(options);
    env.Emit(Op::ReturnImm, KOB_ERROR, 0);
}

PatternTest PushRegexp(CompileEnv& env, std::string_view pattern, bool nocase) {
    DString glob;
    bool exact = false;
    if (KobReToGlob(nullptr, pattern, glob, &exact, nullptr) != KOB_OK) {
        env.Push(pattern);
        return RegexpTest(nocase);
    }
    env.Push(glob);
    // A backslash in the glob pattern is an escape, which a comparison of strings would take literally.
    bool comparable = exact && !nocase && glob.view().find('\\') == std::string_view::npos;
    return comparable ? PatternTest{Op::Streq, 0} : PatternTest{Op::Strmatch, nocase};
}

PatternTest RegexpTest(bool nocase) { return {Op::Regexp, KOB_REG_ARE | (nocase ? KOB_REG_ICASE : 0)}; }

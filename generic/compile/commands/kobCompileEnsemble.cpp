// Compiling calls of ensembles: down through the literal subcommand words to the implementation command, which is
// then compiled by its own procedure or invoked directly. Also the procedures for commands with no code of their own.
#include "compile/commands/kobEmitters.h"
#include "interp/kobEnsemble.h"
#include "interp/kobImport.h"
#include "values/kobDictObj.h"
#include "values/kobListObj.h"

namespace {

// invokeReplace counts the words that it replaces in one byte.
constexpr int kMaxSubcommandDepth = 249;

// Picks the name that equals a word, or else the only one that it abbreviates.
class NameMatcher {
public:
    NameMatcher(std::string_view word, bool prefixes) : word_(word), prefixes_(prefixes) {}

    void Offer(Kob_Obj* name) {
        if (Str(name) == word_) exact_ = name;
        if (prefixes_ && Str(name).starts_with(word_) && numAbbreviated_++ == 0) abbreviated_ = name;
    }
    Kob_Obj* Match() const { return exact_ ? exact_ : numAbbreviated_ == 1 ? abbreviated_ : nullptr; }

private:
    std::string_view word_;
    bool prefixes_;
    Kob_Obj* exact_ = nullptr;
    Kob_Obj* abbreviated_ = nullptr;
    int numAbbreviated_ = 0;
};

ObjRef FullSubcommandName(const EnsembleConfig& ensemble, const DictView& map, std::string_view word) {
    NameMatcher matcher(word, ensemble.flags & KOB_ENSEMBLE_PREFIX);
    if (ensemble.subcmdList) {
        ListView names = ListElements(nullptr, ensemble.subcmdList).value_or(ListView());
        for (Kob_Obj* name : names) matcher.Offer(name);
        return ObjRef(matcher.Match());
    }
    if (map.find(word)) return ObjRef(NewString(word));
    for (auto [name, target] : map) matcher.Offer(name);
    return ObjRef(matcher.Match());
}

struct Subcommand {
    ObjRef name;
    Command* target;
};

// What a word after an ensemble's name stands for, when that is one existing command and can be told now. The name
// may be an import of the ensemble, which carries its compile procedure.
std::optional<Subcommand> Resolve(Interp* interp, Command* command, const Word& word) {
    const EnsembleConfig* ensemble = KobGetEnsembleConfig(KobOriginalCommand(command));
    if (!ensemble || !ensemble->subcommandDict || ensemble->parameterList || !word.IsSimple()) return std::nullopt;
    auto map = DictPairs(nullptr, ensemble->subcommandDict);
    ObjRef name = map ? FullSubcommandName(*ensemble, *map, word.Text()) : nullptr;
    Kob_Obj* prefix = name ? map->find(name) : nullptr;
    auto targetWords = prefix ? ListElements(nullptr, prefix) : std::nullopt;
    if (!targetWords || targetWords->size() != 1) return std::nullopt;

    Command* target = Kob_GetCommandFromObj(interp, targetWords->front());
    return target ? std::optional(Subcommand{name, target}) : std::nullopt;
}

// Invokes words.command() in place of the command word and the subcommand words, which usage messages spell in full.
Compiled CompileReplacement(CompileEnv& env, CommandWords words, std::span<const ObjRef> subcommands) {
    int numReplaced = 1 + SizeOf(subcommands);
    PushArgument(env, words[0]);
    for (const ObjRef& name : subcommands) env.Push(Str(name));
    for (const Word& word : words.From(numReplaced)) PushArgument(env, word);
    KobPushCmdNameLiteral(env, ObjRef(KobNewCommandNameObj(words.command())));
    KobEmitInvoke(env, Op::InvokeReplace, words.size(), numReplaced);
    return Compiled::Inline;
}

Compiled InvokeWithArguments(CompileEnv& env, CommandWords words, int least, int most = KOB_SIZE_MAX) {
    int count = words.size() - 1;
    return count >= least && count <= most ? KobCompileAsInvocation(env, words) : Compiled::Declined;
}

}  // namespace

// An import carries the compile procedure of its ensemble, and its call is compiled as a call of the ensemble: the
// import's name would stand in the words that usage messages show, and the ensemble's traces would be passed by.
Compiled KobCompileEnsemble(CompileEnv& env, CommandWords words) {
    Command* ensemble = KobOriginalCommand(words.command());
    if (!MayBeInlined(ensemble)) return Compiled::Declined;
    words = words.For(ensemble);
    SmallVector<ObjRef, 4> subcommands;
    for (int depth = 1; depth < words.size(); depth++) {
        auto subcommand = Resolve(env.interp, words.command(), words[depth]);
        if (!subcommand) break;
        Command* target = subcommand->target;
        if (!MayBeInlined(target) || depth > kMaxSubcommandDepth) return Compiled::Declined;

        bool nested = target->compileProc == KobCompileEnsemble;
        if (nested && (depth + 1 == words.size() || !words[depth + 1].IsSimple())) break;
        subcommands.push_back(subcommand->name);
        words = words.For(target);
        if (nested) continue;
        if (KobCompileInvokedCommand(env, words.From(depth)) == Compiled::Inline) return Compiled::Inline;
        break;
    }
    return CompileReplacement(env, words, subcommands);
}

Compiled KobCompileAsInvocation(CompileEnv& env, CommandWords words) {
    KobCompileInvocation(env, words, ObjRef(KobNewCommandNameObj(words.command())));
    return Compiled::Inline;
}

Compiled KobCompileBasic0ArgCmd(CompileEnv& env, CommandWords words) { return InvokeWithArguments(env, words, 0, 0); }
Compiled KobCompileBasic1ArgCmd(CompileEnv& env, CommandWords words) { return InvokeWithArguments(env, words, 1, 1); }
Compiled KobCompileBasic2ArgCmd(CompileEnv& env, CommandWords words) { return InvokeWithArguments(env, words, 2, 2); }
Compiled KobCompileBasic3ArgCmd(CompileEnv& env, CommandWords words) { return InvokeWithArguments(env, words, 3, 3); }
Compiled KobCompileBasic0Or1ArgCmd(CompileEnv& env, CommandWords words) {
    return InvokeWithArguments(env, words, 0, 1);
}
Compiled KobCompileBasic1Or2ArgCmd(CompileEnv& env, CommandWords words) {
    return InvokeWithArguments(env, words, 1, 2);
}
Compiled KobCompileBasic2Or3ArgCmd(CompileEnv& env, CommandWords words) {
    return InvokeWithArguments(env, words, 2, 3);
}
Compiled KobCompileBasic0To2ArgCmd(CompileEnv& env, CommandWords words) {
    return InvokeWithArguments(env, words, 0, 2);
}
Compiled KobCompileBasic1To3ArgCmd(CompileEnv& env, CommandWords words) {
    return InvokeWithArguments(env, words, 1, 3);
}
Compiled KobCompileBasicMin0ArgCmd(CompileEnv& env, CommandWords words) { return InvokeWithArguments(env, words, 0); }
Compiled KobCompileBasicMin1ArgCmd(CompileEnv& env, CommandWords words) { return InvokeWithArguments(env, words, 1); }
Compiled KobCompileBasicMin2ArgCmd(CompileEnv& env, CommandWords words) { return InvokeWithArguments(env, words, 2); }

Compiled KobCompileNoOpCmd(CompileEnv& env, CommandWords words) {
    for (const Word& word : words.From(1)) {
        if (word.IsSimple()) continue;
        PushWord(env, word);
        env.Emit(Op::Pop);
    }
    return EmptyResult(env);
}

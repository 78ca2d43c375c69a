// Compiling `set` and `unset`, and `subst`, which reads variables and runs commands as any word does.
#include "compile/commands/kobEmitters.h"
#include "interp/kobSubstTokens.h"

namespace {

// Translates `set`, `unset` and `subst` into inline instructions, and declines a call whose form
// cannot be settled from its constant words. Each compiler makes its checks before it emits
// anything, so a declined call leaves no instructions behind. For `set` and `unset`, the
// variable's name is emitted first, and the operand that comes back selects the instruction from a
// table of variants.
constexpr VariableOps kUnsetOps{Op::UnsetStk, Op::UnsetScalar, Op::UnsetArrayStk, Op::UnsetArray};

struct UnsetOptions {
    int count = 0;
    bool complain = true;
};

bool CannotBeOption(const Word& word) {
    const Kob_Token& first = word.Parts()[0];
    return first.type == KOB_TOKEN_TEXT && first.size > 0 && first.start[0] != '-';
}

// The options, when they can be told from the names while compiling.
std::optional<UnsetOptions> ReadUnsetOptions(CommandWords words) {
    UnsetOptions options;
    bool nameSeen = false;
    for (int i = 1; i < words.size(); i++) {
        ObjRef value = words[i].Value();
        if (!value) {
            // A substituted word after a constant name declines, because names are unset one at a
            // time: in `unset a x$a`, `a` would be gone before `x$a` is read.
            if (nameSeen || (options.count == 0 && !CannotBeOption(words[i]))) return std::nullopt;
        } else if (i == 1 && Str(value) == "-nocomplain") {
            options = {1, false};
        } else if (i == (options.complain ? 1 : 2) && Str(value) == "--") {
            options.count++;
        } else {
            nameSeen = true;
        }
    }
    return options;
}

}  // namespace

Compiled KobCompileSetCmd(CompileEnv& env, CommandWords words) {
    if (words.size() != 2 && words.size() != 3) return Compiled::Declined;
    VariableOperand variable = EmitVariableNameOperand(env, words[1]);
    PushWords(env, words.From(2));
    EmitVariableOp(env, words.size() == 3 ? kStoreOps : kLoadOps, variable);
    return Compiled::Inline;
}

Compiled KobCompileUnsetCmd(CompileEnv& env, CommandWords words) {
    auto options = ReadUnsetOptions(words);
    if (!options) return Compiled::Declined;
    for (const Word& word : words.From(1 + options->count)) {
        VariableOperand variable = EmitVariableNameOperand(env, word);
        env.Emit(kUnsetOps.For(variable), options->complain, variable.local);
    }
    return EmptyResult(env);
}

Compiled KobCompileSubstCmd(CompileEnv& env, CommandWords words) {
    if (words.size() < 2 || !words.back().IsSimple()) return Compiled::Declined;
    auto options = words.Slice(1, words.size() - 1).Values();
    auto flags = options ? KobSubstOptions(nullptr, Borrow(*options)) : std::nullopt;
    if (!flags) return Compiled::Declined;
    env.place = words.back().place;
    KobCompileSubstBody(env, words.back().Text(), *flags);
    return Compiled::Inline;
}

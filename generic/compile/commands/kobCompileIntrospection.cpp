// Compiling the commands that ask about their surroundings: namespaces, commands, call levels, objects and the time.
#include "base/kobGlob.h"
#include "compile/commands/kobEmitters.h"
#include "compile/kobOperandCodes.h"
#include "interp/kobCommand.h"
#include "interp/kobImport.h"
#include "interp/kobNamespace.h"

namespace {

// The instruction takes all the words, the command's own included.
Compiled CompileNext(CompileEnv& env, CommandWords words, Op op) {
    if (words.size() > UINT8_MAX) return Compiled::Declined;
    PushWords(env, words);
    env.Emit(op, words.size());
    return Compiled::Inline;
}

bool IsWrapped(std::string_view script) {
    constexpr std::string_view kWrapper = "::namespace inscope ";
    return script.size() > kWrapper.size() && script.starts_with(kWrapper);
}

// Pushes the index of the last "::" in the name that lies `depth` values down.
void FindLastSeparator(CompileEnv& env, int depth) {
    env.Push("::");
    env.Emit(Op::Over, depth + 1);
    env.Emit(Op::Strrfind);
}

}  // namespace

Compiled KobCompileNamespaceCurrentCmd(CompileEnv& env, CommandWords words) {
    return EmitIfArity(env, words, 0, Op::CurrentNamespace);
}

Compiled KobCompileNamespaceOriginCmd(CompileEnv& env, CommandWords words) {
    return EmitIfArity(env, words, 1, Op::OriginCmd);
}

Compiled KobCompileNamespaceCodeCmd(CompileEnv& env, CommandWords words) {
    if (words.size() != 2 || !words[1].IsSimple() || IsWrapped(words[1].Text())) return Compiled::Declined;
    env.Push("::namespace");
    env.Push("inscope");
    env.Emit(Op::CurrentNamespace);
    return EmitOnArguments(env, words, Op::List, 4);
}

Compiled KobCompileNamespaceQualifiersCmd(CompileEnv& env, CommandWords words) {
    if (words.size() != 2) return Compiled::Declined;
    PushWord(env, words[1]);
    env.Push("0");
    FindLastSeparator(env, 1);
    Label stepBack = env.LabelHere();
    env.Push("1");
    env.Emit(Op::Sub);
    env.Emit(Op::Over, 2);
    env.Emit(Op::Over, 1);
    env.Emit(Op::Strindex);
    env.Push(":");
    env.Emit(Op::Streq);
    env.Jump(Op::JumpTrue1, stepBack);
    env.Emit(Op::Strrange);
    return Compiled::Inline;
}

Compiled KobCompileNamespaceTailCmd(CompileEnv& env, CommandWords words) {
    if (words.size() != 2) return Compiled::Declined;
    Label unqualified = env.NewLabel();
    PushWord(env, words[1]);
    FindLastSeparator(env, 0);
    env.Emit(Op::Dup);
    env.Push("0");
    env.Emit(Op::Ge);
    env.Jump(Op::JumpFalse1, unqualified);
    env.Push("2");
    env.Emit(Op::Add);
    env.Bind(unqualified);
    env.Push("end");
    env.Emit(Op::Strrange);
    return Compiled::Inline;
}

Compiled KobCompileNamespaceWhichCmd(CompileEnv& env, CommandWords words) {
    bool hasOption = words.size() == 3 && words[1].Abbreviates("-command", 2);
    return EmitIfArity(env, words.From(hasOption), 1, Op::ResolveCmd);
}

Compiled KobCompileInfoCommandsCmd(CompileEnv& env, CommandWords words) {
    ObjRef name = words.size() == 2 ? words[1].Value() : nullptr;
    if (!name || !IsAbsolute(Str(name)) || !IsLiteralPattern(Str(name))) return KobCompileBasic0Or1ArgCmd(env, words);
    Label missing = env.NewLabel();
    PushWord(env, words[1]);
    env.Emit({Op::ResolveCmd, Op::Dup, Op::Strlen});
    env.Jump(Op::JumpFalse1, missing);
    env.Emit(Op::List, 1);
    env.Bind(missing);
    return Compiled::Inline;
}

Compiled KobCompileInfoCoroutineCmd(CompileEnv& env, CommandWords words) {
    return EmitIfArity(env, words, 0, Op::CoroName);
}

Compiled KobCompileInfoLevelCmd(CompileEnv& env, CommandWords words) {
    if (words.size() > 2) return Compiled::Declined;
    return EmitOnArguments(env, words, words.size() == 1 ? Op::InfoLevelNumber : Op::InfoLevelArgs);
}

Compiled KobCompileInfoObjectClassCmd(CompileEnv& env, CommandWords words) {
    return EmitIfArity(env, words, 1, Op::KobooClass);
}

Compiled KobCompileInfoObjectNamespaceCmd(CompileEnv& env, CommandWords words) {
    return EmitIfArity(env, words, 1, Op::KobooNamespace);
}

Compiled KobCompileInfoObjectIsACmd(CompileEnv& env, CommandWords words) {
    if (words.size() != 3 || !words[1].Abbreviates("object")) return Compiled::Declined;
    return EmitOnArguments(env, words.From(1), Op::KobooIsObject);
}

Compiled KobCompileNextCmd(CompileEnv& env, CommandWords words) { return CompileNext(env, words, Op::KobooNext); }

Compiled KobCompileNextToCmd(CompileEnv& env, CommandWords words) {
    return words.size() < 2 ? Compiled::Declined : CompileNext(env, words, Op::KobooNextClass);
}

Compiled KobCompileSelfCmd(CompileEnv& env, CommandWords words) {
    if (words.size() == 1 || (words.size() == 2 && words[1].Abbreviates("object"))) {
        env.Emit(Op::KobooSelf);
    } else if (words.size() == 2 && words[1].Abbreviates("namespace")) {
        env.Emit({Op::KobooSelf, Op::Pop, Op::CurrentNamespace});  // the first fails outside a method
    } else {
        return Compiled::Declined;
    }
    return Compiled::Inline;
}

Compiled KobCompileClockClicksCmd(CompileEnv& env, CommandWords words) {
    if (words.size() != 2) return EmitIfArity(env, words, 0, Op::ClockRead, kClockClicks);
    bool micro = words[1].Abbreviates("-microseconds", 4);
    if (!micro && !words[1].Abbreviates("-milliseconds", 4)) return Compiled::Declined;
    env.Emit(Op::ClockRead, micro ? kClockMicroseconds : kClockMilliseconds);
    return Compiled::Inline;
}

Compiled KobCompileClockReadingCmd(CompileEnv& env, CommandWords words) {
    // An import inherits the compile procedure, but has client data of its own.
    Command* imported = KobResolveImportedCommand(words.command());
    auto clock = reinterpret_cast<intptr_t>((imported ? imported : words.command())->objClientData);
    return EmitIfArity(env, words, 0, Op::ClockRead, static_cast<int32_t>(clock));
}

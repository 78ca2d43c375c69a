// Compiling a script, command by command: inline where the command has a compile procedure that agrees, and as an
// invocation otherwise. The command map and the lines of the words are recorded on the way.
#include <algorithm>

#include "base/kobMachineStack.h"
#include "compile/kobCompile.h"
#include "interp/kobCallFrame.h"
#include "interp/kobCmdFrame.h"
#include "interp/kobCommand.h"
#include "interp/kobResult.h"

namespace {

using WordList = SmallVector<Word, 8>;

WordList LocateWords(const CompileEnv& env, const Parse& command) {
    WordList words;
    SourcePlace place = env.place;
    const char* passed = command.commandStart;
    for (const Kob_Token* token = command.tokenPtr; words.size() < command.numWords; token = TokenAfter(token)) {
        env.Advance(place, std::exchange(passed, token->start), token->start);
        words.push_back({token, place});
    }
    return words;
}

// Answers the index of the command in the map. Its code length is filled in when it is known.
int EnterCommand(CompileEnv& env, std::string_view text, CommandWords words) {
    auto srcOffset = static_cast<int32_t>(text.data() - env.source.data());
    env.commands.push_back({env.Here(), kNoOffset, srcOffset, SizeOf(text)});

    ExtCmdLoc& locations = *env.locations;
    locations.loc.push_back({srcOffset, words.size(), SizeOf(locations.lines)});
    locations.lines.push_back(words[0].place.line);
    for (const Word& word : words.From(1)) locations.lines.push_back(word.IsConstant() ? word.place.line : -1);
    return env.commands.size() - 1;
}

bool HasExpansion(CommandWords words) {
    return std::any_of(words.begin(), words.end(), [](const Word& word) { return word.IsExpanded(); });
}

// The command that the name means now, if its compile procedure is to be tried on these words.
Command* FindInlinable(Interp* interp, Kob_Obj* name, CommandWords words) {
    if (!name || (interp->flags & INTERP_NO_INLINE)) return nullptr;
    Command* command = Kob_FindCommand(interp, CStr(name), nullptr, 0);
    if (!command || !command->compileProc || !MayBeInlined(command)) return nullptr;
    return (command->flags & CMD_COMPILES_EXPANDED) || !HasExpansion(words) ? command : nullptr;
}

// Inline code is headed by a startCommand, which counts it and checks that it is still valid. Commands that begin at
// the same place share one, and the very first command of the code needs none.
bool CompileInline(CompileEnv& env, CommandWords words) {
    Checkpoint before(env);
    bool ownsStart = env.commandStart == CommandStart::Needed;
    if (ownsStart) env.Emit(Op::StartCommand);
    int32_t start = env.commandStart == CommandStart::Shared ? env.Here() - LengthOf(Op::StartCommand) : kNoOffset;

    if (KobCompileInvokedCommand(env, words) == Compiled::Declined) {
        before.Restore();
        return false;
    }
    if (start >= 0) {
        uint8_t* count = &env.code[start] + 1 + OperandWidth(OperandKind::Offset4);
        StoreInt4(count, Int4At(count) + 1);
    }
    if (ownsStart) SetFirstOperand(&env.code[start], env.Here() - start);
    return true;
}

void PushCommandWords(CompileEnv& env, CommandWords words, Kob_Obj* name) {
    if (name) KobPushCmdNameLiteral(env, name);
    for (const Word& word : words.From(name ? 1 : 0)) {
        PushArgument(env, word);
        if (word.IsExpanded()) env.Emit(Op::ExpandStkTop, env.currStackDepth);
    }
}

void CompileExpanded(CompileEnv& env, CommandWords words, Kob_Obj* name) {
    env.Emit(Op::ExpandStart);
    env.expansions.push_back(env.currStackDepth);
    PushCommandWords(env, words, name);
    KobEmitInvoke(env, Op::InvokeExpanded, words.size());
}

void CompileWords(CompileEnv& env, CommandWords words) {
    ObjRef name = words[0].Value();
    CommandRef command(FindInlinable(env.interp, name, words));
    if (command && CompileInline(env, words.For(command))) return;
    if (HasExpansion(words)) return CompileExpanded(env, words, name);
    KobCompileInvocation(env, words, name);
}

// Appends the command's code and a pop of its result, and answers its index in the command map.
int CompileCommand(CompileEnv& env, const Parse& command) {
    ScopedValue nesting(env.interp->numLevels, env.interp->numLevels + 1);
    WordList wordList = LocateWords(env, command);
    CommandWords words(wordList, nullptr);
    ScopedValue place(env.place, words[0].place);
    int depth = env.currStackDepth;
    int index = EnterCommand(env, command.CommandText(), words);

    CompileWords(env, words);
    env.CheckDepth(depth + 1);
    env.Emit(Op::Pop);
    env.commands[index].numCodeBytes = env.Here() - env.commands[index].codeOffset;
    return index;
}

// Takes back the pop after the last command, whose result is that of the script.
void KeepResult(CompileEnv& env, int command) {
    env.code.pop_back();
    env.commands[command].numCodeBytes--;
    env.AdjustDepth(1);
}

// Leaves an error when the script cannot even be looked at. Compiling may nest a quarter deeper than evaluating.
bool RefusesScript(Interp* interp, std::string_view script) {
    if (interp->numLevels / 5 > interp->maxNestingDepth / 4 || KobMachineStackIsLow()) {
        FailNestedTooDeeply(interp);
        return true;
    }
    if (script.size() <= kMaxTextLength) return false;
    Fail(interp, {"KOB", "LIMIT", "SCRIPTLENGTH"}, "Script length %td exceeds max permitted length %d.", script.size(),
         kMaxTextLength);
    return true;
}

// The values that an invoking instruction takes off the stack.
int OperandsTaken(Op op, int count) {
    switch (op) {
        case Op::InvokeStk1:
        case Op::InvokeStk4:
        case Op::InvokeExpanded: return count;
        case Op::InvokeReplace: return count + 1;
        case Op::EvalStk: return 1;
        case Op::ReturnStk: return 2;
        default: Panic("unexpected opcode");
    }
}

void EmitInvokingInstruction(CompileEnv& env, Op op, int count, int replaced) {
    if (op == Op::InvokeStk1) return env.EmitSized(op, count);
    env.Emit(op, count, replaced);
    if (op == Op::InvokeExpanded) {
        env.expansions.pop_back();
        env.AdjustDepth(1 - count);
    }
}

// The code that a break or a continue out of the instruction in `range` arrives at, without the instruction's result.
void EmitTrampolines(CompileEnv& env, Range range, std::optional<Range> breakLoop, std::optional<Range> continueLoop) {
    Label end = env.NewLabel();
    env.Jump(Op::Jump1, end);
    env.AdjustDepth(-1);
    env[range].stackDepth = env.currStackDepth;
    env[range].expandCount = env.expansions.size();
    if (breakLoop) {
        env[range].breakOffset = env.Here();
        env.ExitLoop(*breakLoop, KOB_BREAK);
    }
    if (continueLoop) {
        env.BindContinue(range);
        env.ExitLoop(*continueLoop, KOB_CONTINUE);
    }
    env.Bind(end);
}

}  // namespace

void KobCompileScript(CompileEnv& env, std::string_view script) {
    if (!env.interp) Panic("KobCompileScript() called on uninitialized CompileEnv");
    if (RefusesScript(env.interp, script)) return EmitCompileErrorAsSyntax(env);

    std::optional<int> lastCommand;
    Parse command(env.interp);
    for (std::string_view rest = script; !rest.empty(); rest = command.Rest()) {
        if (command.ReadCommand(rest) != KOB_OK) {
            Kob_LogCommandInfo(env.interp, script.data(), command.commandStart, SizeOf(command.FailedText()));
            return EmitCompileErrorAsSyntax(env);
        }
        env.Advance(env.place, rest.data(), command.commandStart);
        if (command.numWords > 0) lastCommand = CompileCommand(env, command);
        KobAdvanceLines(&env.place.line, command.commandStart, command.Rest().data());
    }
    if (!lastCommand) return env.Push("");
    KeepResult(env, *lastCommand);
}

bool MayBeInlined(const Command* command) {
    return !(command->nsPtr->flags & NS_NO_COMPILE) && !(command->flags & CMD_HAS_EXEC_TRACES);
}

Compiled KobCompileInvokedCommand(CompileEnv& env, CommandWords words) {
    CompileProc* compileProc = words.command()->compileProc;
    if (!compileProc) return Compiled::Declined;
    JumpScope scope(env);
    Checkpoint before(env);
    Compiled outcome = compileProc(env, words);
    if (outcome == Compiled::Declined) before.Restore();
    return outcome;
}

void KobPushCmdNameLiteral(CompileEnv& env, Kob_Obj* name) {
    Command* command = Kob_FindCommand(env.interp, CStr(name), nullptr, 0);
    int flags = LITERAL_CMD_NAME | (command && (command->flags & CMD_VIA_RESOLVER) ? LITERAL_UNSHARED : 0);
    int index = KobRegisterLiteral(&env, CStr(name), name->length, flags);
    if (command && command->hPtr) KobSetCmdNameObj(env.interp, KobFetchLiteral(&env, index), command);
    env.PushLiteral(index);
}

void KobCompileInvocation(CompileEnv& env, CommandWords words, Kob_Obj* name) {
    PushCommandWords(env, words, name);
    KobEmitInvoke(env, Op::InvokeStk1, words.size());
}

void KobEmitInvoke(CompileEnv& env, Op op, int count, int replaced) {
    int depthLeft = env.currStackDepth - OperandsTaken(op, count);
    int expansionsLeft = env.expansions.size() - (op == Op::InvokeExpanded);
    auto leavesClutter = [&](std::optional<Range> loop) {
        return loop && (env[*loop].stackDepth != depthLeft || env[*loop].expandCount != expansionsLeft);
    };
    std::optional<Range> breakLoop = env.EnclosingLoop(KOB_BREAK);
    std::optional<Range> continueLoop = env.EnclosingLoop(KOB_CONTINUE);
    if (!leavesClutter(continueLoop)) continueLoop.reset();
    if (!continueLoop && !leavesClutter(breakLoop)) return EmitInvokingInstruction(env, op, count, replaced);

    JumpScope scope(env);
    Range range = env.Looping([&] { EmitInvokingInstruction(env, op, count, replaced); });
    EmitTrampolines(env, range, breakLoop, continueLoop);
}

void EmitReturnWithOptions(CompileEnv& env, Op op, int completion, int level, Kob_Obj* options) {
    ObjRef held(options);
    if (level == 0 && (completion == KOB_BREAK || completion == KOB_CONTINUE)) {
        if (auto loop = env.EnclosingLoop(completion)) return env.ExitLoop(*loop, completion);
    }
    env.PushValue(options);
    env.Emit(op, completion, level);
}

void EmitCompileErrorAsSyntax(CompileEnv& env) {
    Interp* interp = env.interp;
    ObjRef message(Kob_GetObjResult(interp));
    KobAppendErrorStack(interp, CStr(message), SizeOf(Str(message)));
    env.Push(Str(message));
    Kob_Obj* options = KobRemoveErrorStackOption(interp, Kob_GetReturnOptions(interp, KOB_ERROR));
    EmitReturnWithOptions(env, Op::Syntax, KOB_ERROR, 0, options);
    Kob_ResetResult(interp);
}

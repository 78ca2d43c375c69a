// Emitting checked assembly code: into code of its own, or in place of an `assemble` command with a literal text.
#include "compile/kobAssembly.h"

#include "compile/commands/kobEmitters.h"
#include "compile/kobByteCodeValidity.h"

namespace {

// Unreachable blocks are left out. The blocks of one catch need not follow each other: each run of them is a range.
class AssemblyEmitter {
public:
    AssemblyEmitter(CompileEnv& env, const Assembly& assembly)
        : env_(env),
          assembly_(assembly),
          scope_(env),
          baseDepth_(env.currStackDepth),
          baseExceptDepth_(env.exceptDepth) {
        for (size_t i = 0; i < assembly.blocks.size(); i++) starts_.push_back(env.NewLabel());
    }

    int Emit();

private:
    struct Run {
        Range range;
        int enclosingCatch;
    };

    void EnterCatch(int enclosingCatch, int nesting);
    int EmitStep(const BasicBlock& block, const AssemblyStep& step);
    int EmitInline(const BasicBlock& block, const AssemblyStep& step);
    void AimTable(int index);
    int32_t OffsetOf(const Branch& branch) { return env_.OffsetOf(starts_[branch.block]); }

    CompileEnv& env_;
    const Assembly& assembly_;
    JumpScope scope_;
    int baseDepth_;
    int baseExceptDepth_;
    std::vector<Label> starts_;  // of the blocks
    std::vector<Run> runs_;
    int activeCatch_ = kNoBlock;
};

int AssemblyEmitter::Emit() {
    const auto& blocks = assembly_.blocks;
    for (int i = 0; i < SizeOf(blocks); i++) {
        if (!blocks[i].reachable) continue;
        env_.Bind(starts_[i]);
        env_.currStackDepth = baseDepth_ + static_cast<int32_t>(*blocks[i].stackDepth);
        EnterCatch(blocks[i].enclosingCatch, blocks[i].catchNesting);
        for (const AssemblyStep& step : blocks[i].steps) {
            if (EmitStep(blocks[i], step) != KOB_OK) return KOB_ERROR;
        }
    }
    EnterCatch(kNoBlock, 0);
    if (assembly_.finalDepth == 0) env_.Push("");
    env_.AdjustDepth(baseDepth_ + 1 - env_.currStackDepth);

    // No jump can grow any more, so offsets are final.
    for (auto [range, enclosingCatch] : runs_) env_[range].catchOffset = OffsetOf(blocks[enclosingCatch].branches[0]);
    for (int i = 0; i < SizeOf(blocks); i++) {
        if (blocks[i].reachable && blocks[i].EndsIn(Op::JumpTable)) AimTable(i);
    }
    return KOB_OK;
}

void AssemblyEmitter::EnterCatch(int enclosingCatch, int nesting) {
    if (enclosingCatch == activeCatch_) return;
    if (std::exchange(activeCatch_, enclosingCatch) != kNoBlock) env_.Close(runs_.back().range);
    env_.exceptDepth = baseExceptDepth_;
    if (enclosingCatch == kNoBlock) return;
    env_.exceptDepth += nesting - 1;
    runs_.push_back({env_.NewRange(RangeType::Catch), enclosingCatch});
    env_.Open(runs_.back().range);
}

int AssemblyEmitter::EmitStep(const BasicBlock& block, const AssemblyStep& step) {
    if (step.inlineText) return EmitInline(block, step);
    if (IsJump(step.op)) {
        env_.Jump(step.op, starts_[block.branches[0].block]);
    } else if (step.op == Op::BeginCatch4) {
        env_.Emit(step.op, env_.ranges.size());  // the range that the next block opens
    } else if (Describe(step.op).numOperands == 1) {
        env_.EmitSized(step.op, step.first);
    } else {
        env_.Emit(step.op, step.first, step.second);
    }
    return KOB_OK;
}

int AssemblyEmitter::EmitInline(const BasicBlock& block, const AssemblyStep& step) {
    int32_t offset = env_.Here();
    env_.place = step.place;
    if (step.op == Op::EvalStk) {
        KobCompileScript(env_, *step.inlineText);
    } else {
        KobCompileExpr(env_, *step.inlineText);
    }
    for (; offset < env_.Here(); offset += LengthOf(OpAt(&env_.code[offset]))) {
        if (CheckMayAppear(env_.interp, assembly_, block, OpAt(&env_.code[offset])) != KOB_OK) return KOB_ERROR;
    }
    return KOB_OK;
}

void AssemblyEmitter::AimTable(int index) {
    const BasicBlock& block = assembly_.blocks[index];
    auto& table = *static_cast<JumptableInfo*>(env_.auxData[block.steps.back().first].clientData);
    int32_t origin = env_.OffsetOf(starts_[index + 1]) - LengthOf(Op::JumpTable);
    for (const Branch& branch : block.branches) table.distances[Str(branch.key)] = OffsetOf(branch) - origin;
}

// Appends code that leaves one value.
int AssembleCode(CompileEnv& env, std::string_view text) {
    Assembly assembly;
    if (ReadAssembly(env, text, assembly) != KOB_OK || CheckAssembly(env.interp, assembly) != KOB_OK) return KOB_ERROR;
    return AssemblyEmitter(env, assembly).Emit();
}

const Kob_ObjType kAssembleCodeType = {
    .name = "assemblecode",
    .freeIntRepProc = FreeByteCodeInternalRep,
    .dupIntRepProc = DupByteCodeInternalRep,
};

}  // namespace

ByteCode* CompileAssembleObj(Interp* interp, Kob_Obj* text) {
    ByteCode* code = ByteCodeOf(text, kAssembleCodeType);
    if (code && IsValidFor(code, interp)) return code;

    CompileEnv env(interp, Str(text));
    if (AssembleCode(env, env.source) != KOB_OK) return nullptr;
    env.Emit(Op::Done);
    code = KobInitByteCodeObj(text, kAssembleCodeType, env);
    KobRecordLocalCache(interp, code);
    return code;
}

void NoteAssemblyError(Interp* interp, std::string_view commandWord) {
    AddErrorLine(interp, "(\"%s\" body, line %d)", commandWord, Kob_GetErrorLine(interp));
}

Compiled KobCompileAssembleCmd(CompileEnv& env, CommandWords words) {
    if (words.size() != 2 || !words[1].IsSimple()) return Compiled::Declined;
    Checkpoint before(env);
    env.place = words[1].place;
    if (AssembleCode(env, words[1].Text()) != KOB_OK) {
        NoteAssemblyError(env.interp, TextOf(*words[0].token));
        before.Restore();
        EmitCompileErrorAsSyntax(env);
    }
    return Compiled::Inline;
}

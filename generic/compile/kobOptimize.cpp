// The peephole optimizer. What it removes becomes nop bytes, so that no offset changes; only unreachable code at the
// very end is cut off.
#include <algorithm>

#include "compile/kobCompileEnv.h"

namespace {

constexpr int kNumCodeBranches = 4;

int32_t OffsetAfter(const CompileEnv& env, int32_t offset) { return offset + LengthOf(OpAt(&env.code[offset])); }

void Erase(CompileEnv& env, int32_t from, int32_t to) {
    std::fill(env.code.begin() + from, env.code.begin() + to, static_cast<uint8_t>(Op::Nop));
}

// The offsets at which execution can arrive other than from the instruction before, or at which a command starts.
class Targets {
public:
    explicit Targets(const CompileEnv& env) : marked_(env.Here() + 1) {
        Mark(env.Here());
        for (const CmdLocation& command : env.commands) Mark(command.codeOffset);
        for (const ExceptionRange& range : env.ranges) {
            for (int32_t target : {range.catchOffset, range.breakOffset, range.continueOffset}) Mark(target);
        }
        for (int32_t at = 0; at < env.Here(); at = OffsetAfter(env, at)) MarkTargetsOf(env, at);
    }

    bool Contain(int32_t offset) const { return marked_[offset]; }

private:
    void Mark(int32_t offset) {
        if (offset != kNoOffset) marked_[offset] = true;
    }

    void MarkTargetsOf(const CompileEnv& env, int32_t at) {
        const uint8_t* pc = &env.code[at];
        Op op = OpAt(pc);
        if (IsJump(op) || op == Op::StartCommand) {
            Mark(at + FirstOperandOf(pc));
        } else if (op == Op::BeginCatch4) {
            Mark(env.ranges[FirstOperandOf(pc)].codeOffset);
        } else if (op == Op::JumpTable) {
            auto* table = static_cast<JumptableInfo*>(env.auxData[FirstOperandOf(pc)].clientData);
            for (auto [key, distance] : table->distances) Mark(at + distance);
        } else if (op == Op::ReturnCodeBranch) {
            for (int slot = 0; slot < kNumCodeBranches; slot++) Mark(at + 1 + slot * LengthOf(Op::Jump1));
        }
    }

    SmallVector<bool, 256> marked_;
};

bool ConvertsItsOperand(Op op) {
    return (op >= Op::IncrScalar1 && op <= Op::IncrStk) || (op >= Op::JumpTrue1 && op <= Op::TryCvtToNumeric) ||
           op == Op::Expon;
}

std::optional<Op> OppositeJump(Op op) {
    switch (op) {
        case Op::JumpTrue1: return Op::JumpFalse1;
        case Op::JumpTrue4: return Op::JumpFalse4;
        case Op::JumpFalse1: return Op::JumpTrue1;
        case Op::JumpFalse4: return Op::JumpTrue4;
        default: return std::nullopt;
    }
}

bool UndoesPush(CompileEnv& env, const uint8_t* push, const uint8_t* next) {
    if (OpAt(next) == Op::Pop) return true;
    return OpAt(next) == Op::Strcat && FirstOperandOf(next) == 2 &&
           Str(KobFetchLiteral(&env, FirstOperandOf(push))).empty();
}

void SimplifyPair(CompileEnv& env, int32_t first, int32_t second) {
    Op op = OpAt(&env.code[first]);
    Op next = OpAt(&env.code[second]);
    if (op == Op::Push1 || op == Op::Push4) {
        if (UndoesPush(env, &env.code[first], &env.code[second])) Erase(env, first, OffsetAfter(env, second));
    } else if (op == Op::TryCvtToNumeric) {
        if (ConvertsItsOperand(next)) Erase(env, first, second);
    } else if (auto opposite = OppositeJump(next); opposite && op == Op::Not) {
        env.code[second] = static_cast<uint8_t>(*opposite);
        Erase(env, first, second);
    }
}

void SimplifyPairs(CompileEnv& env) {
    Targets targets(env);
    for (int32_t at = 0; at < env.Here(); at = OffsetAfter(env, at)) {
        if (OpAt(&env.code[at]) == Op::Nop) continue;
        int32_t next = OffsetAfter(env, at);
        while (!targets.Contain(next) && OpAt(&env.code[next]) == Op::Nop) next++;
        if (!targets.Contain(next)) SimplifyPair(env, at, next);
    }
}

// How far execution moves on from an instruction that does nothing else; 0 for one that has work to do.
int32_t IdleStep(const uint8_t* pc) {
    if (OpAt(pc) == Op::Nop) return 1;
    return OpAt(pc) == Op::Jump1 || OpAt(pc) == Op::Jump4 ? FirstOperandOf(pc) : 0;
}

// Aims every jump at the first instruction that it leads to that does something.
void ThreadJumps(CompileEnv& env) {
    SmallVector<int32_t, 256> visitedFrom(env.Here(), kNoOffset);
    for (int32_t at = 0; at < env.Here(); at = OffsetAfter(env, at)) {
        uint8_t* pc = &env.code[at];
        if (!IsJump(OpAt(pc))) continue;
        bool isShort = LengthOf(OpAt(pc)) == LengthOf(Op::Jump1);
        int32_t distance = FirstOperandOf(pc);
        while (std::exchange(visitedFrom[at + distance], at) != at) {
            int32_t further = distance + IdleStep(pc + distance);
            if (isShort && (further == 0 || !FitsInt1(further))) break;
            distance = further;
        }
        SetFirstOperand(pc, distance);
    }
}

void RemoveUnreachable(CompileEnv& env) {
    std::optional<Targets> targets;
    for (int32_t at = 0; at < env.Here() - 1; at = OffsetAfter(env, at)) {
        if (OpAt(&env.code[at]) != Op::Done) continue;
        if (!targets) targets.emplace(env);
        int32_t reachable = at + 1;
        while (!targets->Contain(reachable)) reachable = OffsetAfter(env, reachable);
        if (reachable == env.Here()) return env.code.resize(at + 1);
        Erase(env, at + 1, reachable);
    }
}

}  // namespace

void KobOptimizeBytecode(CompileEnv& env) {
    SimplifyPairs(env);
    ThreadJumps(env);
    RemoveUnreachable(env);
}

// Checking assembly code by its flow graph: on every path a block is reached inside the same catch and at the same
// stack depth, and no instruction reaches below the values that are its own to take.
#include <algorithm>

#include "compile/kobAssembly.h"
#include "values/kobOutcome.h"

namespace {

// What may run between catching an exception and its endCatch.
constexpr Op kCannotThrow[] = {
    Op::Push1,
    Op::Push4,
    Op::Pop,
    Op::Dup,
    Op::Jump1,
    Op::Jump4,
    Op::EndCatch,
    Op::PushResult,
    Op::PushReturnCode,
    Op::Streq,
    Op::Strneq,
    Op::Strcmp,
    Op::Strlen,
    Op::List,
    Op::Over,
    Op::PushReturnOpts,
    Op::Reverse,
    Op::Nop,
    Op::Strmap,
    Op::Strfind,
    Op::CoroName,
    Op::CurrentNamespace,
    Op::InfoLevelNumber,
    Op::ResolveCmd,
    Op::Strtrim,
    Op::StrtrimLeft,
    Op::StrtrimRight,
    Op::ConcatStk,
    Op::StrcaseUpper,
    Op::StrcaseLower,
    Op::StrcaseTitle,
    Op::NumericType,
    Op::Strlt,
    Op::Strgt,
    Op::Strle,
    Op::Strge,
};

// How many values an instruction leaves in place of those that it takes or looks at.
int64_t ValuesProduced(const AssemblyStep& step) {
    // The count includes values that are only looked at, since DepthAfter subtracts it from the
    // new depth to find how far down the instruction reached. An Over of 1 looks at two values and
    // adds one, so it counts 3: from depth 3 the new depth is 4, and 4 - 3 = 1 is the lowest place
    // touched.
    switch (step.op) {
        case Op::Over: return int64_t{step.first} + 2;
        case Op::Reverse: return step.first;
        case Op::Dup:
        case Op::TryCvtToBoolean: return 2;
        case Op::Pop:
        case Op::Nop:
        case Op::BeginCatch4:
        case Op::EndCatch:
        case Op::JumpTable:
        case Op::Variable:
        case Op::ConstStk:
        case Op::VerifyDict:
        case Op::UnsetScalar:
        case Op::UnsetArray:
        case Op::UnsetStk:
        case Op::UnsetArrayStk:
        case Op::ArrayMakeStk:
        case Op::ArrayMakeImm:
        case Op::DictRecombineStk:
        case Op::DictRecombineImm: return 0;
        default: return IsJump(step.op) ? 0 : 1;
    }
}

// Completes an error with the lines of the block in which it was found.
int Blame(Kob_Interp* interp, const Assembly& assembly, const BasicBlock& block) {
    // The block must be an element of assembly.blocks and not a copy, because its address tells
    // whether it is the last and where the next one lies.
    bool isLast = &block == &assembly.blocks.back();
    AddErrorLine(interp, "in assembly code between lines %d and %s", block.startLine,
                 isLast ? "end of assembly code" : StrFormat("%d", (&block + 1)->startLine));
    Kob_SetErrorLine(interp, block.startLine);
    return KOB_ERROR;
}

// Four passes over one Assembly, to be run in the order declared. ResolveLabels sets the block
// indexes that the two walks follow; CheckCatches sets the enclosing catch and the caught flag
// that CheckThrows and CheckStack read. A pass that fails leaves its error in the interpreter, and
// the later ones can't rely on its results.
class FlowCheck {
public:
    FlowCheck(Kob_Interp* interp, Assembly& assembly)
        : interp_(interp), assembly_(assembly), blocks_(assembly.blocks) {}

    int ResolveLabels();
    int CheckCatches();
    int CheckThrows();
    int CheckStack();

private:
    struct CatchArrival {
        int block;
        int enclosingCatch;
        bool caught;
    };
    struct StackArrival {
        int block;
        int64_t depth;
    };

    // Conditional jumps, jump tables and beginCatch go on to the next block as well as to their
    // branches; the two unconditional jumps don't.
    bool FallsThrough(int block) const {
        return block + 1 < SizeOf(blocks_) && !blocks_[block].EndsIn(Op::Jump1) && !blocks_[block].EndsIn(Op::Jump4);
    }
    int LeaveBlock(int index, std::vector<CatchArrival>& work);
    std::optional<int64_t> DepthAfter(const BasicBlock& block);
    int Refuse(const BasicBlock& block, const char* code, Text message) {
        Fail(interp_, {"KOB", "ASSEM", code}, "%s", message);
        return Blame(interp_, assembly_, block);
    }

    Kob_Interp* interp_;
    Assembly& assembly_;
    std::vector<BasicBlock>& blocks_;
};

int FlowCheck::ResolveLabels() {
    for (BasicBlock& block : blocks_) {
        for (Branch& branch : block.branches) {
            if (const int* target = assembly_.labels.find(Str(branch.label))) {
                branch.block = *target;
                continue;
            }
            Fail(interp_, {"KOB", "ASSEM", "NOLABEL", branch.label}, "undefined label \"%s\"", branch.label);
            Blame(interp_, assembly_, block);
            // Blame has just set the line of the block's start, so this has to come after it. The
            // next block exists because the reader opens one after each instruction that adds
            // branches.
            Kob_SetErrorLine(interp_, (&block + 1)->startLine);  // the jump begins the next block
            return KOB_ERROR;
        }
    }
    return KOB_OK;
}

// Passes the catch context on to the blocks that can follow.
int FlowCheck::LeaveBlock(int index, std::vector<CatchArrival>& work) {
    const BasicBlock& block = blocks_[index];
    bool begins = block.EndsIn(Op::BeginCatch4);
    // The body of a catch starts with nothing caught, even when the beginCatch itself stands in a
    // block that holds an exception.
    CatchArrival next{index + 1, begins ? index : block.enclosingCatch, block.caught && !begins};
    if (block.EndsIn(Op::EndCatch)) {
        if (block.enclosingCatch == kNoBlock) {
            return Refuse(block, "BADENDCATCH", "endCatch without a corresponding beginCatch");
        }
        next.enclosingCatch = blocks_[block.enclosingCatch].enclosingCatch;
        next.caught = false;
    }
    // A handler is still inside the catch it serves and starts out holding the exception, so its
    // path needs an endCatch too, its own or one shared with the body.
    for (const Branch& branch : block.branches)
        work.push_back({branch.block, next.enclosingCatch, next.caught || begins});
    if (FallsThrough(index)) work.push_back(next);
    return KOB_OK;
}

// A handler may join the normal path before their common endCatch; that stretch then counts as holding an exception.
int FlowCheck::CheckCatches() {
    for (std::vector<CatchArrival> work{{0, kNoBlock, false}}; !work.empty();) {
        auto [index, enclosingCatch, caught] = work.back();
        work.pop_back();
        BasicBlock& block = blocks_[index];
        if (block.reachable && block.enclosingCatch != enclosingCatch) {
            return Refuse(block, "BADCATCH", "execution reaches an instruction in inconsistent exception contexts");
        }
        // A block is walked again only when caught turns from false to true, which happens once at
        // most, so loops in the code come to an end. If the body reaches a block first and the
        // handler later, the second visit carries the flag on to the blocks after it.
        if (block.reachable && (block.caught || !caught)) continue;
        block.reachable = true;
        block.enclosingCatch = enclosingCatch;
        // The enclosing block was walked before this arrival was made, so its nesting is known:
        // code outside all catches has 0, the body of a catch there 1, and a catch nested in that
        // body 2.
        block.catchNesting = enclosingCatch == kNoBlock ? 0 : blocks_[enclosingCatch].catchNesting + 1;
        block.caught = caught;
        if (LeaveBlock(index, work) != KOB_OK) return KOB_ERROR;
    }
    // The code's only exit is the last block. If no path reaches it, it still has kNoBlock and
    // passes.
    int unclosed = blocks_.back().enclosingCatch;
    if (unclosed == kNoBlock) return KOB_OK;
    return Refuse(blocks_[unclosed], "UNCLOSEDCATCH", "catch still active on exit from assembly code");
}

int FlowCheck::CheckThrows() {
    for (const BasicBlock& block : blocks_) {
        for (const AssemblyStep& step : block.steps) {
            if (!step.inlineText && CheckMayAppear(interp_, assembly_, block, step.op) != KOB_OK) return KOB_ERROR;
        }
    }
    return KOB_OK;
}

std::optional<int64_t> FlowCheck::DepthAfter(const BasicBlock& block) {
    int64_t depth = *block.stackDepth;
    int64_t lowest = depth;
    for (const AssemblyStep& step : block.steps) {
        depth += step.inlineText ? 1 : StackEffectOf(step.op, step.first);
        // The net effect alone would miss a Dup at depth 0: the depth becomes 1, but 1 - 2 = -1
        // shows that it needed a value that wasn't there.
        lowest = std::min(lowest, depth - ValuesProduced(step));
    }
    if (lowest < 0) {
        Refuse(block, "BADSTACK", "stack underflow");
    } else if (block.enclosingCatch != kNoBlock && lowest < blocks_[block.enclosingCatch + 1].stackDepth) {
        // The depth at the start of the catch's body is the floor for body and handler alike: if
        // the body starts at depth 3, an instruction that reaches down to 2 is refused.
        Refuse(block, "BADSTACKINCATCH", "code pops stack below level of enclosing catch");
    } else {
        return depth;
    }
    return std::nullopt;
}

// The block after a beginCatch is visited before any other in that catch, so its depth is known to them all.
int FlowCheck::CheckStack() {
    for (std::vector<StackArrival> work{{0, 0}}; !work.empty();) {
        auto [index, depth] = work.back();
        work.pop_back();
        BasicBlock& block = blocks_[index];
        // An unset depth equals no number, so this holds only for a block already visited at the
        // same depth; it is where loops end.
        if (block.stackDepth == depth) continue;
        if (block.stackDepth) return Refuse(block, "BADSTACK", "inconsistent stack depths on two execution paths");
        block.stackDepth = depth;
        auto depthAfter = DepthAfter(block);
        if (!depthAfter) return KOB_ERROR;
        for (const Branch& branch : block.branches) work.push_back({branch.block, *depthAfter});
        // Pushed last so that it is popped first, ahead of a beginCatch's handler. In the other
        // order the handler would be checked while the floor that DepthAfter compares with is
        // still unset.
        if (FallsThrough(index)) work.push_back({index + 1, *depthAfter});
        if (&block == &blocks_.back()) assembly_.finalDepth = *depthAfter;
    }
    if (assembly_.finalDepth <= 1) return KOB_OK;
    return Refuse(blocks_.back(), "BADSTACK",
                  StrFormat("stack is unbalanced on exit from the code (depth=%d)", assembly_.finalDepth));
}

}  // namespace

int CheckMayAppear(Kob_Interp* interp, const Assembly& assembly, const BasicBlock& block, Op op) {
    // The list names what is allowed, so an opcode not entered there, such as a conditional jump,
    // is refused while an exception may be held.
    if (!block.caught || std::count(std::begin(kCannotThrow), std::end(kCannotThrow), op)) return KOB_OK;
    Fail(interp, {"KOB", "ASSEM", "BADTHROW"},
         "\"%s\" instruction may not appear in a context where an exception has been caught and not disposed of.",
         Describe(op).name);
    return Blame(interp, assembly, block);
}

int CheckAssembly(Kob_Interp* interp, Assembly& assembly) {
    FlowCheck check(interp, assembly);
    bool sound = check.ResolveLabels() == KOB_OK && check.CheckCatches() == KOB_OK && check.CheckThrows() == KOB_OK &&
                 check.CheckStack() == KOB_OK;
    return sound ? KOB_OK : KOB_ERROR;
}

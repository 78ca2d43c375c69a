// Labels, jumps and exception ranges.
//
// A forward jump starts short. When its label turns out to be too far away, three bytes are inserted behind it and
// every recorded offset beyond them moves. That may put another jump of the same construct out of reach, which is then
// widened in turn. The jumps of nested constructs move as a whole, and those of enclosing ones are not yet aimed.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/kobFormat.h"
#include "compile/kobCompileEnv.h"

namespace {

constexpr int kWidening = LengthOf(Op::Jump4) - LengthOf(Op::Jump1);

bool IsShort(Op jump) { return LengthOf(jump) == LengthOf(Op::Jump1); }

// A loop without a continue target raises the exception, for an enclosing range to take.
void ReplaceByContinue(uint8_t* jump) {
    memset(jump, static_cast<uint8_t>(Op::Nop), LengthOf(Op::Jump4));
    *jump = static_cast<uint8_t>(Op::Continue);
}

}  // namespace

JumpScope::JumpScope(CompileEnv& env)
    : env_(env), outer_(std::exchange(env.floor_, {env.labels_.size(), env.jumps_.size(), env.ranges.size()})) {}

JumpScope::~JumpScope() {
    env_.labels_.resize(env_.floor_.labels);
    env_.jumps_.resize(env_.floor_.jumps);
    env_.floor_ = outer_;
}

Label CompileEnv::NewLabel() {
    labels_.emplace_back();
    return static_cast<Label>(labels_.size() - 1);
}

Label CompileEnv::LabelHere() {
    Label label = NewLabel();
    Bind(label);
    return label;
}

void CompileEnv::Jump(Op op, Label target) {
    LabelState& label = State(target);
    int32_t distance = label.offset == kNoOffset ? 0 : label.offset - Here();
    jumps_.push_back({Here(), target, label.lastJump});
    Emit(IsShort(op) && -distance > INT8_MAX ? LongFormOf(op) : op, distance);
    if (label.lastJump < 0) label.stackDepth = currStackDepth;
    label.lastJump = jumps_.size() - 1;
}

void CompileEnv::Bind(Label label, int reach) {
    LabelState& state = State(label);
    state.offset = Here();
    if (state.lastJump >= 0) currStackDepth = state.stackDepth;

    // A command that can be jumped to has to be checked and counted by itself.
    if (commandStart == CommandStart::Shared) commandStart = CommandStart::Needed;

    for (int32_t i = state.lastJump; i >= 0; i = jumps_[i].previous) {
        if (!Aim(jumps_[i], reach)) Widen(jumps_[i].offset);
    }
}

// Writes the distance into a jump, unless the jump is too short for it.
bool CompileEnv::Aim(const JumpSite& jump, int reach) {
    int32_t target = State(jump.target).offset;
    if (target == kNoOffset) return true;
    uint8_t* pc = &code[jump.offset];
    if (IsShort(OpAt(pc)) && std::abs(target - jump.offset) > reach) return false;
    SetFirstOperand(pc, target - jump.offset);
    return true;
}

void CompileEnv::Widen(int32_t jumpOffset) {
    for (;;) {
        code.resize(Here() + kWidening);
        uint8_t* pc = &code[jumpOffset];
        std::copy_backward(pc + 1, code.end() - kWidening, code.end());
        *pc = static_cast<uint8_t>(LongFormOf(OpAt(pc)));
        MoveOffsetsBehind(jumpOffset, kWidening);

        const JumpSite* tooShort = nullptr;
        for (int i = floor_.jumps; i < jumps_.size(); i++) {
            if (!Aim(jumps_[i], INT8_MAX)) tooShort = &jumps_[i];
        }
        if (!tooShort) return;
        jumpOffset = tooShort->offset;
    }
}

void CompileEnv::MoveOffsetsBehind(int32_t jumpOffset, int32_t growth) {
    auto move = [=](int32_t& offset) {
        bool behind = offset > jumpOffset;
        if (behind) offset += growth;
        return behind;
    };
    for (int i = floor_.labels; i < labels_.size(); i++) move(labels_[i].offset);
    for (int i = jumps_.size(); i > 0 && move(jumps_[i - 1].offset);) i--;
    for (int i = loopExits_.size(); i > 0 && move(loopExits_[i - 1].offset);) i--;
    for (int i = commands.size(); i > 0 && move(commands[i - 1].codeOffset);) i--;

    for (int i = floor_.ranges; i < ranges.size(); i++) {
        ExceptionRange& range = ranges[i];
        if (!move(range.codeOffset) && range.codeOffset + range.numCodeBytes > jumpOffset) range.numCodeBytes += growth;
        for (int32_t* target : {&range.breakOffset, &range.continueOffset, &range.catchOffset}) move(*target);
    }
}

Range CompileEnv::NewRange(RangeType type) {
    auto range = static_cast<Range>(ranges.size());
    ranges.push_back({.type = type, .nestingLevel = exceptDepth});
    openRanges_.push_back({range, true});
    return range;
}

void CompileEnv::Open(Range range) {
    ExceptionRange& opened = (*this)[range];
    opened.codeOffset = Here();
    opened.stackDepth = currStackDepth;
    opened.expandCount = expansions.size();
    maxExceptDepth = std::max(maxExceptDepth, ++exceptDepth);
}

void CompileEnv::BeginCatch(Range range) {
    Emit(Op::BeginCatch4, static_cast<int32_t>(range));
    Open(range);
}

CompileEnv::OpenRange* CompileEnv::FindOpen(Range range) {
    OpenRange* open = &openRanges_.back();
    while (open->range != range) open--;
    return open;
}

void CompileEnv::Close(Range range) {
    (*this)[range].numCodeBytes = Here() - (*this)[range].codeOffset;
    openRanges_.erase(FindOpen(range));
    exceptDepth--;
}

void CompileEnv::LetContinuePass(Range range) { FindOpen(range)->supportsContinue = false; }

void CompileEnv::BindHandler(Range range) {
    (*this)[range].catchOffset = Here();
    currStackDepth = (*this)[range].stackDepth;
}

void CompileEnv::BindContinue(Range range) { (*this)[range].continueOffset = Here(); }

void CompileEnv::FinishLoop(Range range) {
    ExceptionRange& loop = (*this)[range];
    if (loop.type != RangeType::Loop) Panic("trying to finalize a loop exception range");
    loop.breakOffset = Here();

    LoopExit* kept = std::partition_point(loopExits_.begin(), loopExits_.end(),
                                          [&](const LoopExit& exit) { return exit.offset < loop.codeOffset; });
    for (LoopExit exit : std::span(kept, loopExits_.end())) {
        int32_t target = exit.completion == KOB_BREAK ? loop.breakOffset : loop.continueOffset;
        if (exit.loop != range) {
            *kept++ = exit;
        } else if (target == kNoOffset) {
            ReplaceByContinue(&code[exit.offset]);
        } else {
            SetFirstOperand(&code[exit.offset], target - exit.offset);
        }
    }
    loopExits_.resize(static_cast<Kob_Size>(kept - loopExits_.begin()));
}

std::optional<Range> CompileEnv::EnclosingLoop(int completion) const {
    for (int i = openRanges_.size(); i-- > 0;) {
        auto [range, supportsContinue] = openRanges_[i];
        if (ranges[static_cast<int>(range)].type == RangeType::Catch) break;
        if (completion == KOB_BREAK || supportsContinue) return range;
    }
    return std::nullopt;
}

bool CompileEnv::InsideCatch() const {
    return std::any_of(openRanges_.begin(), openRanges_.end(), [&](const OpenRange& open) {
        return ranges[static_cast<int>(open.range)].type == RangeType::Catch;
    });
}

void CompileEnv::ExitLoop(Range loop, int completion) {
    const ExceptionRange& range = (*this)[loop];
    ScopedValue depth(currStackDepth, currStackDepth);
    for (int i = expansions.size(); i-- > range.expandCount;) {
        Emit(Op::ExpandDrop);
        currStackDepth = expansions[i];
    }
    while (currStackDepth > range.stackDepth) Emit(Op::Pop);
    loopExits_.push_back({Here(), loop, completion});
    Emit(Op::Jump4);
}

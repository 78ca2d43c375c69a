// One run of compiled code, as its instructions see it.
//
// Every instruction has a function that does all that it can be asked to do, in the file of its group; the frequent
// ones also have a shortcut for their common case (kobShortcuts.h). The rules for both:
//  - Each operand on the stack holds a reference. An operand that nobody else holds may be changed in place.
//  - An instruction that fails leaves its operands where they are: the error stack shows them, and unwinding drops
//  them.
//  - Execution goes on at `next`, which is the following instruction unless this one changes it.
#pragma once

#include <type_traits>

#include "compile/kobByteCode.h"
#include "interp/kobCallFrame.h"
#include "interp/kobCallback.h"
#include "interp/kobCmdFrame.h"
#include "interp/kobExecEnv.h"
#include "interp/kobResult.h"
#include "interp/kobVar.h"
#include "values/kobNumberObj.h"

// What the loop is to do after an instruction.
enum class Step {
    Next,
    Resumed,  // the same, after a nested evaluation, perhaps in another run: poll first
    Raise,    // look for the range that takes the record's completion code
    Suspend,  // return that code to the callback driver; the run's own callback has been pushed
    Finish,   // end the run with that code
};

// A catch that has begun: what the stacks looked like then.
struct ActiveCatch {
    int32_t nestingLevel;  // of its range
    int32_t depth;
    int32_t numExpansions;
};

// A command with {*} words that is being put together.
struct Expansion {
    int32_t depth;             // below its first word
    int32_t outerExtraValues;  // the run's extraValues when it was opened
};

// For the operands that an instruction holds only for a moment, which the compiler does not count.
inline constexpr int32_t kSpareOperands = 2;

// What lasts while the run is suspended. It lies on the evaluation stack, followed by its catches and its operands.
// Only what a suspension saves (the frame's pc, resumeAt and top) is left unwritten by a run that begins at once in its
// caller's loop, which takes its registers from the code instead (EnterBodyRun): nothing reads them before the run
// waits for the first time.
struct alignas(StackWord) RunRecord {
    // First, so that the caller of a body that began in its caller's loop is the frame that this one nests in.
    CmdFrame cmdFrame;  // its codePtr is the code being run, and its pc that of the instruction that is suspended
    const uint8_t* resumeAt;
    Kob_Obj** bottom;  // just below the first operand
    Kob_Obj** top;
    int32_t cleanup;          // the operands that the result of the nested evaluation replaces
    int completion = KOB_OK;  // KOB_OK, or the code that is being raised or has been caught
    int32_t numCatches = 0;   // active, innermost last
    bool discardResult = false;
    bool checkInterp = true;  // something may have made the code stale since the last command began
    // A procedure's or a method's body that began in its caller's loop (KobBuildRun), which it returns to. Its room
    // belongs to the piece of the evaluation stack that its ending releases.
    bool inCallersLoop = false;
    // What the end of the run has to release beyond its room: an allocation of operands that have outgrown it, on the
    // evaluation stack, and the list of open expansions.
    uint8_t heldMemory = 0;

    // The compiler counts an expanded word as one value; this many more (or fewer) are really on the stack.
    int32_t extraValues = 0;
    int32_t numExpansions = 0;  // open, innermost last (Expansions)
    int32_t expansionRoom;      // that of heldExpansions, once the run holds kHeldExpansions
    Expansion* heldExpansions;
    Expansion ownExpansions[2];  // until they outgrow it; only those below numExpansions are read
    int32_t capacity;            // in operands, once the run holds kHeldOperands; else OperandCapacity of the code
    // When it has a procedure, it runs as soon as the run has ended, with the data words that its maker filled in; its
    // link is not used.
    NRE_callback ending;

    enum : uint8_t { kHeldOperands = 1, kHeldExpansions = 2 };

    // Inline, since a record is built for every run and every procedure call.
    KOB_INLINE RunRecord() { ending.procPtr = nullptr; }

    ByteCode* code() const { return cmdFrame.codePtr; }
    ActiveCatch* catches() { return reinterpret_cast<ActiveCatch*>(this + 1); }
    ActiveCatch& InnermostCatch() { return catches()[numCatches - 1]; }
    bool operandsMoved() const { return heldMemory & kHeldOperands; }
    Expansion* Expansions() { return heldMemory & kHeldExpansions ? heldExpansions : ownExpansions; }
    int32_t Capacity() const;
    RunRecord* caller() const { return inCallersLoop ? callerInLoop() : nullptr; }
    RunRecord* callerInLoop() const { return reinterpret_cast<RunRecord*>(cmdFrame.nextPtr); }  // where inCallersLoop
};
static_assert(std::is_trivially_destructible_v<RunRecord>);

// For a caller that begins a run itself, and the procedure calls that do (kobProcCall.cpp): the room on the evaluation
// stack that a run of the code takes, and the record of a run built in such room.
KOB_INLINE int32_t OperandCapacity(const ByteCode* code) { return code->maxStackDepth + kSpareOperands; }

KOB_INLINE size_t CatchBytes(const ByteCode* code) {
    return StackWordsFor(sizeof(ActiveCatch) * code->maxExceptDepth) * sizeof(StackWord);
}

KOB_INLINE size_t KobRunRoom(const ByteCode* code) {
    return sizeof(RunRecord) + CatchBytes(code) + sizeof(Kob_Obj*) * OperandCapacity(code);
}

// Where the operands begin in a run's room.
KOB_INLINE size_t KobOperandsOffset(const ByteCode* code) { return sizeof(RunRecord) + CatchBytes(code); }

KOB_INLINE int32_t RunRecord::Capacity() const { return operandsMoved() ? capacity : OperandCapacity(code()); }

// The type of a run's command frame.
KOB_INLINE LocationType LocationOf(const ByteCode* code) {
    return code->flags & KOB_BYTECODE_PRECOMPILED ? KOB_LOCATION_PREBC : KOB_LOCATION_BC;
}

// The parts of a record that every run needs, whether it begins at once or is scheduled. The frame has been nested.
KOB_INLINE RunRecord* KobBuildRunRecord(ByteCode* code, void* memory, bool discardResult, size_t operandsOffset,
                                        CmdFrame frame) {
    auto* operands = reinterpret_cast<Kob_Obj**>(static_cast<char*>(memory) + operandsOffset);
    frame.codePtr = code;
    // The reference is taken before the record is written, so that nothing comes between the record's defaults and
    // the values that replace them.
    KobPreserveByteCode(code);
    auto* record = new (memory) RunRecord;
    record->cmdFrame = frame;
    record->bottom = operands - 1;
    if (discardResult) record->discardResult = true;
    return record;
}

// The same for a run that is scheduled, with the registers that it will begin with.
KOB_INLINE RunRecord* KobBuildScheduledRun(Interp* interp, ByteCode* code, void* memory, bool discardResult) {
    CmdFrame frame = NestedCmdFrame(interp, LocationOf(code));
    RunRecord* record = KobBuildRunRecord(code, memory, discardResult, KobOperandsOffset(code), frame);
    record->cmdFrame.pc = record->resumeAt = code->codeStart;
    record->top = record->bottom;
    return record;
}

// The same for the body of a command that has begun as KobBeginEnteredCommand begins one, in room that the caller has
// taken in one piece with what the run's ending releases: nothing is scheduled, and the answer is the ending's data
// words to fill. The command has reset the ensemble rewrite, and only a run that is scheduled is asked to discard its
// result, which that run takes, so this one is not. The code has been measured as a procedure's body. Nothing between
// that command's finding the code current and the run's first instruction can make it stale, so its first command
// need not ask again. The run begins in the caller's loop (EnterBodyRun), whose record waits with its command frame
// the current one.
KOB_INLINE void** KobBuildRun(Interp* interp, ByteCode* code, void* room, Kob_NRPostProc* ending) {
    KOB_ASSERT(!(interp->evalFlags & EVAL_DISCARD_RESULT));
    CmdFrame frame = NestedCmdFrame(interp, LocationOf(code), interp->cmdFramePtr);
    RunRecord* record = KobBuildRunRecord(code, room, false, code->operandsOffset, frame);
    record->inCallersLoop = true;
    record->checkInterp = false;  // the command found the code current for the body's namespace (KobBodyIsReady)
    record->ending.procPtr = ending;
    return record->ending.data;
}

// Drops an operand's reference, which it holds.
KOB_INLINE void ReleaseOperand(Kob_Obj* value) { ReleaseHeld(value); }

// The state that instructions work on. The loop's own copy lives in registers, so every member function is inline.
struct Run {
    Interp* interp;
    RunRecord* record;
    Var* locals;
    Kob_Obj* const* literals;
    const uint8_t* pc;
    const uint8_t* next;
    Kob_Obj** top;

    // The operands in the code, by their distance from the opcode.
    KOB_INLINE int32_t Int4(int offset = 1) const { return Int4At(pc + offset); }
    KOB_INLINE int32_t Int1(int offset = 1) const { return Int1At(pc + offset); }
    KOB_INLINE int32_t Uint1(int offset = 1) const { return pc[offset]; }

    template <class Record>
    KOB_INLINE Record& Aux(int offset = 1) const {
        return record->code()->Aux<Record>(Int4(offset));
    }

    KOB_INLINE Var* Local(int32_t index) const { return FollowLinks(locals + index); }
    KOB_INLINE VarRef LocalRef(int32_t index) const { return {.var = Local(index), .index = index}; }

    // The value with `above` others above it, and the `count` values below those, deepest first.
    KOB_INLINE Kob_Obj*& At(int32_t above) const { return top[-above]; }
    KOB_INLINE ObjSpan Values(int32_t count, int32_t above = 0) const {
        return {top - above - count + 1, static_cast<size_t>(count)};
    }
    KOB_INLINE int32_t Depth() const { return static_cast<int32_t>(top - record->bottom); }

    KOB_INLINE void Push(Kob_Obj* value) {
        KOB_ASSERT(Depth() < record->Capacity());
        IncrRef(value);
        *++top = value;
    }

    // The same with a value whose reference the stack takes over.
    KOB_INLINE void PushTaken(ObjRef value) {
        KOB_ASSERT(Depth() < record->Capacity());
        *++top = value.release();
    }
    KOB_INLINE void Drop(int32_t count) {
        KOB_ASSERT(count <= Depth());
#pragma GCC unroll 4
        for (; count > 0; count--) ReleaseOperand(*top--);
    }
    KOB_INLINE void DropTo(int32_t depth) { Drop(Depth() - depth); }

    // Puts a value, which may be fresh or belong to one of them, in place of the top `count` values.
    KOB_INLINE void Replace(int32_t count, Kob_Obj* value) {
        IncrRef(value);
        Drop(count);
        KOB_ASSERT(Depth() < record->Capacity());
        *++top = value;
    }

    // Steps over the next instruction if it is a pop, for a result that then need not be pushed.
    KOB_INLINE bool SkipPop() {
        if (OpAt(next) != Op::Pop) return false;
        next += LengthOf(Op::Pop);
        return true;
    }

    // Steps over the push of a literal that a pop drops at once, where an `if` without an else goes on when it takes
    // no branch. Answers the count of the two towards the poll (the pop's), or 0 when they are not there.
    KOB_INLINE int SkipDroppedPush() {
        if (OpAt(next) != Op::Push1 || OpAt(next + LengthOf(Op::Push1)) != Op::Pop) return 0;
        next += LengthOf(Op::Push1) + LengthOf(Op::Pop);
        return 1;
    }

    // Hands a truth value straight to a conditional jump that follows, or else pushes it.
    KOB_INLINE void Branch(bool truth) {
        Op op = OpAt(next);
        if (op == Op::JumpFalse1) {
            next += truth ? LengthOf(Op::JumpFalse1) : Int1At(next + 1);
        } else if (op == Op::JumpTrue1) {
            next += truth ? Int1At(next + 1) : LengthOf(Op::JumpTrue1);
        } else if (op == Op::JumpFalse4 || op == Op::JumpTrue4) {
            next += truth == (op == Op::JumpTrue4) ? Int4At(next + 1) : LengthOf(Op::JumpTrue4);
        } else {
            Push(TruthObj(interp, truth));
        }
    }

    // The ways in which an instruction ends, each consuming `count` operands when it succeeds.

    KOB_INLINE Step Raise(int completion = KOB_ERROR) {
        record->completion = completion;
        return Step::Raise;
    }

    // With no result, or with the error of an operation.
    KOB_INLINE Step Consume(int32_t count, int code = KOB_OK) {
        if (code != KOB_OK) return Raise();
        Drop(count);
        return Step::Next;
    }

    // With a result; null stands for an error.
    KOB_INLINE Step Give(int32_t count, Kob_Obj* result) {
        if (!result) return Raise();
        Replace(count, result);
        return Step::Next;
    }

    // With a result that is mostly not wanted.
    KOB_INLINE Step Offer(int32_t count, Kob_Obj* result) {
        Step step = Give(count, result);
        if (result && SkipPop()) Drop(1);
        return step;
    }

    KOB_INLINE Step Decide(int32_t count, bool truth) {
        Drop(count);
        Branch(truth);
        return Step::Next;
    }

    // Decide, for a caller that counts towards the poll what was stepped over: where a jumpFalse that follows is taken,
    // it may step over a dropped push (SkipDroppedPush). Answers that count.
    KOB_INLINE int DecideAndSkip(int32_t count, bool truth) {
        Drop(count);
        Op op = OpAt(next);
        if (truth || (op != Op::JumpFalse1 && op != Op::JumpFalse4)) {
            Branch(truth);
            return 0;
        }
        next += op == Op::JumpFalse1 ? Int1At(next + 1) : Int4At(next + 1);
        return SkipDroppedPush();
    }
};

using Instruction = Step(Run& run);

#define KOB_DECLARE_INSTRUCTION(op, ...) Instruction Exec##op;
KOB_INSTRUCTIONS(KOB_DECLARE_INSTRUCTION)
#undef KOB_DECLARE_INSTRUCTION

// The rest of an invoke instruction whose `count` words have been looked at, and whose command's body cannot begin in
// this loop (KobEnterProc or KobOOEnterMethod answered null, and `command`), as the loop executes an
// instruction in full.
struct Command;
Step KobInvokeInFull(Run& run, int32_t count, Command* command);

// An invoke instruction whose `count` words have been looked at, and whose first names neither a procedure, an object
// nor a coroutine as far as can be told (KobMayNameProc, KobOOMayNameObject, KobMayNameCoroutine), as the loop executes
// it in full.
Step KobInvokeCommand(Run& run, int32_t count);

// An invoke instruction whose first word may name a coroutine (KobMayNameCoroutine), as the loop executes it in full.
Step KobInvokeCoroutine(Run& run, int32_t count);

// Whether what the compiler inlined may no longer be what the commands' names mean.
KOB_INLINE bool IsStale(const ByteCode* code, const Interp* interp) {
    bool changed =
        code->compileEpoch != interp->compileEpoch || code->nsEpoch != interp->varFramePtr->nsPtr->resolverEpoch;
    return changed && !(code->flags & KOB_BYTECODE_PRECOMPILED);
}

// The callback that carries a run from one stretch of instructions to the next. Its first data word is the record.
Kob_NRPostProc KEBCresume;

// Goes on after a nested evaluation has completed with this code, with the interpreter's result.
Step ResumeRun(Run& run, int code);

// The same in the run of another record, which `run` becomes.
Step SwitchRun(Run& run, RunRecord* record, int code);

// ResumeRun itself, for the road where the call would cost as much as the work: a coroutine's direct switch, which
// hands over a value (when it is not null) in place of the interpreter's result.
KOB_INLINE Step ResumeRunInline(Run& run, int code, ObjRef handedOver = {}) {
    RunRecord& record = *run.record;
    CmdFrame& frame = record.cmdFrame;
    if (frame.cmdObj) DecrRef(std::exchange(frame.cmdObj, nullptr));
    frame.cmd = nullptr;
    KobArgumentBCRelease(&frame);
    run.interp->cmdFramePtr = frame.nextPtr;
    record.checkInterp = true;

    if (run.interp->execEnvPtr->rewind) [[unlikely]] {
        record.completion = KOB_ERROR;
        return Step::Finish;
    }
    if (code != KOB_OK) return run.Raise(code);

    record.completion = KOB_OK;
    if (run.SkipPop()) {  // the result is not wanted, so the interpreter's need only be left empty
        if (!handedOver) EmptyResult(run.interp);
        run.Drop(record.cleanup);
        return Step::Resumed;
    }
    ObjRef result = handedOver ? std::move(handedOver) : TakeResult(run.interp);
    run.Drop(record.cleanup);
    run.PushTaken(std::move(result));
    return Step::Resumed;
}

// The run of a record, as it was left.
KOB_INLINE Run RunOf(Interp* interp, RunRecord* record) {
    return {.interp = interp,
            .record = record,
            .locals = interp->varFramePtr->compiledLocals,
            .literals = record->code()->objArrayPtr,
            .pc = record->cmdFrame.pc,
            .next = record->resumeAt,
            .top = record->top};
}

// The run of a record that is about to begin.
KOB_INLINE Run StartRun(Interp* interp, RunRecord* record) {
    // A result that is left over would keep a variable's value from being changed in place.
    if (IsShared(interp->objResultPtr)) SetResult(interp, NewObj());
    return RunOf(interp, record);
}

// Leaves the run waiting for a nested evaluation, whose result will replace `count` operands.
KOB_INLINE void Wait(Run& run, int32_t count) {
    RunRecord& record = *run.record;
    record.cmdFrame.pc = run.pc;
    record.resumeAt = run.next;
    record.top = run.top;
    record.cleanup = count;
    run.interp->cmdFramePtr = &record.cmdFrame;
}

// The words of a command, which may ask where they were written.
KOB_INLINE ObjSpan CommandWordsOf(Run& run, int32_t count, int32_t above = 0) {
    ObjSpan words = run.Values(count, above);
    if (run.interp->flags & INTERP_DEBUG_FRAME) KobArgumentBCEnter(&run.record->cmdFrame, words);
    return words;
}

// Goes on in the run of a body that has been built and not scheduled, in place of this one, which waits for it and
// which it returns to (RunRecord::caller). The body's command has begun with an empty result (KobBeginEnteredCommand).
KOB_INLINE void EnterBodyRun(Run& run, RunRecord* body) {
    KOB_ASSERT(body->caller() == run.record);
    const ByteCode* code = body->code();
    run = {.interp = run.interp,
           .record = body,
           .locals = run.interp->varFramePtr->compiledLocals,
           .literals = code->objArrayPtr,
           .pc = code->codeStart,
           .next = code->codeStart,
           .top = body->bottom};
}

// Makes the value on top the run's result, as its end will report it.
KOB_INLINE void DeliverResult(Run& run) {
    RunRecord& record = *run.record;
    if (run.Depth() == 0) [[unlikely]] {
        run.top--;  // the end of the run reports it
    } else if (!record.discardResult || record.completion != KOB_OK) {
        Kob_Obj* replaced = std::exchange(run.interp->objResultPtr, *run.top--);
        if (IsUnsharedEmpty(replaced)) {
            RecycleObj(replaced);  // mostly the result that the last command left, which owns nothing
        } else {
            ReleaseOperand(replaced);
        }
    }
}

// Takes the record's completion code to the range that handles it; Step::Finish when there is none.
Step Unwind(Run& run);

// Opens an expansion that begins at the present depth.
void KobOpenExpansion(Run& run);

// Leaves `count` expansions open. The values of the others stay on the stack.
inline void CloseExpansions(RunRecord& record, int32_t count) {
    if (count >= record.numExpansions) return;
    record.extraValues = record.Expansions()[count].outerExtraValues;
    record.numExpansions = count;
}

// A loop keeps two values without a type above its lists. The internal form of the upper one points at its ForeachInfo;
// that of the lower one is the number of iterations begun, and the number there are to be.
inline constexpr int32_t kLoopRecords = 2;

KOB_INLINE uintptr_t& IterationsBegun(Kob_Obj* counter) { return counter->internalRep.ptrAndWordValue.value; }
KOB_INLINE uintptr_t IterationsInAll(const Kob_Obj* counter) {
    return reinterpret_cast<uintptr_t>(counter->internalRep.ptrAndWordValue.ptr);
}

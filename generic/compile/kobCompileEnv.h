// A compilation under way: the growing code and all that goes with it, and the means to append to it.
//
// The environment keeps the books, so that a compile procedure reads like the listing that it produces. It tracks the
// stack depth, through jumps too, and when a jump has to be widened it moves everything that lies behind it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>

#include "base/kobHashTable.h"
#include "base/kobSmallVector.h"
#include "compile/kobAuxData.h"
#include "compile/kobByteCode.h"
#include "compile/kobInstructions.h"
#include "compile/kobLiteral.h"
#include "compile/kobWords.h"
#include "kob.h"

struct CmdFrame;

inline constexpr int kNoLocal = -1;

// A place in the code that jumps can name before it is known. It belongs to the JumpScope that it was made in.
enum class Label : int32_t {};

// An exception range, by its index.
enum class Range : int32_t {};

// Whether an inlined command needs a startCommand instruction of its own.
enum class CommandStart {
    Needed,
    Shared,  // nothing has been emitted since the last one, or at all
    Never,
};

// The literals of one compilation, each with a reference, and an index of those that were registered by text.
struct LocalLiterals {
    static constexpr int32_t kEnd = -1;
    struct Entry {
        Kob_Obj* value;
        uint32_t hash;
        int32_t next;  // in the same bucket
    };
    SmallVector<Entry, 60> entries;
    SmallVector<int32_t, 64> buckets;
};

struct CompileEnv {
    // `invoker` and `word` say where the script stands in the command that supplied it, for line numbers. The
    // procedure being compiled, if any, is taken over from the interpreter.
    CompileEnv(Kob_Interp* interp, std::string_view script, const CmdFrame* invoker = nullptr, int word = 0);
    ~CompileEnv();
    CompileEnv(const CompileEnv&) = delete;
    CompileEnv& operator=(const CompileEnv&) = delete;

    // Appends an instruction and applies its effect to the stack depth.
    void Emit(Op op, int32_t first = 0, int32_t second = 0);
    void Emit(std::initializer_list<Op> ops);

    // Emits the long form of `op` when the operand does not fit its one byte.
    void EmitSized(Op op, int32_t operand);

    void Push(std::string_view text);  // a shared literal
    void PushValue(Kob_Obj* value);    // this very value, with its internal form
    void PushLiteral(int index) { EmitSized(Op::Push1, index); }
    void Load(int local) { EmitSized(Op::LoadScalar1, local); }
    void Store(int local) { EmitSized(Op::StoreScalar1, local); }
    void PopInto(int local);

    // Joins the top `count` values into one string; one value is left alone.
    void Concatenate(int count);

    int32_t Here() const { return code.size(); }
    void AdjustDepth(int delta);
    void CheckDepth(int expected) const;

    // `op` is any of the six jumps; a short one is widened when its distance turns out not to fit. Binding a label
    // makes the stack depth what it was at the jumps to it. `reach` is the farthest that a short jump is to go.
    Label NewLabel();
    Label LabelHere();
    void Jump(Op op, Label target);
    void Bind(Label label, int reach = INT8_MAX);
    int32_t OffsetOf(Label label) { return State(label).offset; }

    // A range covers the code between Open, or BeginCatch which emits beginCatch4 first, and Close.
    Range NewRange(RangeType type);
    void Open(Range range);
    void BeginCatch(Range range);
    void Close(Range range);
    ExceptionRange& operator[](Range range) { return ranges[static_cast<int>(range)]; }

    // A new range around the code that `body` emits.
    template <typename Body>
    Range Catching(Body body) {
        Range range = NewRange(RangeType::Catch);
        BeginCatch(range);
        body();
        Close(range);
        return range;
    }
    template <typename Body>
    Range Looping(Body body) {
        Range range = NewRange(RangeType::Loop);
        Open(range);
        body();
        Close(range);
        return range;
    }

    // The targets of a range are here. The handler starts with the stack as it was at BeginCatch. FinishLoop binds
    // the break target and aims the loop's break and continue jumps, so every jump across the body is bound before it.
    void BindHandler(Range range);
    void BindContinue(Range range);
    void FinishLoop(Range range);

    // Hides an open loop range from `continue`.
    void LetContinuePass(Range range);

    // The innermost open range that a KOB_BREAK or KOB_CONTINUE raised here would meet, if it is a loop.
    std::optional<Range> EnclosingLoop(int completion) const;
    bool InsideCatch() const;

    // Drops what the loop's body has put on the stack and jumps to its break or continue target. The tracked depth
    // stays as it is.
    void ExitLoop(Range loop, int completion);

    // Hands a record over to the code, and returns the operand that names it.
    template <typename Record>
    int AddAux(std::unique_ptr<Record> record) {
        auxData.push_back({&Record::type, record.release()});
        return auxData.size() - 1;
    }

    // Moves a place over a stretch of the source, to the word or command that follows it.
    void Advance(SourcePlace& moved, const char* from, const char* to) const;

    // A new nameless local, or kNoLocal outside a procedure body.
    int NewTemporary();
    bool InProcedure() const { return procPtr != nullptr; }

    Kob_Interp* interp;  // null once the compilation has become a ByteCode
    std::string_view source;
    Proc* procPtr;
    HashTable<std::string_view, int> localsByName;  // the first of each name, once there are many to search
    Kob_Size indexedLocals = 0;                     // how many of the procedure's locals that table has seen
    SourcePlace place;                              // of what is being compiled
    CommandStart commandStart = CommandStart::Shared;
    int32_t currStackDepth = 0;
    int32_t maxStackDepth = 0;
    int32_t exceptDepth = 0;
    int32_t maxExceptDepth = 0;

    SmallVector<uint8_t, 250> code;
    LocalLiterals literals;
    SmallVector<ExceptionRange, 5> ranges;
    SmallVector<AuxData, 5> auxData;
    SmallVector<CmdLocation, 40> commands;
    SmallVector<int32_t, 8> expansions;  // the stack depth at which each open expansion began
    std::unique_ptr<ExtCmdLoc> locations;

private:
    friend class JumpScope;
    friend class Checkpoint;

    struct LabelState {
        int32_t offset = kNoOffset;
        int32_t stackDepth = 0;
        int32_t lastJump = -1;
    };
    struct JumpSite {
        int32_t offset;
        Label target;
        int32_t previous;  // jump to the same label
    };
    struct OpenRange {
        Range range;
        bool supportsContinue;
    };
    struct LoopExit {
        int32_t offset;  // of a jump4
        Range loop;
        int completion;
    };
    // Where the labels, jumps and ranges of the construct being compiled begin.
    struct Floor {
        Kob_Size labels = 0;
        Kob_Size jumps = 0;
        Kob_Size ranges = 0;
    };

    LabelState& State(Label label) { return labels_[static_cast<int>(label)]; }
    OpenRange* FindOpen(Range range);
    bool Aim(const JumpSite& jump, int reach);
    void Widen(int32_t jumpOffset);
    void MoveOffsetsBehind(int32_t jumpOffset, int32_t growth);

    SmallVector<LabelState, 16> labels_;
    SmallVector<JumpSite, 16> jumps_;
    SmallVector<OpenRange, 8> openRanges_;
    SmallVector<LoopExit, 8> loopExits_;  // sorted by offset
    Floor floor_;
};

// Holds the labels of one construct, which no jump enters or leaves. Widening a jump then has only that construct's
// jumps to look at. Every compile procedure is called in a scope of its own.
class JumpScope {
public:
    explicit JumpScope(CompileEnv& env);
    ~JumpScope();
    JumpScope(const JumpScope&) = delete;
    JumpScope& operator=(const JumpScope&) = delete;

private:
    CompileEnv& env_;
    CompileEnv::Floor outer_;
};

// The state of a compilation, to go back to when an attempt is given up. Literals and locals stay.
class Checkpoint {
public:
    explicit Checkpoint(CompileEnv& env);
    void Restore() const;

private:
    CompileEnv& env_;
    Kob_Size code_, ranges_, openRanges_, loopExits_, auxData_, commands_, expansions_;
    int32_t stackDepth_, exceptDepth_;
    CommandStart commandStart_;
    SourcePlace place_;
};

// Doubles the room for code.
void KobExpandCodeArray(CompileEnv* env);

// The index of the compiled local with this name, or kNoLocal. Only a procedure body gains locals; other code finds
// those of the frame that it is compiled for.
enum class IfMissing { Fail, Create };
int KobFindCompiledLocal(CompileEnv& env, std::string_view name, IfMissing ifMissing);

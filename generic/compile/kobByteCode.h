// Compiled code: one counted heap block that holds the instructions, their literals, exception ranges and auxiliary
// data, and the map from code back to the commands of the source.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/kobPreserve.h"
#include "base/kobRef.h"
#include "compile/kobAuxData.h"
#include "compile/kobInstructions.h"
#include "kob.h"
#include "values/kobObj.h"

struct CompileEnv;
struct LocalCache;
struct Proc;

inline constexpr int32_t kNoOffset = -1;

enum class RangeType : int32_t { Loop, Catch };

// A stretch of code, and where execution goes on when a break, a continue or an error arises in it.
struct ExceptionRange {
    RangeType type = RangeType::Loop;
    int32_t nestingLevel = 0;
    int32_t codeOffset = kNoOffset;
    int32_t numCodeBytes = kNoOffset;
    int32_t breakOffset = kNoOffset;
    int32_t continueOffset = kNoOffset;  // stays unset in a loop range that lets a continue pass
    int32_t catchOffset = kNoOffset;

    // What the code at the targets expects, whichever instruction raised the exception: this many expansions open,
    // and this operand depth when each word that they have expanded is counted as one value.
    int32_t expandCount = 0;
    int32_t stackDepth = 0;
};

// Where a command lies in the code and in the source.
struct CmdLocation {
    int32_t codeOffset = 0;
    int32_t numCodeBytes = 0;
    int32_t srcOffset = 0;
    int32_t numSrcBytes = 0;
};

struct ExtCmdLocEntry {
    int32_t srcOffset;
    int32_t nline;      // the number of words
    int32_t firstLine;  // index into ExtCmdLoc::lines
};

// Where the source came from, and the line of each of its words.
struct ExtCmdLoc {
    int type = 0;                     // KOB_LOCATION_BC, KOB_LOCATION_SOURCE or KOB_LOCATION_PROC
    int start = 1;                    // the line of the first byte
    ObjRef path;                      // the file, for KOB_LOCATION_SOURCE
    std::vector<ExtCmdLocEntry> loc;  // in the order of the command map
    std::vector<int> lines;

    // A word after the first that is not a constant has the line -1.
    std::span<int> LinesOf(size_t command) {
        return {lines.data() + loc[command].firstLine, static_cast<size_t>(loc[command].nline)};
    }

    // Forgets the commands from this one on.
    void Truncate(size_t command) {
        if (command < loc.size()) lines.resize(loc[command].firstLine);
        loc.resize(command);
    }
};

// The commands of a piece of code in the order of their code, followed by that many CmdLocation records, and the place
// that was looked up last, which is most often the next one too.
struct CommandIndex {
    int32_t lastOffset;
    int32_t lastCommand;  // -1 when no command holds that place
    CmdLocation* commands() { return reinterpret_cast<CmdLocation*>(this + 1); }
};
static_assert(sizeof(CommandIndex) % alignof(CmdLocation) == 0);

enum ByteCodeFlags : uint32_t {
    KOB_BYTECODE_PRECOMPILED = 1,   // the literals are plain references, and the code is never compiled again
    KOB_BYTECODE_RESOLVE_VARS = 2,  // a resolver has a say in what the compiled locals are
    KOB_BYTECODE_STALE = 4,         // a command has just been evaluated from its source in place of its code
};

struct ByteCode {
    KobHandle* interpHandle;
    uint32_t compileEpoch;
    Kob_Namespace* nsPtr;
    uint32_t nsEpoch;
    int32_t refCount;
    uint32_t flags;
    const char* source;  // owned by the value that was compiled
    Proc* procPtr;
    int32_t numCommands;
    int32_t numSrcBytes;
    int32_t numCodeBytes;
    int32_t numLitObjects;
    int32_t numExceptRanges;
    int32_t numAuxDataItems;
    int32_t numCmdLocBytes;
    int32_t maxExceptDepth;
    int32_t maxStackDepth;
    uint8_t* codeStart;
    Kob_Obj** objArrayPtr;
    ExceptionRange* exceptArrayPtr;
    AuxData* auxDataArrayPtr;
    uint8_t* codeDeltaStart;  // the four streams of the command map; CmdLocationReader decodes them
    uint8_t* codeLengthStart;
    uint8_t* srcDeltaStart;
    uint8_t* srcLengthStart;
    LocalCache* localCachePtr;  // of the frame that a script, as opposed to a procedure body, was compiled for
    ExtCmdLoc* locations;       // owned, never null
    // The command map decoded, owned; made when a place in the code is first looked up, for the lookups after it.
    mutable struct CommandIndex* commandIndex;

    // What a call of the code as a procedure's body takes of the evaluation stack, in bytes: its frame with the locals,
    // and its run. Worked out at the first such call; 0 until then. With them, what every such call would work out
    // again: the number of locals, and where the run's operands begin in its room.
    uint32_t frameBytes;
    uint32_t runBytes;
    int32_t frameLocals;
    uint32_t operandsOffset;
    uint32_t callWords;  // the frame and the run together, as words of the evaluation stack with their marker

    std::span<Kob_Obj*> Literals() const { return {objArrayPtr, static_cast<size_t>(numLitObjects)}; }
    std::span<ExceptionRange> Ranges() const { return {exceptArrayPtr, static_cast<size_t>(numExceptRanges)}; }
    std::span<AuxData> AuxItems() const { return {auxDataArrayPtr, static_cast<size_t>(numAuxDataItems)}; }

    template <typename Record>
    Record& Aux(int index) const {
        return *static_cast<Record*>(auxDataArrayPtr[index].clientData);
    }
};

// Walks the command map, which is sorted by code offset. Next may be called numCommands times.
class CmdLocationReader {
public:
    explicit CmdLocationReader(const ByteCode& code)
        : codeDelta_(code.codeDeltaStart),
          codeLength_(code.codeLengthStart),
          srcDelta_(code.srcDeltaStart),
          srcLength_(code.srcLengthStart) {}

    const CmdLocation& Next() {
        location_.codeOffset += Read(codeDelta_);
        location_.numCodeBytes = Read(codeLength_);
        location_.srcOffset += Read(srcDelta_);
        location_.numSrcBytes = Read(srcLength_);
        return location_;
    }

    // An item is one signed byte, or this mark and four bytes.
    static constexpr uint8_t kLongItem = 0xFF;

private:
    static int32_t Read(const uint8_t*& stream) {
        if (*stream != kLongItem) return Int1At(stream++);
        stream += 5;
        return Int4At(stream - 4);
    }

    const uint8_t* codeDelta_;
    const uint8_t* codeLength_;
    const uint8_t* srcDelta_;
    const uint8_t* srcLength_;
    CmdLocation location_;
};

// Builds the block, with one reference, from a finished compilation, which is used up.
ByteCode* KobInitByteCode(CompileEnv& env);

// The same, and stores the code in the first internal word of the value under the given type.
ByteCode* KobInitByteCodeObj(Kob_Obj* value, const Kob_ObjType& type, CompileEnv& env);

inline ByteCode* KobPreserveByteCode(ByteCode* code) {
    code->refCount++;
    return code;
}

void KobFreeByteCode(ByteCode* code);

KOB_INLINE void KobReleaseByteCode(ByteCode* code) {
    if (--code->refCount == 0) KobFreeByteCode(code);
}

using ByteCodeRef = Ref<ByteCode, KobReleaseByteCode>;

// Ties code that is no procedure body to the local variables of the current frame, which it may address by index.
void KobRecordLocalCache(Kob_Interp* interp, ByteCode* code);

// The procedures of every value type that holds compiled code. A duplicate keeps only the text.
void FreeByteCodeInternalRep(Kob_Obj* value);
void DupByteCodeInternalRep(Kob_Obj* source, Kob_Obj* copy);

extern const Kob_ObjType kobByteCodeType;

// The code that a value holds under the given type, or null.
inline ByteCode* ByteCodeOf(const Kob_Obj* value, const Kob_ObjType& type = kobByteCodeType) {
    return HasType(value, type) ? Rep<ByteCode>(value) : nullptr;
}

// Sees a finished compilation before it is stored; any answer but KOB_OK keeps it from being stored.
using CompileHookProc = int(Kob_Interp* interp, CompileEnv* env, void* clientData);

// Compiles a value as a script. Errors in the script become code that raises them, so only the hook can fail.
int KobSetByteCodeFromAny(Kob_Interp* interp, Kob_Obj* value, CompileHookProc* hook = nullptr,
                          void* clientData = nullptr);

// The peephole optimizer, which every interpreter starts with.
void KobOptimizeBytecode(CompileEnv& env);

// Making and freeing blocks of compiled code, and the "bytecode" type of the values that hold them.
#include "compile/kobByteCode.h"

#include <algorithm>

#include "compile/kobByteCodeValidity.h"
#include "compile/kobCompile.h"
#include "interp/kobCommand.h"
#include "interp/kobProc.h"
#include "values/kobContLines.h"

namespace {

using Stream = SmallVector<uint8_t, 64>;

// The command map in the form that CmdLocationReader reads.
struct EncodedCmdMap {
    explicit EncodedCmdMap(std::span<const CmdLocation> commands) {
        CmdLocation previous;
        for (const CmdLocation& command : commands) {
            if (command.codeOffset < previous.codeOffset) Panic("EncodeCmdLocMap: bad code offset");
            if (command.numCodeBytes < 0) Panic("EncodeCmdLocMap: bad code length");
            if (command.numSrcBytes < 0) Panic("EncodeCmdLocMap: bad source length");
            Append(codeDeltas, command.codeOffset - previous.codeOffset);
            Append(codeLengths, command.numCodeBytes);
            Append(srcDeltas, command.srcOffset - previous.srcOffset);
            Append(srcLengths, command.numSrcBytes);
            previous = command;
        }
    }

    static void Append(Stream& stream, int32_t item) {
        if (item >= -INT8_MAX && item <= INT8_MAX && item != -1) return stream.push_back(static_cast<uint8_t>(item));
        uint8_t bytes[5] = {CmdLocationReader::kLongItem};
        StoreInt4(bytes + 1, item);
        stream.append(bytes);
    }

    Kob_Size size() const { return codeDeltas.size() + codeLengths.size() + srcDeltas.size() + srcLengths.size(); }

    Stream codeDeltas, codeLengths, srcDeltas, srcLengths;
};

constexpr size_t Aligned(size_t size) { return (size + 7) & ~size_t{7}; }

template <class Items>
size_t AlignedSizeOf(const Items& items) {
    return Aligned(items.size() * sizeof items[0]);  // NOLINT(bugprone-sizeof-expression): items may be pointers
}

// Copies the items to the next part of the block, and answers where they are; null when there are none.
template <class Items>
auto* Place(char*& next, const Items& items) {
    auto* part = reinterpret_cast<typename Items::value_type*>(next);
    std::uninitialized_copy(items.begin(), items.end(), part);
    next += AlignedSizeOf(items);
    return items.empty() ? nullptr : part;
}

// The header, followed by the parts that it points at.
ByteCode* AllocateBlock(const CompileEnv& env) {
    SmallVector<Kob_Obj*, 60> literals;
    for (const auto& literal : env.literals.entries) literals.push_back(literal.value);
    EncodedCmdMap map(env.commands);

    size_t size = Aligned(sizeof(ByteCode)) + AlignedSizeOf(env.code) + AlignedSizeOf(literals) +
                  AlignedSizeOf(env.ranges) + AlignedSizeOf(env.auxData) + map.size();
    auto* next = static_cast<char*>(Kob_Alloc(size));
    auto* code = new (next) ByteCode{};
    next += Aligned(sizeof(ByteCode));
    code->codeStart = Place(next, env.code);
    code->objArrayPtr = Place(next, literals);
    code->exceptArrayPtr = Place(next, env.ranges);
    code->auxDataArrayPtr = Place(next, env.auxData);

    code->codeDeltaStart = reinterpret_cast<uint8_t*>(next);
    code->codeLengthStart = std::copy(map.codeDeltas.begin(), map.codeDeltas.end(), code->codeDeltaStart);
    code->srcDeltaStart = std::copy(map.codeLengths.begin(), map.codeLengths.end(), code->codeLengthStart);
    code->srcLengthStart = std::copy(map.srcDeltas.begin(), map.srcDeltas.end(), code->srcDeltaStart);
    std::copy(map.srcLengths.begin(), map.srcLengths.end(), code->srcLengthStart);
    code->numCmdLocBytes = map.size();
    return code;
}

void RecordContext(ByteCode* code, Interp* interp) {
    Namespace* ns = interp->varFramePtr ? interp->varFramePtr->nsPtr : interp->globalNsPtr;
    code->interpHandle = KobHandlePreserve(interp->handle);
    code->compileEpoch = interp->compileEpoch;
    code->nsPtr = ns;
    code->nsEpoch = ns->resolverEpoch;
    if (ns->resolvers.compiledVarResProc || interp->resolverPtr) code->flags |= KOB_BYTECODE_RESOLVE_VARS;
}

// Instructions through which other code can run or other frames can be reached, so that commands may change.
bool ReachesOutside(Op op) {
    switch (op) {
        case Op::InvokeStk1:
        case Op::InvokeStk4:
        case Op::InvokeExpanded:
        case Op::InvokeReplace:
        case Op::EvalStk:
        case Op::ExprStk:
        case Op::Upvar:
        case Op::Nsupvar:
        case Op::Variable:
        case Op::Yield:
        case Op::YieldToInvoke:
        case Op::KobooNext:
        case Op::KobooNextClass: return true;
        default: return false;
    }
}

bool IsSystemProcedure(const Proc* proc) {
    if (!proc || !proc->cmdPtr) return false;
    const std::string& name = proc->cmdPtr->nsPtr->fullName;
    return name == "::kob" || name.starts_with("::kob::");
}

// The code has startCommand instructions, but nothing needs its commands counted and nothing can redefine them.
bool CanDropCommandStarts(const CompileEnv& env) {
    bool hasCommandStarts = false;
    for (const uint8_t* pc = env.code.begin(); pc < env.code.end(); pc += LengthOf(OpAt(pc))) {
        if (ReachesOutside(OpAt(pc))) return false;
        hasCommandStarts |= OpAt(pc) == Op::StartCommand;
    }
    return hasCommandStarts && !Kob_GetParentInterp(env.interp) &&
           !Kob_LimitTypeEnabled(env.interp, KOB_LIMIT_COMMANDS | KOB_LIMIT_TIME) && !IsSystemProcedure(env.procPtr);
}

void CompileWholeScript(CompileEnv& env, Kob_Obj* value) {
    if (const ContLineLoc* continuations = KobGetContLineInfo(value)) env.place.clNext = continuations->offsets.data();
    KobCompileScript(env, env.source);
    env.Emit(Op::Done);
}

int SetByteCodeFromAny(Interp* interp, Kob_Obj* value) {
    return interp ? KobSetByteCodeFromAny(interp, value) : KOB_ERROR;
}

}  // namespace

const Kob_ObjType kobByteCodeType = {
    .name = "bytecode",
    .freeIntRepProc = FreeByteCodeInternalRep,
    .dupIntRepProc = DupByteCodeInternalRep,
    .setFromAnyProc = SetByteCodeFromAny,
};

void FreeByteCodeInternalRep(Kob_Obj* value) { KobReleaseByteCode(Rep<ByteCode>(value)); }

void DupByteCodeInternalRep(Kob_Obj*, Kob_Obj*) {}

ByteCode* KobInitByteCode(CompileEnv& env) {
    if (!env.interp) Panic("KobInitByteCodeObj() called on uninitialized CompileEnv");
    ByteCode* code = AllocateBlock(env);
    RecordContext(code, std::exchange(env.interp, nullptr));
    code->refCount = 1;
    code->source = env.source.data();
    code->procPtr = env.procPtr;
    code->numCommands = env.commands.size();
    code->numSrcBytes = SizeOf(env.source);
    code->numCodeBytes = env.code.size();
    code->numLitObjects = env.literals.entries.size();
    code->numExceptRanges = env.ranges.size();
    code->numAuxDataItems = env.auxData.size();
    code->maxExceptDepth = env.maxExceptDepth;
    code->maxStackDepth = env.maxStackDepth;
    code->locations = env.locations.release();
    return code;
}

ByteCode* KobInitByteCodeObj(Kob_Obj* value, const Kob_ObjType& type, CompileEnv& env) {
    // Code that held a reference to the value that owns it would never be freed.
    for (auto& literal : env.literals.entries) {
        if (literal.value != value) continue;
        literal.value = ObjRef(NewString(Str(value))).release();
        KobReleaseLiteral(env.interp, value);
    }
    ByteCode* code = KobInitByteCode(env);
    SetRep(value, type, code);
    return code;
}

void KobFreeByteCode(ByteCode* code) {
    Interp* literalOwner = code->flags & KOB_BYTECODE_PRECOMPILED ? nullptr : CompilerOf(code);
    for (Kob_Obj* literal : code->Literals()) {
        if (literal) KobReleaseLiteral(literalOwner, literal);
    }
    for (const AuxData& item : code->AuxItems()) FreeAuxData(item);
    delete code->locations;
    Kob_Free(code->commandIndex);
    if (code->localCachePtr) KobReleaseLocalCache(code->localCachePtr);
    KobHandleRelease(code->interpHandle);
    Kob_Free(code);
}

void KobRecordLocalCache(Interp* interp, ByteCode* code) {
    code->localCachePtr = interp->varFramePtr->localCachePtr;
    if (code->localCachePtr) code->localCachePtr->refCount++;
}

int KobSetByteCodeFromAny(Interp* interp, Kob_Obj* value, CompileHookProc* hook, void* clientData) {
    CompileEnv env(interp, Str(value), interp->invokeCmdFramePtr, interp->invokeWord);
    Checkpoint blank(env);
    CompileWholeScript(env, value);
    if (CanDropCommandStarts(env)) {
        blank.Restore();
        KobReleaseLocalLiterals(env);
        env.commandStart = CommandStart::Never;
        CompileWholeScript(env, value);
    }
    if (interp->optimizer) interp->optimizer(env);
    int code = hook ? hook(interp, &env, clientData) : KOB_OK;
    if (code == KOB_OK) KobInitByteCodeObj(value, kobByteCodeType, env);
    return code;
}

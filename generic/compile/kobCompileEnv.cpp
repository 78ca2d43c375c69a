// The compile environment: its making and unmaking, the emission of instructions, and the compiled locals.
#include "compile/kobCompileEnv.h"

#include <algorithm>

#include "execute/kobSourceInfo.h"
#include "interp/kobCmdFrame.h"
#include "interp/kobProc.h"

namespace {

void LocateInInvoker(ExtCmdLoc& locations, CmdFrame invoker, int word) {
    if (invoker.type == KOB_LOCATION_BC) KobGetSrcInfoForPc(&invoker);
    if (invoker.lineOf(word) < 0) return;
    locations.start = invoker.lineOf(word);
    locations.type = invoker.type;
    if (invoker.type == KOB_LOCATION_SOURCE) locations.path = invoker.path;
}

void LocateInScriptFile(ExtCmdLoc& locations, Interp* interp) {
    interp->evalFlags &= ~EVAL_FROM_FILE;
    Kob_Obj* path = interp->scriptFile ? Kob_FSGetNormalizedPath(interp, interp->scriptFile) : nullptr;
    locations.type = KOB_LOCATION_SOURCE;
    locations.path = path ? path : NewObj();
}

void AppendOperand(CompileEnv& env, OperandKind kind, int32_t value) {
    for (int byte = OperandWidth(kind); byte-- > 0;) env.code.push_back(static_cast<uint8_t>(value >> (8 * byte)));
}

void FreeAuxDataFrom(CompileEnv& env, Kob_Size first) {
    for (; env.auxData.size() > first; env.auxData.pop_back()) FreeAuxData(env.auxData.back());
}

int AddLocal(Proc* proc, CompiledLocal local) {
    proc->locals.push_back(std::move(local));
    return SizeOf(proc->locals) - 1;
}

// A body may name thousands of variables, so beyond a few the names are looked up in a table, which learns of the
// locals added since it last looked.
int FindNamedLocal(CompileEnv& env, std::string_view name) {
    constexpr Kob_Size kSearchedLocals = 16;
    const auto& locals = env.procPtr->locals;
    if (SizeOf(locals) <= kSearchedLocals) {
        for (int i = 0; i < SizeOf(locals); i++) {
            if (locals[i].name && Str(locals[i].name) == name) return i;
        }
        return kNoLocal;
    }
    for (; env.indexedLocals < SizeOf(locals); env.indexedLocals++) {
        const CompiledLocal& local = locals[env.indexedLocals];
        if (!local.name) continue;
        auto [index, isNew] = env.localsByName.insert(Str(local.name));
        if (isNew) index = env.indexedLocals;
    }
    const int* index = env.localsByName.find(name);
    return index ? *index : kNoLocal;
}

}  // namespace

const InstructionDesc* KobGetInstructionTable() { return kInstructionTable; }

CompileEnv::CompileEnv(Interp* compiler, std::string_view script, const CmdFrame* invoker, int word)
    : interp(compiler),
      source(script),
      procPtr(std::exchange(compiler->compiledProcPtr, nullptr)),
      locations(std::make_unique<ExtCmdLoc>()) {
    locations->type = procPtr ? KOB_LOCATION_PROC : KOB_LOCATION_BC;
    if (invoker) {
        LocateInInvoker(*locations, *invoker, word);
    } else if (interp->evalFlags & EVAL_FROM_FILE) {
        LocateInScriptFile(*locations, interp);
    }
    place.line = locations->start;
}

CompileEnv::~CompileEnv() {
    if (!interp) return;
    KobReleaseLocalLiterals(*this);
    FreeAuxDataFrom(*this, 0);
}

void KobExpandCodeArray(CompileEnv* env) { env->code.reserve(2 * env->code.size()); }

void CompileEnv::Emit(Op op, int32_t first, int32_t second) {
    const InstructionDesc& desc = Describe(op);
    code.push_back(static_cast<uint8_t>(op));
    AppendOperand(*this, desc.opTypes[0], first);
    AppendOperand(*this, desc.opTypes[1], second);
    if (commandStart != CommandStart::Never) {
        commandStart = op == Op::StartCommand ? CommandStart::Shared : CommandStart::Needed;
    }
    AdjustDepth(static_cast<int>(StackEffectOf(op, first)));
}

void CompileEnv::Emit(std::initializer_list<Op> ops) {
    for (Op op : ops) Emit(op);
}

void CompileEnv::EmitSized(Op op, int32_t operand) {
    bool overflows = operand > UINT8_MAX && OperandWidth(Describe(op).opTypes[0]) == 1;
    Emit(overflows ? LongFormOf(op) : op, operand);
}

void CompileEnv::Push(std::string_view text) { PushLiteral(KobRegisterLiteral(this, text.data(), SizeOf(text), 0)); }

void CompileEnv::PushValue(Kob_Obj* value) { PushLiteral(KobAddLiteralEntry(this, value)); }

void CompileEnv::PopInto(int local) {
    Store(local);
    Emit(Op::Pop);
}

void CompileEnv::Concatenate(int count) {
    for (; count > UINT8_MAX; count -= UINT8_MAX - 1) Emit(Op::Strcat, UINT8_MAX);
    if (count > 1) Emit(Op::Strcat, count);
}

void CompileEnv::AdjustDepth(int delta) {
    currStackDepth += delta;
    maxStackDepth = std::max(maxStackDepth, currStackDepth);
}

void CompileEnv::CheckDepth(int expected) const {
    if (currStackDepth != expected) {
        Panic("bad stack depth computations: is %zu, should be %zu", currStackDepth, expected);
    }
}

int CompileEnv::NewTemporary() {
    return procPtr ? AddLocal(procPtr, {.name = nullptr, .flags = VAR_TEMPORARY}) : kNoLocal;
}

int KobFindCompiledLocal(CompileEnv& env, std::string_view name, IfMissing ifMissing) {
    if (!env.InProcedure()) {
        const LocalCache* cache = env.interp->varFramePtr->localCachePtr;
        return cache ? cache->find(name) : kNoLocal;
    }
    if (int index = FindNamedLocal(env, name); index != kNoLocal) return index;
    return ifMissing == IfMissing::Create ? AddLocal(env.procPtr, {.name = ObjRef(NewString(name))}) : kNoLocal;
}

Checkpoint::Checkpoint(CompileEnv& env)
    : env_(env),
      code_(env.code.size()),
      ranges_(env.ranges.size()),
      openRanges_(env.openRanges_.size()),
      loopExits_(env.loopExits_.size()),
      auxData_(env.auxData.size()),
      commands_(env.commands.size()),
      expansions_(env.expansions.size()),
      stackDepth_(env.currStackDepth),
      exceptDepth_(env.exceptDepth),
      commandStart_(env.commandStart),
      place_(env.place) {}

void Checkpoint::Restore() const {
    env_.code.resize(code_);
    env_.ranges.resize(ranges_);
    env_.openRanges_.resize(openRanges_);
    env_.loopExits_.resize(loopExits_);
    FreeAuxDataFrom(env_, auxData_);
    env_.commands.resize(commands_);
    env_.locations->Truncate(commands_);
    env_.expansions.resize(expansions_);
    env_.currStackDepth = stackDepth_;
    env_.exceptDepth = exceptDepth_;
    env_.commandStart = commandStart_;
    env_.place = place_;
}

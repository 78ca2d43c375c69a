// Finding the command, the exception range and the operands that belong to a place in compiled code. Only errors and
// introspection come here, but errors may come often: the first lookup in a piece of code decodes its command map,
// and the lookups after it search that, or find the place that was looked up last.
#include "execute/kobSourceInfo.h"

#include <algorithm>
#include <new>

#include "base/kobAlloc.h"
#include "execute/kobExecute.h"
#include "interp/kobCmdFrame.h"
#include "values/kobListObj.h"

namespace {

void UpdateStringOfInstName(Kob_Obj* value) {
    uintptr_t opcode = value->internalRep.ptrAndWordValue.value;
    SetStringRep(value, opcode < kNumOpcodes ? kInstructionTable[opcode].name : StrFormat("inst_%zu", opcode));
}

constexpr Kob_ObjType kInstNameType = {.name = "instname", .updateStringProc = UpdateStringOfInstName};

// The number of operands that the error stack shows for an instruction.
int32_t OperandsShown(const uint8_t* pc) {
    using enum Op;
    Op op = OpAt(pc);
    if (op == InvokeStk1 || op == InvokeStk4) return FirstOperandOf(pc);
    if (op >= Bitor && op <= Mod) return 2;
    if (op >= Uplus && op <= TryCvtToNumeric) return 1;
    for (Op unary : {ExprStk, Strlen, ExpandStkTop, ReturnStk}) {
        if (op == unary) return 1;
    }
    for (Op binary : {Streq, Strneq, Strcmp, Strindex, Strmatch, ReturnImm, Expon, ListIn, ListNotIn, Syntax, Regexp}) {
        if (op == binary) return 2;
    }
    return 0;
}

KOB_NOINLINE CommandIndex* NewIndexOf(const ByteCode* code) {
    auto count = static_cast<size_t>(code->numCommands);
    void* block = Kob_Alloc(sizeof(CommandIndex) + count * sizeof(CmdLocation));
    auto* index = new (block) CommandIndex{.lastOffset = -1, .lastCommand = -1};
    CmdLocationReader reader(*code);
    for (size_t i = 0; i < count; i++) {
        index->commands()[i] = reader.Next();
        KOB_ASSERT(i == 0 || index->commands()[i].codeOffset >= index->commands()[i - 1].codeOffset);
    }
    return code->commandIndex = index;
}

KOB_INLINE CommandIndex* IndexOf(const ByteCode* code) {
    return code->commandIndex ? code->commandIndex : NewIndexOf(code);
}

// Of the commands that begin at or before the offset, the innermost around it is the last one that reaches it.
KOB_NOINLINE int InnermostCommand(CommandIndex* index, int32_t count, int32_t offset) {
    std::span<const CmdLocation> commands(index->commands(), static_cast<size_t>(count));
    auto later = std::ranges::upper_bound(commands, offset, {}, &CmdLocation::codeOffset);
    for (auto command = static_cast<int>(later - commands.begin()); command-- > 0;) {
        if (offset - commands[command].codeOffset < commands[command].numCodeBytes) return command;
    }
    return -1;
}

void FindCommandText(CmdFrame* frame, const SourceCommand& command) {
    frame->cmd = command.text.data();
    frame->len = SizeOf(command.text);
}

}  // namespace

std::optional<SourceCommand> GetSrcInfoForPc(const ByteCode* code, const uint8_t* pc) {
    auto offset = static_cast<int32_t>(pc - code->codeStart);
    KOB_ASSERT(offset >= 0 && offset < code->numCodeBytes);

    CommandIndex* index = IndexOf(code);
    if (index->lastOffset != offset) {
        index->lastCommand = InnermostCommand(index, code->numCommands, offset);
        index->lastOffset = offset;
    }
    if (index->lastCommand < 0) return std::nullopt;
    const CmdLocation& command = index->commands()[index->lastCommand];
    return SourceCommand{TextView(code->source + command.srcOffset, command.numSrcBytes), index->lastCommand};
}

const ExceptionRange* ExceptRangeForPc(const ByteCode* code, const uint8_t* pc, int completion) {
    auto offset = static_cast<int32_t>(pc - code->codeStart);
    for (int32_t index = code->numExceptRanges - 1; index >= 0; index--) {
        const ExceptionRange& range = code->exceptArrayPtr[index];
        if (offset < range.codeOffset || offset - range.codeOffset >= range.numCodeBytes) continue;
        if (range.type == RangeType::Catch || completion == KOB_BREAK) return &range;
        if (completion == KOB_CONTINUE && range.continueOffset != kNoOffset) return &range;
    }
    return nullptr;
}

void KobGetSrcInfoForPc(CmdFrame* frame) {
    KOB_ASSERT(frame->type == KOB_LOCATION_BC);
    std::optional<SourceCommand> command = GetSrcInfoForPc(frame->codePtr, frame->pc);
    if (!command) return;
    FindCommandText(frame, *command);

    ExtCmdLoc& locations = *frame->codePtr->locations;
    if (command->index >= SizeOf(locations.loc)) Kob_Panic("LocSearch failure");
    std::span<int> lines = locations.LinesOf(command->index);
    frame->line = lines.data();
    frame->nline = SizeOf(lines);
    frame->type = static_cast<LocationType>(locations.type);
    frame->path = locations.path;
}

Kob_Obj* KobGetSourceFromFrame(CmdFrame* frame, Kob_Size objc, Kob_Obj* const objv[]) {
    if (!frame) return Kob_NewListObj(objc, objv);
    if (frame->cmdObj) return frame->cmdObj;

    if (!frame->cmd && frame->codePtr) {
        if (auto command = GetSrcInfoForPc(frame->codePtr, frame->pc)) FindCommandText(frame, *command);
    }
    frame->cmdObj = frame->cmd ? NewString(TextView(frame->cmd, frame->len)) : Kob_NewListObj(objc, objv);
    IncrRef(frame->cmdObj);
    return frame->cmdObj;
}

namespace {

// A new value whose text is the name of an instruction.
Kob_Obj* NewInstNameObj(uint8_t opcode) {
    Kob_Obj* name = AllocObj(&kInstNameType);
    name->internalRep.ptrAndWordValue = {nullptr, opcode};
    return name;
}

}  // namespace

InnerContext KobInnerContext(const uint8_t* pc, Kob_Obj* const* top) {
    int32_t count = OperandsShown(pc);
    return {NewInstNameObj(*pc), {top + 1 - count, top + 1}};
}

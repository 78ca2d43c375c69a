// Finding the command, the exception range and the operands that belong to a place in compiled code. Only errors and
// introspection come here, so the command map is simply read from its start.
#include "execute/kobSourceInfo.h"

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

void FindCommandText(CmdFrame* frame, const SourceCommand& command) {
    frame->cmd = command.text.data();
    frame->len = SizeOf(command.text);
}

}  // namespace

std::optional<SourceCommand> GetSrcInfoForPc(const ByteCode* code, const uint8_t* pc) {
    auto offset = static_cast<int32_t>(pc - code->codeStart);
    KOB_ASSERT(offset >= 0 && offset < code->numCodeBytes);

    std::optional<SourceCommand> innermost;
    CmdLocationReader reader(*code);
    for (int index = 0; index < code->numCommands; index++) {
        const CmdLocation& command = reader.Next();
        if (command.codeOffset > offset) break;
        if (offset - command.codeOffset >= command.numCodeBytes) continue;
        innermost = {TextView(code->source + command.srcOffset, command.numSrcBytes), index};
    }
    return innermost;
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

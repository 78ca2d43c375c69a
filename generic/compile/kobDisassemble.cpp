// The disassembler. Code, source and literals are only read; nothing is compiled or converted here.
#include "compile/kobDisassemble.h"

#include <string>

#include "base/kobSmallVector.h"
#include "base/kobUtf.h"
#include "compile/kobStringClasses.h"
#include "interp/kobCmdFrame.h"
#include "interp/kobProc.h"
#include "values/kobDictObj.h"
#include "values/kobIndex.h"
#include "values/kobListObj.h"

namespace {

// How much of a text a listing quotes.
constexpr size_t kSourceWidth = 55;
constexpr size_t kNoteWidth = 40;

struct Operand {
    OperandKind kind;
    int32_t value;
};

SmallVector<Operand, 2> OperandsOf(const uint8_t* pc) {
    const InstructionDesc& desc = Describe(OpAt(pc++));
    SmallVector<Operand, 2> operands;
    for (OperandKind kind : std::span(desc.opTypes, desc.numOperands)) {
        operands.push_back({kind, OperandAt(pc, kind)});
        pc += OperandWidth(kind);
    }
    return operands;
}

std::string IndexText(int32_t index) {
    if (index > KOB_INDEX_END) return StrFormat("%d", index);
    return index == KOB_INDEX_END ? "end" : StrFormat("end-%d", KOB_INDEX_END - index);
}

std::vector<CmdLocation> CommandsOf(const ByteCode& code) {
    std::vector<CmdLocation> commands;
    for (CmdLocationReader reader(code); SizeOf(commands) < code.numCommands;) commands.push_back(reader.Next());
    return commands;
}

std::string_view SourceOf(const ByteCode& code) { return TextView(code.source, code.numSrcBytes); }

std::string_view SourceOf(const ByteCode& code, const CmdLocation& command) {
    return SourceOf(code).substr(command.srcOffset, command.numSrcBytes);
}

Kob_Obj* SourceFileOf(const ByteCode& code) {
    return code.locations->type == KOB_LOCATION_SOURCE ? code.locations->path.get() : nullptr;
}

int32_t LastByteOf(const ExceptionRange& range) { return range.codeOffset + range.numCodeBytes - 1; }

SmallVector<const char*, 4> FlagWordsOf(const CompiledLocal& local) {
    SmallVector<const char*, 4> words{"scalar"};
    if (local.flags & VAR_ARGUMENT) words.push_back("arg");
    if (local.flags & VAR_TEMPORARY) words.push_back("temp");
    if (local.flags & VAR_RESOLVED) words.push_back("resolved");
    return words;
}

std::string Escaped(Kob_UniChar ch) {
    switch (ch) {
        case '"': return "\\\"";
        case '\n': return "\\n";
        case '\v': return "\\v";
        case '\f': return "\\f";
        case '\r': return "\\r";
        case '\t': return "\\t";
        default:
            if (ch >= ' ' && ch <= '~') return StrFormat("%c", ch);
            return ch > 0xFFFF ? StrFormat("\\U%08x", ch) : StrFormat("\\u%04x", ch);
    }
}

std::string Quoted(std::string_view text, size_t width) {
    std::string shown;
    for (Kob_UniChar ch : CodePoints(text)) {
        if (shown.size() >= width) return StrFormat("\"%s...\"", shown);
        shown += Escaped(ch);
    }
    return StrFormat("\"%s\"", shown);
}

ObjRef PrintedAuxData(ByteCode& code, const AuxData& item, int32_t offset) {
    ObjRef text(NewObj());
    item.type->printProc(item.clientData, text, &code, offset);
    return text;
}

class Listing {
public:
    explicit Listing(ByteCode& code) : code_(code), commands_(CommandsOf(code)) {}

    void AddHeader(Interp* interp);
    void AddLocals(const Proc& proc);
    void AddRanges();
    void AddCommandMap();
    void AddCode();
    Kob_Obj* ToObj() const { return NewString(text_); }

private:
    template <class... Args>
    void Add(Format<Args...> format, const Args&... args) {
        text_ += StrFormat(format, args...);
    }
    int32_t AddInstructions(int32_t offset, int32_t end);
    void FormatInstruction(int32_t offset);
    void AddOperand(Operand operand);
    std::string NoteOn(Operand operand, int32_t offset) const;
    std::string NoteOnLocal(int32_t index) const;

    ByteCode& code_;
    std::vector<CmdLocation> commands_;
    std::string text_;
};

void Listing::AddHeader(Interp* interp) {
    Add("ByteCode %p, refCt %td, epoch %td, interp %p (epoch %td)\n", &code_, code_.refCount, code_.compileEpoch,
        interp, interp->compileEpoch);
    Add("  Source %s", Quoted(SourceOf(code_), kSourceWidth));
    if (Kob_Obj* file = SourceFileOf(code_)) Add("\n  File \"%s\" Line %d", file, code_.locations->start);
    Add("\n  Cmds %d, src %td, inst %td, litObjs %td, aux %td, stkDepth %td, code/src 0.00\n", code_.numCommands,
        code_.numSrcBytes, code_.numCodeBytes, code_.numLitObjects, code_.numAuxDataItems, code_.maxStackDepth);
}

void Listing::AddLocals(const Proc& proc) {
    Add("  Proc %p, refCt %td, args %td, compiled locals %td\n", &proc, proc.refCount, proc.numArgs,
        proc.locals.size());
    for (const CompiledLocal& local : proc.locals) {
        Add("      slot %td", &local - proc.locals.data());
        for (const char* word : FlagWordsOf(local)) Add(", %s", word);
        if (local.name) Add(", \"%s\"", local.name);
        Add("\n");
    }
}

void Listing::AddRanges() {
    if (code_.numExceptRanges > 0)
        Add("  Exception ranges %td, depth %td:\n", code_.numExceptRanges, code_.maxExceptDepth);
    for (const ExceptionRange& range : code_.Ranges()) {
        bool isLoop = range.type == RangeType::Loop;
        Add("      %td: level %td, %s, pc %td-%td, ", &range - code_.exceptArrayPtr, range.nestingLevel,
            isLoop ? "loop" : "catch", range.codeOffset, LastByteOf(range));
        if (isLoop) {
            Add("continue %td, break %td\n", range.continueOffset, range.breakOffset);
        } else {
            Add("catch %td\n", range.catchOffset);
        }
    }
}

void Listing::AddCommandMap() {
    if (commands_.empty()) return;
    Add("  Commands %d:", code_.numCommands);
    for (int number = 1; const CmdLocation& command : commands_) {
        Add("%s%4td: pc %d-%d, src %d-%d", number % 2 ? "\n   " : "     ", number, command.codeOffset,
            command.codeOffset + command.numCodeBytes - 1, command.srcOffset,
            command.srcOffset + command.numSrcBytes - 1);
        number++;
    }
    Add("\n");
}

void Listing::AddCode() {
    int32_t offset = 0;
    for (int number = 1; const CmdLocation& command : commands_) {
        offset = AddInstructions(offset, command.codeOffset);
        Add("  Command %td: %s\n", number++, Quoted(SourceOf(code_, command), kSourceWidth));
    }
    AddInstructions(offset, code_.numCodeBytes);
}

int32_t Listing::AddInstructions(int32_t offset, int32_t end) {
    for (; offset < end; offset += LengthOf(OpAt(code_.codeStart + offset))) FormatInstruction(offset);
    return offset;
}

void Listing::FormatInstruction(int32_t offset) {
    const uint8_t* pc = code_.codeStart + offset;
    SmallVector<Operand, 2> operands = OperandsOf(pc);
    std::string note;
    Add("    (%u) %s ", offset, Describe(OpAt(pc)).name);
    for (Operand operand : operands) {
        AddOperand(operand);
        note += NoteOn(operand, offset);
    }
    if (OpAt(pc) == Op::StartCommand) note = StrFormat("next cmd at %s, %u cmds start here", note, operands[1].value);
    Add("%s%s\n", note.empty() ? "" : "\t# ", note);

    for (auto [kind, value] : operands) {
        const AuxData* item = kind == OperandKind::Aux4 ? &code_.auxDataArrayPtr[value] : nullptr;
        if (item && item->type->printProc) Add("\t\t[%s]\n", PrintedAuxData(code_, *item, offset));
    }
}

void Listing::AddOperand(Operand operand) {
    switch (operand.kind) {
        case OperandKind::Int1:
        case OperandKind::Int4:
        case OperandKind::Offset1:
        case OperandKind::Offset4: return Add("%+d ", operand.value);
        case OperandKind::Index4: return Add("%s ", IndexText(operand.value));
        case OperandKind::Local1:
        case OperandKind::Local4: return Add("%%v%u ", operand.value);
        case OperandKind::StrClass1: return Add("%s ", kStringClassTable[operand.value].name);
        default: return Add("%u ", operand.value);
    }
}

std::string Listing::NoteOn(Operand operand, int32_t offset) const {
    switch (operand.kind) {
        case OperandKind::Offset1:
        case OperandKind::Offset4: return StrFormat("pc %u", offset + operand.value);
        case OperandKind::Literal1:
        case OperandKind::Literal4: return Quoted(Str(code_.objArrayPtr[operand.value]), kNoteWidth);
        case OperandKind::Local1:
        case OperandKind::Local4: return code_.procPtr ? NoteOnLocal(operand.value) : "";
        default: return "";
    }
}

std::string Listing::NoteOnLocal(int32_t index) const {
    const auto& locals = code_.procPtr->locals;
    if (index >= SizeOf(locals)) Panic("FormatInstruction: bad local var index %u (%td locals)", index, locals.size());
    return locals[index].name ? "var " + Quoted(Str(locals[index].name), kNoteWidth) : StrFormat("temp var %u", index);
}

template <class Items, class Convert>
Kob_Obj* NewListOf(const Items& items, Convert convert) {
    Kob_Obj* list = NewList();
    for (const auto& item : items) ListAppend(list, convert(item));
    return list;
}

Kob_Obj* DescribeLocal(const CompiledLocal& local) {
    Kob_Obj* flags = NewListOf(FlagWordsOf(local), NewString);
    return local.name ? NewList({flags, local.name.get()}) : NewList({flags});
}

Kob_Obj* DescribeRange(const ExceptionRange& range) {
    std::string extent =
        StrFormat("level %td from %td to %td", range.nestingLevel, range.codeOffset, LastByteOf(range));
    if (range.type == RangeType::Catch) return ObjFormat("type catch %s catch %td", extent, range.catchOffset);
    return ObjFormat("type loop %s break %td continue %td", extent, range.breakOffset, range.continueOffset);
}

Kob_Obj* DescribeOperand(Operand operand, int32_t offset) {
    switch (operand.kind) {
        case OperandKind::Index4: return ObjFormat(".%s", IndexText(operand.value));
        case OperandKind::Local1:
        case OperandKind::Local4: return ObjFormat("%%%d", operand.value);
        case OperandKind::Aux4: return ObjFormat("?%d", operand.value);
        case OperandKind::Offset1:
        case OperandKind::Offset4: return ObjFormat("pc %d", offset + operand.value);
        case OperandKind::Literal1:
        case OperandKind::Literal4: return ObjFormat("@%d", operand.value);
        case OperandKind::StrClass1: return ObjFormat("=%s", kStringClassTable[operand.value].name);
        default: return NewInt(operand.value);
    }
}

Kob_Obj* DescribeInstructions(const ByteCode& code) {
    Kob_Obj* instructions = NewDict();
    for (int32_t offset = 0; offset < code.numCodeBytes; offset += LengthOf(OpAt(code.codeStart + offset))) {
        const uint8_t* pc = code.codeStart + offset;
        Kob_Obj* instruction = NewList({NewString(Describe(OpAt(pc)).name)});
        for (Operand operand : OperandsOf(pc)) ListAppend(instruction, DescribeOperand(operand, offset));
        DictPut(instructions, NewInt(offset), instruction);
    }
    return instructions;
}

Kob_Obj* DescribeAuxData(ByteCode& code, const AuxData& item) {
    Kob_Obj* name = NewString(item.type->name);
    if (!item.type->disassembleProc)
        return item.type->printProc ? NewList({name, PrintedAuxData(code, item, 0)}) : name;
    Kob_Obj* description = NewDict({{"name", name}});
    item.type->disassembleProc(item.clientData, description, &code, 0);
    return description;
}

Kob_Obj* DescribeCommand(const ByteCode& code, const CmdLocation& command) {
    return NewDict({{"codefrom", NewInt(command.codeOffset)},
                    {"codeto", NewInt(command.codeOffset + command.numCodeBytes - 1)},
                    {"scriptfrom", NewInt(command.srcOffset)},
                    {"scriptto", NewInt(command.srcOffset + command.numSrcBytes - 1)},
                    {"script", NewString(SourceOf(code, command))}});
}

}  // namespace

Kob_Obj* DisassembleAsText(Interp* interp, ByteCode* code) {
    Listing listing(*code);
    listing.AddHeader(interp);
    if (code->procPtr) listing.AddLocals(*code->procPtr);
    listing.AddRanges();
    listing.AddCommandMap();
    listing.AddCode();
    return listing.ToObj();
}

Kob_Obj* DisassembleAsDict(ByteCode* code) {
    auto describeAuxData = [&](const AuxData& item) { return DescribeAuxData(*code, item); };
    auto describeCommand = [&](const CmdLocation& command) { return DescribeCommand(*code, command); };
    Kob_Obj* dict = NewDict({
        {"literals", NewList(code->Literals())},
        {"variables", code->procPtr ? NewListOf(code->procPtr->locals, DescribeLocal) : NewList()},
        {"exception", NewListOf(code->Ranges(), DescribeRange)},
        {"instructions", DescribeInstructions(*code)},
        {"auxiliary", NewListOf(code->AuxItems(), describeAuxData)},
        {"commands", NewListOf(CommandsOf(*code), describeCommand)},
        {"script", NewString(SourceOf(*code))},
        {"namespace", NewString(code->nsPtr->fullName)},
        {"stackdepth", NewInt(code->maxStackDepth)},
        {"exceptdepth", NewInt(code->maxExceptDepth)},
    });
    if (Kob_Obj* file = SourceFileOf(*code)) {
        DictPut(dict, "initiallinenumber", NewInt(code->locations->start));
        DictPut(dict, "sourcefile", file);
    }
    return dict;
}

// Reading assembly text: the table of instructions, their operands, and the division into basic blocks.
#include <algorithm>

#include "compile/kobAssembly.h"
#include "interp/kobCmdFrame.h"
#include "interp/kobNamespace.h"
#include "values/kobChoice.h"
#include "values/kobIndex.h"
#include "values/kobListObj.h"

namespace {

// What an operand may be; ReadArgument turns it into the number kept in the step. None has to stay
// first: rows that give fewer than two arguments have the rest zero-initialized, and that must
// read as no argument.
enum class Argument {
    None,
    Boolean,
    RegexpCase,
    Clock,
    SignedByte,
    PositiveByte,
    Count,
    PositiveCount,
    TwoOrMore,
    Index,
    Local,
    ByteLocal,
    Literal,
    Code,
    NewLabel,
    Target,
    Table,
};

struct AssemblyInstruction {
    Op op;
    const char* usage;
    Argument arguments[2];

    // ReadArguments takes this many entries from the front, so None may not come before a real
    // argument.
    int NumArguments() const { return (arguments[0] != Argument::None) + (arguments[1] != Argument::None); }
};

using Row = Choice<AssemblyInstruction>;
using enum Argument;

// Where an instruction has two forms this names the short one, and the operand decides.
constexpr Row kRowsWithArguments[] = {
    {"append", {Op::AppendScalar1, "varname", {Local}}},
    {"appendArray", {Op::AppendArray1, "varname", {Local}}},
    {"arrayExistsImm", {Op::ArrayExistsImm, "varname", {Local}}},
    {"arrayMakeImm", {Op::ArrayMakeImm, "varname", {Local}}},
    {"beginCatch", {Op::BeginCatch4, "label", {Target}}},
    {"clockRead", {Op::ClockRead, "imm8", {Clock}}},
    {"concat", {Op::Strcat, "imm8", {PositiveByte}}},
    {"concatStk", {Op::ConcatStk, "count", {Count}}},
    {"dictAppend", {Op::DictAppend, "varname", {Local}}},
    {"dictExists", {Op::DictExists, "count", {PositiveCount}}},
    {"dictGet", {Op::DictGet, "count", {PositiveCount}}},
    {"dictGetDef", {Op::DictGetDef, "count", {PositiveCount}}},
    {"dictIncrImm", {Op::DictIncrImm, "count varName", {PositiveCount, Local}}},
    {"dictLappend", {Op::DictLappend, "varname", {Local}}},
    {"dictRecombineImm", {Op::DictRecombineImm, "varname", {Local}}},
    {"dictSet", {Op::DictSet, "count varName", {PositiveCount, Local}}},
    {"dictUnset", {Op::DictUnset, "count varName", {PositiveCount, Local}}},
    {"eval", {Op::EvalStk, "script", {Code}}},
    {"exist", {Op::ExistScalar, "varname", {Local}}},
    {"existArray", {Op::ExistArray, "varname", {Local}}},
    {"expr", {Op::ExprStk, "expression", {Code}}},
    {"incr", {Op::IncrScalar1, "varname", {ByteLocal}}},
    {"incrArray", {Op::IncrArray1, "varname", {ByteLocal}}},
    {"incrArrayImm", {Op::IncrArray1Imm, "varName imm8", {ByteLocal, SignedByte}}},
    {"incrArrayStkImm", {Op::IncrArrayStkImm, "imm8", {SignedByte}}},
    {"incrImm", {Op::IncrScalar1Imm, "varName imm8", {ByteLocal, SignedByte}}},
    {"incrStkImm", {Op::IncrStkImm, "imm8", {SignedByte}}},
    {"invokeStk", {Op::InvokeStk1, "count", {PositiveCount}}},
    {"jump", {Op::Jump1, "label", {Target}}},
    {"jump4", {Op::Jump4, "label", {Target}}},
    {"jumpFalse", {Op::JumpFalse1, "label", {Target}}},
    {"jumpFalse4", {Op::JumpFalse4, "label", {Target}}},
    {"jumpTable", {Op::JumpTable, "table", {Table}}},
    {"jumpTrue", {Op::JumpTrue1, "label", {Target}}},
    {"jumpTrue4", {Op::JumpTrue4, "label", {Target}}},
    {"label", {Op::Nop, "name", {NewLabel}}},
    {"lappend", {Op::LappendScalar1, "varname", {Local}}},
    {"lappendArray", {Op::LappendArray1, "varname", {Local}}},
    {"lappendList", {Op::LappendList, "varname", {Local}}},
    {"lappendListArray", {Op::LappendListArray, "varname", {Local}}},
    {"lindexMulti", {Op::LindexMulti, "count", {PositiveCount}}},
    {"list", {Op::List, "count", {Count}}},
    {"listIndexImm", {Op::ListIndexImm, "count", {Index}}},
    {"load", {Op::LoadScalar1, "varname", {Local}}},
    {"loadArray", {Op::LoadArray1, "varname", {Local}}},
    {"lsetFlat", {Op::LsetFlat, "count", {TwoOrMore}}},
    {"nsupvar", {Op::Nsupvar, "varname", {Local}}},
    {"over", {Op::Over, "count", {Count}}},
    {"push", {Op::Push1, "value", {Literal}}},
    {"regexp", {Op::Regexp, "boolean", {RegexpCase}}},
    {"reverse", {Op::Reverse, "count", {Count}}},
    {"store", {Op::StoreScalar1, "varname", {Local}}},
    {"storeArray", {Op::StoreArray1, "varname", {Local}}},
    {"strcat", {Op::Strcat, "imm8", {PositiveByte}}},
    {"strmatch", {Op::Strmatch, "boolean", {Boolean}}},
    {"unset", {Op::UnsetScalar, "boolean varName", {Boolean, Local}}},
    {"unsetArray", {Op::UnsetArray, "boolean varName", {Boolean, Local}}},
    {"unsetArrayStk", {Op::UnsetArrayStk, "boolean", {Boolean}}},
    {"unsetStk", {Op::UnsetStk, "boolean", {Boolean}}},
    {"upvar", {Op::Upvar, "varname", {Local}}},
    {"variable", {Op::Variable, "varname", {Local}}},
};

// Instructions without operands that rely on the code around them being the compiler's.
constexpr Op kCompilerOnly[] = {
    Op::Done,        Op::Break,          Op::Continue,   Op::ReturnStk,      Op::ReturnCodeBranch,
    Op::ExpandStart, Op::InvokeExpanded, Op::ExpandDrop, Op::ForeachStep,    Op::ForeachEnd,
    Op::LmapCollect, Op::KobooSelf,      Op::KobooClass, Op::KobooNamespace, Op::KobooIsObject,
};

// Those rows and all the other instructions without operands, sorted by name; the rows that are left over are blank.
constexpr auto kInstructions = [] {
    // Built at compile time, so more rows than kNumOpcodes would not compile: a write past the
    // array is no constant expression.
    ChoiceTable<AssemblyInstruction, kNumOpcodes> table{};
    Row* end = std::copy(std::begin(kRowsWithArguments), std::end(kRowsWithArguments), table.rows);
    for (int opcode = 0; opcode < kNumOpcodes; opcode++) {
        auto op = static_cast<Op>(opcode);
        // An opcode with operands gets no row by itself; assembly code can name it only through
        // kRowsWithArguments.
        if (Describe(op).numOperands > 0 || std::count(std::begin(kCompilerOnly), std::end(kCompilerOnly), op))
            continue;
        *end++ = {Describe(op).name, {op, nullptr, {}}};
    }
    // Only the filled rows are sorted; the blank ones have no name to build a string_view from and
    // stay at the end.
    std::sort(table.rows, end, [](const Row& a, const Row& b) { return std::string_view(a.name) < b.name; });
    return table;
}();

// The message in ReadNumber spells this limit out as text, so the two have to change together.
constexpr int kLastClock = 3;

// Splits the text into commands and turns them into steps of the last block, while literals,
// locals and jump tables go into the environment. Targets are kept as label names on the branches,
// because a jump may come before the label it goes to; FlowCheck resolves them once the whole text
// is read.
class AssemblyReader {
public:
    AssemblyReader(CompileEnv& env, Assembly& assembly)
        : env_(env), interp_(env.interp), assembly_(assembly), place_(env.place), firstLine_(env.place.line) {}

    int Read(std::string_view text);

private:
    int ReadInstruction(const Parse& command);
    int ReadArguments(const AssemblyInstruction& instruction, const Kob_Token* word);
    std::optional<int> ReadArgument(Argument kind, Kob_Obj* value);
    std::optional<int> ReadNumber(Argument kind, Kob_Obj* value);
    std::optional<int> ReadLocal(Argument kind, Kob_Obj* name);
    std::optional<int> ReadTable(Kob_Obj* table);
    std::optional<int> DefineLabel(Kob_Obj* name);
    ObjRef ValueOf(const Kob_Token* word);
    Failure FailNotAByte() { return Fail(interp_, {"KOB", "ASSEM", "1BYTE"}, "operand does not fit in one byte"); }

    BasicBlock& Block() { return assembly_.blocks.back(); }
    void StartBlock() { assembly_.blocks.push_back({.startLine = place_.line - firstLine_ + 1}); }

    CompileEnv& env_;
    Interp* interp_;
    Assembly& assembly_;
    SourcePlace place_;
    int firstLine_;
};

int AssemblyReader::Read(std::string_view text) {
    // Block() takes the last block, so one has to exist before the first instruction. It gets
    // index 0, where the checks begin their walks.
    StartBlock();
    Parse command(interp_);
    const char* passed = text.data();
    for (std::string_view rest = text; !rest.empty(); rest = command.Rest()) {
        bool parsed = command.ReadCommand(rest) == KOB_OK;
        // Covers the text from the start of the previous command to the start of this one. It runs
        // before the command is read or its failure reported, so that new blocks and inline text
        // get the line of their own command.
        env_.Advance(place_, std::exchange(passed, command.commandStart), command.commandStart);
        if (parsed && (command.numWords == 0 || ReadInstruction(command) == KOB_OK)) continue;

        std::string_view faulty = parsed ? command.CommandText() : command.FailedText();
        Kob_LogCommandInfo(interp_, text.data(), faulty.data(), SizeOf(faulty));
        return KOB_ERROR;
    }
    return KOB_OK;
}

ObjRef AssemblyReader::ValueOf(const Kob_Token* word) {
    // A null answer means that the word's value depends on a substitution; the error is then set,
    // and callers have to test for it.
    if (ObjRef value = Word{word, place_}.Value()) return value;
    return Fail(interp_, {"KOB", "ASSEM", "NOSUBST"}, "assembly code may not contain substitutions");
}

int AssemblyReader::ReadInstruction(const Parse& command) {
    ObjRef name = ValueOf(command.tokenPtr);
    auto instruction = name ? Choose(interp_, name, kInstructions, "instruction") : std::nullopt;
    if (!instruction) return KOB_ERROR;
    if (command.numWords != 1 + instruction->NumArguments()) {
        return Usage(interp_, 1, Borrow({&name, 1}).data(), instruction->usage);
    }
    const Kob_Token* argument = TokenAfter(command.tokenPtr);
    // The first test guards the second: for an instruction without arguments the pointer is past
    // the command's words and must not be read. A script in a simple word, such as eval {set x 1},
    // is kept as a view, so the assembly text has to outlive the steps.
    if (instruction->arguments[0] == Code && argument->type == KOB_TOKEN_SIMPLE_WORD) {
        Block().steps.push_back({.op = instruction->op, .inlineText = TextOf(argument[1]), .place = place_});
        return KOB_OK;
    }
    return ReadArguments(*instruction, argument);
}

int AssemblyReader::ReadArguments(const AssemblyInstruction& instruction, const Kob_Token* word) {
    int32_t operands[2] = {};
    for (int i = 0; i < instruction.NumArguments(); i++, word = TokenAfter(word)) {
        ObjRef value = ValueOf(word);
        auto operand = value ? ReadArgument(instruction.arguments[i], value) : std::nullopt;
        if (!operand) return KOB_ERROR;
        operands[i] = *operand;
    }
    Op op = instruction.op;
    // DefineLabel has already started the new block, so the Nop in the label row is not emitted.
    if (instruction.arguments[0] == NewLabel) return KOB_OK;
    // A script or expression that is no simple word is pushed as a literal, for the instruction to
    // take from the stack.
    if (instruction.arguments[0] == Code) Block().steps.push_back({Op::Push1, operands[0]});
    Block().steps.push_back({op, operands[0], operands[1]});
    // The step is added first so that it ends its block: the flow checks look for jumps and
    // catches only in a block's last step. An endCatch has no branch but ends a block too, since
    // the catch context changes after it.
    if (IsJump(op) || op == Op::JumpTable || op == Op::BeginCatch4 || op == Op::EndCatch) StartBlock();
    return KOB_OK;
}

// Answers the operand; for a label, which has none yet, 0.
std::optional<int> AssemblyReader::ReadArgument(Argument kind, Kob_Obj* value) {
    switch (kind) {
        case Boolean: return GetBool(interp_, value);
        case RegexpCase: {
            auto nocase = GetBool(interp_, value);
            // True means to ignore case. The operand holds the flags for the regular expression,
            // not the boolean itself.
            return nocase ? std::optional(KOB_REG_ARE | (*nocase ? KOB_REG_ICASE : 0)) : std::nullopt;
        }
        case Index: return EncodeIndex(interp_, value, KOB_INDEX_NONE, KOB_INDEX_NONE);
        case Local:
        case ByteLocal: return ReadLocal(kind, value);
        case Literal:
        case Code: return KobRegisterLiteral(&env_, CStr(value), SizeOf(Str(value)), 0);
        case NewLabel: return DefineLabel(value);
        // The current block is still the one that the jump or beginCatch will end, because
        // ReadArguments starts the next only after adding the step.
        case Target: Block().branches.push_back({ObjRef(value)}); return 0;
        case Table: return ReadTable(value);
        default: return ReadNumber(kind, value);
    }
}

std::optional<int> AssemblyReader::ReadNumber(Argument kind, Kob_Obj* value) {
    std::optional<int> number = GetInt(interp_, value);
    if (!number) return std::nullopt;
    if (kind == Clock && (*number < 0 || *number > kLastClock)) {
        return Fail(interp_, {"KOB", "ASSEM", "OPERAND<0,>3"}, "operand must be [0..3]");
    }
    if (kind == Count && *number < 0) {
        return Fail(interp_, {"KOB", "ASSEM", "NONNEGATIVE"}, "operand must be nonnegative");
    }
    // The lower bound is tested before the upper, so for a PositiveByte 0 is reported as not
    // positive and 256 as too large for one byte.
    if ((kind == PositiveCount || kind == PositiveByte) && *number < 1) {
        return Fail(interp_, {"KOB", "ASSEM", "POSITIVE"}, "operand must be positive");
    }
    if (kind == TwoOrMore && *number < 2) return Fail(interp_, {"KOB", "ASSEM", "OPERAND>=2"}, "operand must be >=2");
    if ((kind == PositiveByte && *number > UINT8_MAX) || (kind == SignedByte && !FitsInt1(*number))) {
        return FailNotAByte();
    }
    return number;
}

std::optional<int> AssemblyReader::ReadLocal(Argument kind, Kob_Obj* name) {
    if (IsQualified(Str(name))) {
        return Fail(interp_, {"KOB", "ASSEM", "NONLOCAL", name}, "variable \"%s\" is not local", name);
    }
    // A name seen for the first time gets a slot here, so reading an instruction can add a local
    // to the environment. Outside a procedure there may be no slot to give, which is the kNoLocal
    // case.
    int local = KobFindCompiledLocal(env_, Str(name), IfMissing::Create);
    if (local == kNoLocal) {
        return Fail(interp_, {"KOB", "ASSEM", "LVT"},
                    "cannot use this instruction to create a variable in a non-proc context");
    }
    // These instructions hold the local's index in one byte: 255 is accepted, 256 refused.
    if (kind == ByteLocal && local > UINT8_MAX) return FailNotAByte();
    return local;
}

std::optional<int> AssemblyReader::ReadTable(Kob_Obj* table) {
    auto items = ListElements(interp_, table);
    if (!items) return std::nullopt;
    if (items->size() % 2) {
        return Fail(interp_, {"KOB", "ASSEM", "BADJUMPTABLE"}, "jump table must have an even number of list elements");
    }
    // The list "a L1 b L2" enters the keys a and b here and adds two branches, L1 with key a and
    // L2 with key b. No distance is set yet, since the blocks have no place in the bytecode while
    // the text is being read.
    auto info = std::make_unique<JumptableInfo>();
    for (int i = 0; i < items->size(); i += 2) {
        Kob_Obj* key = (*items)[i];
        if (!info->distances.insert(Str(key)).isNew) {
            return Fail(interp_, {"KOB", "ASSEM", "DUPJUMPTABLEENTRY"}, "duplicate entry in jump table for \"%s\"",
                        key);
        }
        Block().branches.push_back({ObjRef((*items)[i + 1]), ObjRef(key)});
    }
    // The environment takes the table over; the answer is its index there, which becomes the
    // operand of the jumpTable.
    return env_.AddAux(std::move(info));
}

std::optional<int> AssemblyReader::DefineLabel(Kob_Obj* name) {
    auto [block, isNew] = assembly_.labels.insert(Str(name));
    if (!isNew) {
        return Fail(interp_, {"KOB", "ASSEM", "DUPLABEL"}, "duplicate definition of label \"%s\"", name);
    }
    // Has to come before StartBlock, as the present size is the index that the new block will get:
    // with blocks 0 and 1 the label stands for 2. Two labels in a row leave an empty block between
    // them, which EndsIn allows for and which falls through.
    block = SizeOf(assembly_.blocks);
    StartBlock();
    return 0;
}

}  // namespace

int ReadAssembly(CompileEnv& env, std::string_view text, Assembly& assembly) {
    // On failure the literals, locals and tables entered so far stay in the environment, and the
    // assembly holds only what was read up to the error.
    return AssemblyReader(env, assembly).Read(text);
}

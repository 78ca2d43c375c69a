// The operators of expressions as the commands of ::kob::mathop. They call what the instructions call.
#include "commands/kobMathCmds.h"
#include "compile/commands/kobCompileCommands.h"
#include "interp/kobCommand.h"
#include "values/kobArithmetic.h"
#include "values/kobListOps.h"

namespace {

// Takes as many arguments as its row allows.
using OperatorProc = int(Interp* interp, ObjSpan args);

struct OperatorRow {
    const char* name;
    OperatorProc* proc;
    CompileProc* compileProc;
    const char* expected = nullptr;  // for the usage message
    Kob_Size minArgs = 0;
    Kob_Size maxArgs = KOB_SIZE_MAX;
};

template <Operator op>
int Unary(Interp* interp, ObjSpan args) {
    return SucceedUnlessNull(interp, KobExprUnaryOp(interp, op, args[0]));
}

// A single argument is combined with the identity, so that it is checked and converted like any other. The identity
// of division is the double 1.0.
template <Operator op, int identity = 0, bool real = false>
int FoldLeft(Interp* interp, ObjSpan args) {
    bool fromIdentity = args.size() < 2;
    ObjRef result(!fromIdentity ? args[0] : real ? NewDouble(identity) : NewInt(identity));
    for (Kob_Obj* operand : args.subspan(fromIdentity ? 0 : 1)) {
        result = KobExprBinaryOp(interp, op, result, operand);
        if (!result) return KOB_ERROR;
    }
    return Succeed(interp, result.get());
}

int Power(Interp* interp, ObjSpan args) {
    bool fromIdentity = args.size() < 2;
    ObjRef result(fromIdentity ? NewInt(1) : args.back());
    for (Kob_Size i = SizeOf(args) - (fromIdentity ? 1 : 2); i >= 0; i--) {
        result = KobExprBinaryOp(interp, Operator::Power, args[i], result);
        if (!result) return KOB_ERROR;
    }
    return Succeed(interp, result.get());
}

template <bool (*Relate)(Relation, Kob_Obj*, Kob_Obj*), Relation relation>
int Chain(Interp* interp, ObjSpan args) {
    for (size_t i = 1; i < args.size(); i++) {
        if (!Relate(relation, args[i - 1], args[i])) return Succeed(interp, false);
    }
    return Succeed(interp, true);
}

template <bool wanted>
int Membership(Interp* interp, ObjSpan args) {
    std::optional<bool> found = ListContains(interp, args[1], args[0]);
    return found ? Succeed(interp, *found == wanted) : KOB_ERROR;
}

constexpr OperatorRow kOperators[] = {
    {"~", Unary<Operator::BitNot>, KobCompileInvertOpCmd, "integer", 1, 1},
    {"!", Unary<Operator::Not>, KobCompileNotOpCmd, "boolean", 1, 1},
    {"+", FoldLeft<Operator::Add>, KobCompileAddOpCmd},
    {"*", FoldLeft<Operator::Multiply, 1>, KobCompileMulOpCmd},
    {"&", FoldLeft<Operator::BitAnd, -1>, KobCompileAndOpCmd},
    {"|", FoldLeft<Operator::BitOr>, KobCompileOrOpCmd},
    {"^", FoldLeft<Operator::BitXor>, KobCompileXorOpCmd},
    {"**", Power, KobCompilePowOpCmd},
    {"<<", FoldLeft<Operator::ShiftLeft>, KobCompileLshiftOpCmd, "integer shift", 2, 2},
    {">>", FoldLeft<Operator::ShiftRight>, KobCompileRshiftOpCmd, "integer shift", 2, 2},
    {"%", FoldLeft<Operator::Modulo>, KobCompileModOpCmd, "integer integer", 2, 2},
    {"!=", Chain<ValuesRelate, Relation::NotEqual>, KobCompileNeqOpCmd, "value value", 2, 2},
    {"ne", Chain<StringsRelate, Relation::NotEqual>, KobCompileStrNeqOpCmd, "value value", 2, 2},
    {"in", Membership<true>, KobCompileInOpCmd, "value list", 2, 2},
    {"ni", Membership<false>, KobCompileNiOpCmd, "value list", 2, 2},
    {"-", FoldLeft<Operator::Subtract>, KobCompileMinusOpCmd, "value ?value ...?", 1},
    {"/", FoldLeft<Operator::Divide, 1, true>, KobCompileDivideOpCmd, "value ?value ...?", 1},
    {"<", Chain<ValuesRelate, Relation::Less>, KobCompileLessOpCmd},
    {"<=", Chain<ValuesRelate, Relation::LessOrEqual>, KobCompileLeqOpCmd},
    {">", Chain<ValuesRelate, Relation::Greater>, KobCompileGreaterOpCmd},
    {">=", Chain<ValuesRelate, Relation::GreaterOrEqual>, KobCompileGeqOpCmd},
    {"==", Chain<ValuesRelate, Relation::Equal>, KobCompileEqOpCmd},
    {"eq", Chain<StringsRelate, Relation::Equal>, KobCompileStrEqOpCmd},
    {"lt", Chain<StringsRelate, Relation::Less>, KobCompileStrLtOpCmd},
    {"le", Chain<StringsRelate, Relation::LessOrEqual>, KobCompileStrLeOpCmd},
    {"gt", Chain<StringsRelate, Relation::Greater>, KobCompileStrGtOpCmd},
    {"ge", Chain<StringsRelate, Relation::GreaterOrEqual>, KobCompileStrGeOpCmd},
};

int MathOpObjCmd(void* clientData, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    const auto& row = *static_cast<const OperatorRow*>(clientData);
    ObjSpan args(objv + 1, objc - 1);
    if (SizeOf(args) < row.minArgs || SizeOf(args) > row.maxArgs) return Usage(interp, 1, objv, row.expected);
    return row.proc(interp, args);
}

}  // namespace

void KobInitMathOpCmds(Interp* interp) {
    Namespace* ns = Kob_CreateNamespace(interp, "::kob::mathop", nullptr, nullptr);
    if (!ns) Kob_Panic("cannot create math operator namespace");
    Kob_Export(interp, ns, "*", true);
    for (const OperatorRow& row : kOperators) {
        auto* clientData = const_cast<OperatorRow*>(&row);
        Command* command = KobCreateObjCommandInNs(interp, row.name, ns, MathOpObjCmd, clientData, nullptr);
        if (!command) Kob_Panic("failed to create math operator %s", row.name);
        command->compileProc = row.compileProc;
    }
}

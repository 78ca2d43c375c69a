// Compiling expressions: a walk over the operator tree, with a stack of its own, that emits code before, between and
// after the operands of each node. A constant subtree is run on the spot and replaced by its value.
#include <string>

#include "compile/kobCompile.h"
#include "execute/kobExecute.h"
#include "interp/kobCallback.h"
#include "interp/kobCmdFrame.h"
#include "interp/kobResult.h"
#include "parse/kobParseExpr.h"
#include "values/kobNumberObj.h"

namespace {

Op InstructionOf(Lexeme op) {
    switch (op) {
        case Lexeme::UnaryPlus: return Op::Uplus;
        case Lexeme::UnaryMinus: return Op::Uminus;
        case Lexeme::Not: return Op::Not;
        case Lexeme::BitNot: return Op::Bitnot;
        case Lexeme::Expon: return Op::Expon;
        case Lexeme::Mult: return Op::Mult;
        case Lexeme::Divide: return Op::Div;
        case Lexeme::Mod: return Op::Mod;
        case Lexeme::Plus: return Op::Add;
        case Lexeme::Minus: return Op::Sub;
        case Lexeme::LeftShift: return Op::Lshift;
        case Lexeme::RightShift: return Op::Rshift;
        case Lexeme::Less: return Op::Lt;
        case Lexeme::Greater: return Op::Gt;
        case Lexeme::LessOrEqual: return Op::Le;
        case Lexeme::GreaterOrEqual: return Op::Ge;
        case Lexeme::StrLess: return Op::Strlt;
        case Lexeme::StrGreater: return Op::Strgt;
        case Lexeme::StrLessOrEqual: return Op::Strle;
        case Lexeme::StrGreaterOrEqual: return Op::Strge;
        case Lexeme::Equal: return Op::Eq;
        case Lexeme::NotEqual: return Op::Neq;
        case Lexeme::StrEqual: return Op::Streq;
        case Lexeme::StrNotEqual: return Op::Strneq;
        case Lexeme::In: return Op::ListIn;
        case Lexeme::NotIn: return Op::ListNotIn;
        case Lexeme::BitAnd: return Op::Bitand;
        case Lexeme::BitXor: return Op::Bitxor;
        case Lexeme::BitOr: return Op::Bitor;
        default: Panic("no instruction for operator %d", op);
    }
}

// The jump that && or || takes when an operand settles the result.
Op ShortCircuitOf(Lexeme op) { return op == Lexeme::And ? Op::JumpFalse1 : Op::JumpTrue1; }

class TreeCompiler {
public:
    TreeCompiler(CompileEnv& env, const ExprTree& tree, bool optimize) : env_(env), tree_(tree), optimize_(optimize) {}

    void CompileExprTree(int32_t root);

private:
    struct Visit {
        const OpNode* node;
        bool givesResult;  // its value is that of the whole expression
        int operandsDone = 0;
        Label otherwise{};  // where a short circuit, or a false condition, goes
        Label end{};
    };

    void Enter(int32_t index, bool givesResult);
    void BetweenOperands(Visit& visit);
    void Leave(const Visit& visit);
    void FinishLogical(const Visit& visit);
    void PushConstant(Kob_Obj* value);
    void Fold(int32_t index);

    CompileEnv& env_;
    const ExprTree& tree_;
    bool optimize_;
    bool needsConversion_ = false;  // the result may be a number that is still spelled as it was written
    SmallVector<Visit, 16> path_;
};

// Runs a constant subtree, and leaves its value or error in the interpreter. The outcome goes into the code for good,
// so nothing but the operators may have a say in it: cancellation, limits and signals wait until afterwards.
int ExecuteExpressionTree(Interp* interp, const ExprTree& tree, int32_t root) {
    static const int nothingReady = 0;
    uint32_t cancellation = interp->flags & INTERP_CANCEL_FLAGS;
    interp->flags &= ~cancellation;
    ScopeExit resumeCancellation([&] { interp->flags |= cancellation; });
    ScopedValue noLimits(interp->limit.active, 0);
    ScopedValue noSignals(interp->asyncReadyPtr, &nothingReady);
    ScopedValue keepsResult(interp->evalFlags, 0);
    ScopedValue noRewrite(interp->ensembleRewrite, {});

    CompileEnv env(interp, "");
    TreeCompiler(env, tree, false).CompileExprTree(root);
    env.Emit(Op::Done);
    auto code = ByteCodeRef::Adopt(KobInitByteCode(env));
    return RunToCompletion(interp, [&] { return KobNRExecuteByteCode(interp, code); });
}

void TreeCompiler::CompileExprTree(int32_t root) {
    JumpScope scope(env_);
    for (Enter(root, true); !path_.empty();) {
        Visit& visit = path_.back();
        if (visit.operandsDone == visit.node->numOperands) {
            Leave(visit);
            path_.pop_back();
            continue;
        }
        if (visit.operandsDone > 0) BetweenOperands(visit);
        bool isBranch = visit.node->lexeme == Lexeme::Question && visit.operandsDone > 0;
        Enter(visit.node->operands[visit.operandsDone++], isBranch && visit.givesResult);
    }
    if (needsConversion_) env_.Emit(Op::TryCvtToNumeric);
}

void TreeCompiler::Enter(int32_t index, bool givesResult) {
    const OpNode& node = tree_.nodes[index];
    if (IsOperand(node.lexeme) || node.lexeme == Lexeme::Function) needsConversion_ |= givesResult;

    if (node.lexeme == Lexeme::Literal) return PushConstant(tree_.literals[node.item]);
    if (node.lexeme == Lexeme::Substitution) return KobCompileTokens(env_, ComponentsOf(tree_.WordOf(node)));
    if (node.constant && optimize_) return Fold(index);
    if (node.lexeme == Lexeme::Function) {
        std::string name = std::string("kob::mathfunc::").append(node.text);
        env_.PushLiteral(KobRegisterLiteral(&env_, name.data(), SizeOf(name), LITERAL_CMD_NAME));
    }
    path_.push_back({&node, givesResult});
}

void TreeCompiler::BetweenOperands(Visit& visit) {
    Lexeme op = visit.node->lexeme;
    if (op == Lexeme::Question && visit.operandsDone == 2) {
        visit.end = env_.NewLabel();
        env_.Jump(Op::Jump1, visit.end);
        env_.Bind(visit.otherwise);
    } else if (op == Lexeme::Question || op == Lexeme::And || op == Lexeme::Or) {
        visit.otherwise = env_.NewLabel();
        env_.Jump(op == Lexeme::Question ? Op::JumpFalse1 : ShortCircuitOf(op), visit.otherwise);
    }
}

void TreeCompiler::Leave(const Visit& visit) {
    const OpNode& node = *visit.node;
    switch (node.lexeme) {
        case Lexeme::Comma: return;
        case Lexeme::Question: return env_.Bind(visit.end);
        case Lexeme::And:
        case Lexeme::Or: return FinishLogical(visit);
        case Lexeme::Function:
            return KobEmitInvoke(env_, node.item < UINT8_MAX ? Op::InvokeStk1 : Op::InvokeStk4, node.item);
        default: return env_.Emit(InstructionOf(node.lexeme));
    }
}

void TreeCompiler::FinishLogical(const Visit& visit) {
    bool isAnd = visit.node->lexeme == Lexeme::And;
    Label end = env_.NewLabel();
    env_.Jump(ShortCircuitOf(visit.node->lexeme), visit.otherwise);
    env_.Push(isAnd ? "1" : "0");
    env_.Jump(Op::Jump1, end);
    env_.Bind(visit.otherwise);
    env_.Push(isAnd ? "0" : "1");
    env_.Bind(end);
}

// A shared literal that is still plain text takes over the value's internal form, so that a number stays one.
void TreeCompiler::PushConstant(Kob_Obj* value) {
    bool costlyToSpell = IsBignum(value) && !value->bytes;
    if (!optimize_ || costlyToSpell) return env_.PushValue(value);

    std::string_view text = Str(value);
    int index = KobRegisterLiteral(&env_, text.data(), SizeOf(text), 0);
    Kob_Obj* literal = KobFetchLiteral(&env_, index);
    if (!literal->typePtr && !IsShared(value)) {
        literal->internalRep = value->internalRep;
        literal->typePtr = std::exchange(value->typePtr, nullptr);
    }
    env_.PushLiteral(index);
}

void TreeCompiler::Fold(int32_t index) {
    KeepState outcome(env_.interp);
    if (ExecuteExpressionTree(env_.interp, tree_, index) != KOB_OK) return EmitCompileErrorAsSyntax(env_);
    PushConstant(TakeResult(env_.interp));
}

}  // namespace

void KobCompileExpr(CompileEnv& env, std::string_view expression, bool optimize) {
    ExprTree tree(env.interp, expression);
    if (ParseExpr(tree, ConstantWords::AsLiterals) != KOB_OK) return EmitCompileErrorAsSyntax(env);
    KobAdvanceLines(&env.place.line, expression.data(), SkipWhiteSpace(expression).data());
    TreeCompiler(env, tree, optimize).CompileExprTree(tree.Root());
}

// The instructions for the operators of expressions, and those that read numbers.
#include "base/kobPlatform.h"
#include "base/kobTime.h"
#include "compile/kobOperandCodes.h"
#include "execute/kobRun.h"
#include "values/kobArithmetic.h"

namespace {

// The left operand lies one below the top, since it was pushed first. A null result makes Give
// raise the error with both operands still on the stack.
Step Binary(Run& run, Operator op) { return run.Give(2, KobExprBinaryOp(run.interp, op, run.At(1), run.At(0))); }
Step Unary(Run& run, Operator op) { return run.Give(1, KobExprUnaryOp(run.interp, op, run.At(0))); }
// Has no error road, unlike Binary: the operands are dropped, and a conditional jump that follows
// takes the truth without a value being pushed.
Step Compare(Run& run, Relation relation) { return run.Decide(2, ValuesRelate(relation, run.At(1), run.At(0))); }

// Whether the left operand may take the result in its own storage. Beside the stack, only the local that the next
// instruction stores the result in holds it, and no trace sees that store, so the store would drop it anyway and
// nothing can read it in between.
bool LeftIsStoredOver(const Run& run) {
    Op next = OpAt(run.next);
    // The two references are the stack's and the local's; a third holder would see its value
    // change.
    if (run.At(1)->refCount != 2 || (next != Op::StoreScalar1 && next != Op::StoreScalar4)) return false;
    // Local follows links, so for a linked name the tests below judge the variable that it leads
    // to, which may be an array element.
    const Var* var = run.Local(FirstOperandOf(run.next));
    return var->value == run.At(1) && var->isModifiable() && !var->has(VAR_ARRAY_ELEMENT);
}

Kob_WideInt ReadClock(int reading) {
    switch (reading) {
        case kClockClicks: return static_cast<Kob_WideInt>(KobpClickCount());
        case kClockMicroseconds: return InMicroseconds(CurrentTime());
        case kClockMilliseconds: return InMilliseconds(CurrentTime());
        case kClockSeconds: return CurrentTime().sec;
        default: Kob_Panic("clockRead instruction with unknown clock#");
    }
}

}  // namespace

Step ExecBitor(Run& run) { return Binary(run, Operator::BitOr); }
Step ExecBitxor(Run& run) { return Binary(run, Operator::BitXor); }
Step ExecBitand(Run& run) { return Binary(run, Operator::BitAnd); }
Step ExecLshift(Run& run) { return Binary(run, Operator::ShiftLeft); }
Step ExecRshift(Run& run) { return Binary(run, Operator::ShiftRight); }
Step ExecAdd(Run& run) { return Binary(run, Operator::Add); }
Step ExecSub(Run& run) { return Binary(run, Operator::Subtract); }
Step ExecMult(Run& run) {
    // The test comes first because the multiplication overwrites the left operand. On success only
    // the right operand is dropped: for x = x * y, the product is already in x's own object, which
    // stays on the stack for the store.
    if (LeftIsStoredOver(run) && KobMultiplyInPlace(run.At(1), run.At(0))) return run.Consume(1);
    return Binary(run, Operator::Multiply);
}
Step ExecDiv(Run& run) { return Binary(run, Operator::Divide); }
Step ExecMod(Run& run) { return Binary(run, Operator::Modulo); }
Step ExecExpon(Run& run) { return Binary(run, Operator::Power); }

Step ExecEq(Run& run) { return Compare(run, Relation::Equal); }
Step ExecNeq(Run& run) { return Compare(run, Relation::NotEqual); }
Step ExecLt(Run& run) { return Compare(run, Relation::Less); }
Step ExecGt(Run& run) { return Compare(run, Relation::Greater); }
Step ExecLe(Run& run) { return Compare(run, Relation::LessOrEqual); }
Step ExecGe(Run& run) { return Compare(run, Relation::GreaterOrEqual); }

Step ExecUplus(Run& run) { return Unary(run, Operator::Plus); }
Step ExecUminus(Run& run) { return Unary(run, Operator::Negate); }
Step ExecBitnot(Run& run) { return Unary(run, Operator::BitNot); }
Step ExecNot(Run& run) { return Unary(run, Operator::Not); }

Step ExecTryCvtToNumeric(Run& run) { return run.Give(1, KobExprNormalize(run.interp, run.At(0))); }

Step ExecTryCvtToBoolean(Run& run) {
    Kob_Obj* value = run.At(0);
    // Consumes nothing, so the value stays beneath the answer. A failed conversion counts as false
    // and raises no error.
    return run.Decide(0, HasType(value, kobBooleanType) || KobSetBooleanFromAny(nullptr, value) == KOB_OK);
}

Step ExecNumericType(Run& run) {
    std::optional<Number> number = NumberOperand(run.At(0));
    // 0 means that the operand is no number, which is an answer here and not an error.
    return run.Give(1, NewInt(number ? static_cast<int>(number->kind) : 0));
}

// Takes no operand from the stack: the byte after the opcode selects the clock.
Step ExecClockRead(Run& run) { return run.Give(0, NewInt(ReadClock(run.Uint1()))); }

// The evaluation stack, and the public calls that evaluate expressions.
#include <cstring>

#include "interp/kobExecEnv.h"
#include "tests/runner/kobInterpFixture.h"

namespace {

using EvaluationStack = InterpTest;
using Expressions = InterpTest;

constexpr size_t kLarge = 1 << 20;

// Going back down releases blocks but keeps one spare: after both frees the first block is current
// again and has exactly one successor. Asking for 1 MiB then returns the address of the 8 MiB
// request, so the spare is the block that held larger. The bytes of small stay put throughout.
TEST_F(EvaluationStack, GrowsWithoutMovingAndKeepsOneSpareBlock) {
    ExecStack* first = interp->execEnvPtr->execStackPtr;
    auto* small = static_cast<char*>(KobStackAlloc(interp, 6));
    memcpy(small, "small", sizeof "small");
    void* large = KobStackAlloc(interp, kLarge);
    void* larger = KobStackAlloc(interp, 8 * kLarge);
    memset(larger, 1, 8 * kLarge);
    KobStackFree(interp, larger);
    KobStackFree(interp, large);

    EXPECT_EQ(interp->execEnvPtr->execStackPtr, first);
    EXPECT_EQ(first->nextPtr->nextPtr, nullptr);
    EXPECT_EQ(KobStackAlloc(interp, kLarge), larger);
    // Null stands for the newest allocation here. It has to go first, as small can only be freed
    // once it is on top.
    KobStackFree(interp, nullptr);
    EXPECT_STREQ(small, "small");
    KobStackFree(interp, small);
}

TEST_F(EvaluationStack, ReallocationKeepsTheContents) {
    auto* text = static_cast<char*>(KobStackAlloc(interp, 5));
    memcpy(text, "kept", sizeof "kept");
    // Growing from 5 to 64 bytes happens in place, so the pointer is unchanged. The sizes in the
    // loop may move the text, which is why text is reassigned each time.
    EXPECT_EQ(KobStackRealloc(interp, text, 64), text);
    for (size_t size : {kLarge, 8 * kLarge}) {
        text = static_cast<char*>(KobStackRealloc(interp, text, size));
        EXPECT_STREQ(text, "kept");
    }
    KobStackFree(interp, text);
}

TEST_F(EvaluationStack, FreeingOutOfOrderPanics) {
    Scratch<int> older(interp, 1);
    Scratch<int> newer(interp, 2);
    // EXPECT_DEATH runs its statement in a child process, so the panic leaves this process's stack
    // intact and both allocations are still there when the test ends.
    EXPECT_DEATH(KobStackFree(interp, older.get()), "incorrect freePtr");
    EXPECT_DEATH(KobStackRealloc(interp, older.get(), 8), "incorrect ptr");
}

TEST_F(Expressions, SuccessLeavesTheResultAlone) {
    Kob_SetObjResult(interp, NewString("before"));
    Kob_Obj* value;
    ASSERT_EQ(Kob_ExprObj(interp, ObjRef(NewString("1 + [llength {a}]")), &value), KOB_OK);
    EXPECT_EQ(Str(ObjRef::Adopt(value)), "2");
    EXPECT_EQ(Str(Kob_GetObjResult(interp)), "before");

    EXPECT_EQ(Kob_ExprString(interp, "1 / 0"), KOB_ERROR);
    EXPECT_EQ(Str(Kob_GetObjResult(interp)), "divide by zero");
}

TEST_F(Expressions, ValuesAreConverted) {
    int integer = 1;
    double real;
    // integer starts at 1 so that the 0 for an empty expression must have been written by the
    // call.
    EXPECT_TRUE(Kob_ExprInt(interp, "", &integer) == KOB_OK && integer == 0);
    // Conversion truncates towards zero: -2.7 gives -2, where rounding down would give -3.
    EXPECT_TRUE(Kob_ExprInt(interp, "-2.7", &integer) == KOB_OK && integer == -2);
    EXPECT_TRUE(Kob_ExprBoolean(interp, "{yes}", &integer) == KOB_OK && integer == 1);
    EXPECT_TRUE(Kob_ExprDouble(interp, "2 ** 70", &real) == KOB_OK && real == 0x1p70);
    // 1e10 is a whole number but exceeds the range of int, Inf has no integer value, and text is
    // no number.
    for (const char* expression : {"1e10", "Inf", "{text}"}) {
        EXPECT_EQ(Kob_ExprInt(interp, expression, &integer), KOB_ERROR) << expression;
    }
}

}  // namespace

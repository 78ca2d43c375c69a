/*
 * Drives the compiler and the engine from below the script level: instructions, command locations
 * and literals go into a CompileEnv by hand, KobInitByteCode turns it into a ByteCode, and the
 * tests read the result back or run it. Code made that way is given up with KobReleaseByteCode,
 * while code compiled from a value stays with that value. Environments of one interpreter share
 * literals through its literal table. The last test makes its own interpreter, because it must
 * delete it before looking at the code.
 */
#include <gtest/gtest.h>

#include <string>

#include "compile/kobCompile.h"
#include "execute/kobExecute.h"
#include "interp/kobCallback.h"
#include "interp/kobInterp.h"
#include "tests/runner/kobInterpFixture.h"

namespace {

using Compilation = InterpTest;

void EmitNops(CompileEnv& env, int count) {
    while (count-- > 0) env.Emit(Op::Nop);
}

TEST_F(Compilation, WideningOneJumpCanWidenAnotherThatCrossesIt) {
    CompileEnv env(interp, "");
    Label near = env.NewLabel();
    Label far = env.NewLabel();
    env.Jump(Op::Jump1, near);
    env.Jump(Op::Jump1, far);
    EmitNops(env, 123);
    env.Bind(near);
    // Two jumps of 2 bytes and 123 nops put near at 127, the longest distance a signed byte can
    // hold.
    EXPECT_EQ(OpAt(&env.code[0]), Op::Jump1);

    Range loop = env.Looping([&] { EmitNops(env, 3); });
    // Binding far at 130 leaves the jump at 2 a distance of 128, so it grows from 2 to 5 bytes.
    // That moves near to 130, too far for the first jump, which grows as well. In the end near is
    // 133, the second jump sits at 5 and far at 136, a distance of 131. The loop's recorded offset
    // has to move along, from 127 to 133.
    env.Bind(far);
    EXPECT_EQ(OpAt(&env.code[0]), Op::Jump4);
    EXPECT_EQ(FirstOperandOf(&env.code[0]), 133);
    EXPECT_EQ(FirstOperandOf(&env.code[5]), 131);
    EXPECT_EQ(env[loop].codeOffset, 133);
}

TEST_F(Compilation, TheCommandMapKeepsItemsOfEverySize) {
    CompileEnv env(interp, "");
    // The values lie on both sides of 127 and 255, and the source offsets run backwards, which the
    // map must also be able to express.
    env.commands = {{0, 127, 200, 128}, {127, 128, 199, 0}, {255, 70000, 72, 255}, {255, 1, 0, 1}};
    ByteCode* code = KobInitByteCode(env);
    CmdLocationReader reader(*code);
    for (const CmdLocation& expected : env.commands) {
        EXPECT_EQ(memcmp(&reader.Next(), &expected, sizeof expected), 0) << expected.srcOffset;
    }
    // Sixteen items take one byte each, and seven of them need four more: 44 bytes.
    EXPECT_EQ(code->numCmdLocBytes, 16 + 7 * 4);
    KobReleaseByteCode(code);
}

TEST_F(Compilation, LiteralsAreSharedWhileTheyAreUsed) {
    // The interpreter may already hold literals, so the counts are compared with this starting
    // number.
    Kob_Size before = interp->literalTable.numEntries;
    {
        CompileEnv first(interp, "");
        CompileEnv second(interp, "");
        int index = KobRegisterLiteral(&first, "unheard of", -1, 0);
        EXPECT_EQ(KobRegisterLiteral(&first, "unheard of", -1, 0), index);
        Kob_Obj* shared = KobFetchLiteral(&second, KobRegisterLiteral(&second, "unheard of", -1, 0));
        EXPECT_EQ(KobFetchLiteral(&first, index), shared);

        // Hiding gives this slot a private copy, so registering the text again must find the
        // shared object and not the hidden one.
        KobHideLiteral(interp, &first, index);
        EXPECT_NE(KobFetchLiteral(&first, index), shared);
        EXPECT_EQ(KobFetchLiteral(&first, KobRegisterLiteral(&first, "unheard of", -1, 0)), shared);
        EXPECT_EQ(interp->literalTable.numEntries, before + 1);
    }
    // Both environments are gone at the end of the inner block, and the entry with them.
    EXPECT_EQ(interp->literalTable.numEntries, before);
}

TEST_F(Compilation, CodeDoesNotHoldTheValueThatOwnsIt) {
    CompileEnv env(interp, "");
    Kob_Obj* script = KobFetchLiteral(&env, KobRegisterLiteral(&env, "itself", -1, LITERAL_CMD_NAME));
    ASSERT_EQ(KobSetByteCodeFromAny(interp, script), KOB_OK);
    // The script's only word is also its own text. If the code held that same object, the two
    // would keep each other alive for ever.
    EXPECT_NE(ByteCodeOf(script)->Literals()[0], script);
}

TEST_F(Compilation, TheEngineStopsAtAByteThatIsNoOpcode) {
    CompileEnv env(interp, "");
    // Opcodes count from 0, so their number, 191, is the first byte that is none.
    env.code.push_back(kNumOpcodes);
    ByteCode* code = KobInitByteCode(env);
    // The engine dies in a child process, so the code still has to be released in this one.
    EXPECT_DEATH(RunToCompletion(interp, [&] { return KobNRExecuteByteCode(interp, code); }),
                 "unrecognized opCode 191");
    KobReleaseByteCode(code);
}

TEST(ByteCode, OutlivesItsInterpreter) {
    ObjRef script(NewString("switch a {a {set b c}}"));
    Kob_Interp* interp = Kob_CreateInterp();
    ASSERT_EQ(Kob_EvalObjEx(interp, script, 0), KOB_OK);
    Kob_DeleteInterp(interp);
    // The script still holds its code, and the cleared handle is how that code can tell that its
    // interpreter is gone.
    EXPECT_EQ(ByteCodeOf(script)->interpHandle->ptr, nullptr);
}

}  // namespace

// Compiling `string is`: a short sequence for each class, which replaces the value on the stack by the answer. The
// empty string belongs to every class unless the test is strict.
#include "compile/commands/kobEmitters.h"
#include "compile/kobStringClasses.h"
#include "values/kobChoice.h"

namespace {

// Compiles `string is` by looking up the class in a table, pushing the value and calling the
// emitter that the table names. Each emitter consumes that value and leaves one truth value in its
// place, on every path through its jumps. Most classes treat the empty string apart, and the
// strict flag decides whether it is accepted. An unknown class becomes code that reports the
// error, while forms with options other than -strict are declined.
constexpr int kMaxWords = 6;

void EmitIsEmpty(CompileEnv& env, Op comparison = Op::Streq) {
    env.Push("");
    env.Emit(comparison);
}

void ReplaceBy(CompileEnv& env, std::string_view answer) {
    env.Emit(Op::Pop);
    env.Push(answer);
}

// Takes a truth value off the stack, and runs one of two sequences.
template <typename WhenFalse, typename WhenTrue>
void EmitChoice(CompileEnv& env, WhenFalse whenFalse, WhenTrue whenTrue) {
    // Both sequences start at the same stack depth and must end at the same depth, since they meet
    // at `end`.
    Label isTrue = env.NewLabel();
    Label end = env.NewLabel();
    env.Jump(Op::JumpTrue1, isTrue);
    whenFalse();
    env.Jump(Op::Jump1, end);
    env.Bind(isTrue);
    whenTrue();
    env.Bind(end);
}

// `row` is the operand of strclass.
void EmitCharacterTest(CompileEnv& env, bool strict, int row) {
    if (!strict) return env.Emit(Op::Strclass, row);
    env.Emit(Op::Dup);
    env.Emit(Op::Strclass, row);
    auto refuse = [&] { ReplaceBy(env, "0"); };
    // The instruction accepts an empty string, so strict mode needs the copy made above: when the
    // test succeeds, the answer is whether that copy is not empty.
    EmitChoice(env, refuse, [&] { EmitIsEmpty(env, Op::Strneq); });
}

void EmitBooleanTest(CompileEnv& env, bool strict, int) {
    env.Emit(Op::TryCvtToBoolean);
    if (strict) {
        // The conversion leaves the value under its flag, and in strict mode the flag alone is the
        // answer.
        env.Emit(Op::Reverse, 2);
        return env.Emit(Op::Pop);
    }
    auto onText = [&] { EmitIsEmpty(env); };
    EmitChoice(env, onText, [&] { ReplaceBy(env, "1"); });
}

// Whatever is no boolean is replaced by one that gives the right answer.
void EmitTruthTest(CompileEnv& env, bool strict, int wanted) {
    Label isBoolean = env.NewLabel();
    env.Emit(Op::TryCvtToBoolean);
    env.Jump(Op::JumpTrue1, isBoolean);
    if (strict) {
        ReplaceBy(env, wanted ? "0" : "1");
    } else {
        EmitIsEmpty(env, wanted ? Op::Streq : Op::Strneq);
    }
    env.Bind(isBoolean);
    env.Emit(Op::Not);
    if (wanted) env.Emit(Op::Not);
}

void EmitNumberTest(CompileEnv& env, bool strict, int) {
    Label isEmpty = env.NewLabel();
    Label isNumber = env.NewLabel();
    Label end = env.NewLabel();
    if (!strict) {
        env.Emit(Op::Dup);
        EmitIsEmpty(env);
        env.Jump(Op::JumpTrue1, isEmpty);
    }
    env.Emit(Op::NumericType);
    env.Jump(Op::JumpTrue1, isNumber);
    env.Push("0");
    env.Jump(Op::Jump1, end);
    if (!strict) {
        // Only the jump for an empty string arrives with the value still on the stack, as
        // numericType has consumed it on the other path. After the pop both go on to push "1".
        env.Bind(isEmpty);
        env.Emit(Op::Pop);
    }
    env.Bind(isNumber);
    env.Push("1");
    env.Bind(end);
}

// `widest` is the highest answer of numericType that counts.
void EmitIntegerTest(CompileEnv& env, bool strict, int widest) {
    // Relies on the kinds of number being ordered from narrow to wide. The answer for no number is
    // 0, which would also pass this comparison, so both modes branch on it first.
    auto compareKind = [&] {
        env.Push(StrFormat("%d", widest));
        env.Emit(Op::Le);
    };
    if (strict) {
        Label noNumber = env.NewLabel();
        env.Emit({Op::NumericType, Op::Dup});
        // The copy is consumed by the jump, and the 0 left under it serves as the answer.
        env.Jump(Op::JumpFalse1, noNumber);
        compareKind();
        return env.Bind(noNumber);
    }
    auto onText = [&] {
        env.Emit(Op::Pop);
        EmitIsEmpty(env);
    };
    env.Emit({Op::Dup, Op::NumericType, Op::Dup});
    EmitChoice(env, onText, [&] {
        // Under the kind lies the original value, kept for the test for emptiness, which a number
        // does not need.
        env.Emit(Op::Reverse, 2);
        env.Emit(Op::Pop);
        compareKind();
    });
}

// Success runs into the handler too; the completion code tells the two apart.
void EmitConversionTest(CompileEnv& env, std::initializer_list<Op> conversion) {
    env.BindHandler(env.Catching([&] { env.Emit(conversion); }));
    // The value goes first, then the code is read before the catch ends. Success has code 0, which
    // Not turns into 1; an error has code 1 and gives 0.
    env.Emit({Op::Pop, Op::PushReturnCode, Op::EndCatch, Op::Not});
}

// The strict flag is not read: an empty string converts to an empty list, so the answer is 1
// either way.
void EmitListTest(CompileEnv& env, bool, int) { EmitConversionTest(env, {Op::Dup, Op::ListLength, Op::Pop}); }
void EmitDictTest(CompileEnv& env, bool, int) { EmitConversionTest(env, {Op::Dup, Op::VerifyDict}); }

// What `detail` means depends on the emitter: a row for strclass, the truth value wanted, or the
// widest kind of number. It is 0 for emitters that ignore it.
struct ClassTest {
    void (*emit)(CompileEnv& env, bool strict, int detail);
    int detail;
};

constexpr auto kStringIsClasses = Choices<ClassTest>({
    {"alnum", {EmitCharacterTest, StringClassIndex("alnum")}},
    {"alpha", {EmitCharacterTest, StringClassIndex("alpha")}},
    {"ascii", {EmitCharacterTest, StringClassIndex("ascii")}},
    {"control", {EmitCharacterTest, StringClassIndex("control")}},
    {"boolean", {EmitBooleanTest}},
    {"dict", {EmitDictTest}},
    {"digit", {EmitCharacterTest, StringClassIndex("digit")}},
    {"double", {EmitNumberTest}},
    {"entier", {EmitIntegerTest, KOB_NUMBER_BIG}},
    {"false", {EmitTruthTest, false}},
    {"graph", {EmitCharacterTest, StringClassIndex("graph")}},
    {"integer", {EmitIntegerTest, KOB_NUMBER_BIG}},
    {"list", {EmitListTest}},
    {"lower", {EmitCharacterTest, StringClassIndex("lower")}},
    {"print", {EmitCharacterTest, StringClassIndex("print")}},
    {"punct", {EmitCharacterTest, StringClassIndex("punct")}},
    {"space", {EmitCharacterTest, StringClassIndex("space")}},
    {"true", {EmitTruthTest, true}},
    {"upper", {EmitCharacterTest, StringClassIndex("upper")}},
    {"wideinteger", {EmitIntegerTest, KOB_NUMBER_INT}},
    {"wordchar", {EmitCharacterTest, StringClassIndex("word")}},
    {"xdigit", {EmitCharacterTest, StringClassIndex("xdigit")}},
});

}  // namespace

Compiled KobCompileStringIsCmd(CompileEnv& env, CommandWords words) {
    if (words.size() < 3 || words.size() > kMaxWords || !words[1].IsConstant()) return Compiled::Declined;
    // The class is checked before the options, so an unknown one is reported even in a form that
    // would be declined below.
    auto test = Choose(env.interp, words[1].Value(), kStringIsClasses, "class");
    if (!test) {
        EmitCompileErrorAsSyntax(env);
        return Compiled::Inline;
    }
    bool strict = words.size() == 4 && words[2].Abbreviates("-strict", 2);
    if (words.size() != 3 && !strict) return Compiled::Declined;
    PushWord(env, words.back());
    test->emit(env, strict, test->detail);
    return Compiled::Inline;
}

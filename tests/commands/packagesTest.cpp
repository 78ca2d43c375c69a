// What an embedder uses of packages, static libraries, configuration and history.
#include "tests/runner/kobInterpFixture.h"

namespace {

using PackagesTest = InterpTest;

TEST_F(PackagesTest, RequiringGivesTheProvidersData) {
    // Only the address matters: the package hands the same pointer back, and being static it stays
    // valid as long as the interpreter.
    static const int table = 0;
    const void* found = nullptr;
    ASSERT_EQ(Kob_PkgProvideEx(interp, "p", "1.2", &table), KOB_OK);
    EXPECT_STREQ(Kob_PkgRequireEx(interp, "p", "1.0", false, &found), "1.2");
    EXPECT_EQ(found, &table);
    // A plain request for 1.0 accepts 1.2, but an exact one does not. The refusal is a null return
    // with the reason in the result.
    EXPECT_EQ(Kob_PkgPresentEx(interp, "p", "1.0", true, nullptr), nullptr);
    EXPECT_EQ(Result(), "version conflict for package \"p\": have 1.2, need exactly 1.0");
}

// incr creates the variable when it is missing, so loads counts the runs in one interpreter. If
// loads holds something that is not a number, the script fails and so does the initialisation.
int CountingInit(Kob_Interp* interp) { return Kob_EvalScript(interp, "incr ::loads", -1, 0); }

TEST_F(PackagesTest, AStaticLibraryIsInitialisedOnceInEachInterpreter) {
    Kob_RegisterStaticLibrary(nullptr, "Counting", CountingInit, nullptr);
    // Registering with a null interpreter makes the library known without marking it loaded. The
    // first load runs the procedure and the second finds it done, so loads stays 1.
    EXPECT_EQ(Eval("load {} Counting; load {} Counting; list $loads [info loaded {}]"), "1 {{{} Counting}}");
    // Counting was registered without a procedure for safe interpreters, so loading it into one is
    // refused.
    EXPECT_EQ(Eval("interp create -safe s; load {} Counting s", KOB_ERROR),
              "cannot use library in a safe interpreter: no Counting_SafeInit procedure");

    Kob_Interp* child = Kob_CreateChildInterp(interp, "c", true);
    // Failing has only the safe procedure, which is the one used for the safe child.
    Kob_RegisterStaticLibrary(nullptr, "Failing", nullptr, CountingInit);
    // Makes the incr in the child fail; the message must travel from there to the interpreter that
    // ran load.
    Kob_SetVar(child, "loads", nullptr, "x", 0);
    EXPECT_EQ(Eval("load {} Failing c", KOB_ERROR), "expected integer but got \"x\"");
    // A library whose initialisation failed is not listed as loaded.
    EXPECT_EQ(Eval("info loaded c"), "");
}

TEST_F(PackagesTest, ConfigurationIsDecodedAndAddedTo) {
    // The byte E9 is é in iso8859-1, and comes back from pkgconfig as proper UTF-8.
    const Kob_Config first[] = {{"name", "caf\xE9"}, {nullptr, nullptr}};
    const Kob_Config second[] = {{"size", "1"}, {"", ""}};
    Kob_RegisterConfig(interp, "demo", first, "iso8859-1");
    // A second registration under the same name extends the first: name is still there, followed
    // by size.
    Kob_RegisterConfig(interp, "demo", second, "iso8859-1");
    EXPECT_EQ(Eval("list [demo::pkgconfig list] [demo::pkgconfig get name]"), "{name size} café");
}

TEST_F(PackagesTest, HistoryNeverStopsACommand) {
    // The command defines a history procedure that notes its arguments and then always fails.
    EXPECT_EQ(Kob_RecordAndEval(interp, "proc history args {set ::seen $args; error x}", 0), KOB_OK);
    EXPECT_EQ(Kob_RecordAndEval(interp, "set seen", 0), KOB_OK);
    // Recording comes before evaluation: history had already stored "add {set seen}" when set seen
    // read the variable, and its error was discarded.
    EXPECT_EQ(Result(), "add {set seen}");
    // With KOB_NO_EVAL the script is recorded but not run, so its error never happens.
    EXPECT_EQ(Kob_RecordAndEval(interp, "error unevaluated", KOB_NO_EVAL), KOB_OK);
}

TEST_F(PackagesTest, AHistoryThatDoesNothingIsNotCalled) {
    // The trace would count any call of the empty procedure, even though its body does nothing.
    Eval("set calls 0; proc ::history args {}; trace add execution ::history enter {apply {args {incr ::calls}}}");
    EXPECT_EQ(Kob_RecordAndEval(interp, "set x 1", 0), KOB_OK);
    Eval("proc ::history args {incr ::calls}");
    EXPECT_EQ(Kob_RecordAndEval(interp, "set x 2", 0), KOB_OK);
    // The new body counts its own calls, so 1 means that only the second command was passed to
    // history.
    EXPECT_EQ(Eval("set calls"), "1");
    EXPECT_EQ(Kob_RecordAndEval(interp, "", 0), KOB_OK);
    EXPECT_EQ(Result(), "");
}

}  // namespace

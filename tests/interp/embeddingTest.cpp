// What an embedding program sees of evaluation, commands, results, traces and the end of an interpreter.
#include "tests/runner/kobInterpFixture.h"

using EmbeddingTest = InterpTest;

namespace {

std::string& Log(void* clientData) { return *static_cast<std::string*>(clientData); }

}  // namespace

TEST_F(EmbeddingTest, UnexpectedCodesBecomeErrorsOnEveryRoad) {
    for (bool asList : {false, true}) {
        // int{...} gives both elements the same type, which the braced list of a range-based for
        // requires.
        for (int flags : {0, int{KOB_EVAL_DIRECT}}) {
            ObjRef word(NewString("break"));
            Kob_Obj* element = word;
            // The list form is a list of one word, the other the plain string, so the two loops
            // cover four ways to evaluate the same break.
            ObjRef script(asList ? Kob_NewListObj(1, &element) : element);
            // The permission lasts for one evaluation: the first call passes KOB_BREAK through,
            // and the identical second call turns it into an error.
            Kob_AllowExceptions(interp);
            EXPECT_EQ(Kob_EvalObjEx(interp, script, flags), KOB_BREAK);
            EXPECT_EQ(Kob_EvalObjEx(interp, script, flags), KOB_ERROR);
            EXPECT_EQ(Result(), "invoked \"break\" outside of a loop");
            EXPECT_EQ(Eval("set errorCode"), "KOB UNEXPECTED_RESULT_CODE 3");
        }
    }
    EXPECT_EQ(Eval("return -level 0 -code 5", KOB_ERROR), "command returned bad code: 5");
}

TEST_F(EmbeddingTest, DirectEvaluation) {
    // The pieces are joined before they are parsed, so a bracket opened in the first closes in the
    // second. The list has a, the 30 elements of l and b, which makes 32.
    EXPECT_EQ(Kob_EvalStrings(interp, "set l [lseq 30]; llength [list a {*}$l", " b]", nullptr), KOB_OK);
    EXPECT_EQ(Result(), "32");
    // The last command expands to no words at all. It still counts as a command with an empty
    // result, so the x of the previous one does not remain.
    EXPECT_EQ(Kob_EvalScript(interp, "set none {}; list x; {*}$none", -1, 0), KOB_OK);
    EXPECT_EQ(Result(), "");

    EXPECT_EQ(Kob_EvalScript(interp, "set bad \\{\n\nlist {*}$bad;", -1, 0), KOB_ERROR);
    EXPECT_EQ(Kob_GetErrorLine(interp), 3);
    EXPECT_EQ(Eval("set errorInfo"),
              "unmatched open brace in list\n    (expanding word 1)\n    invoked from within\n\"list {*}$bad\"");
    // Direct evaluation parses one command at a time, so ran is set before the syntax error in the
    // second command is found.
    EXPECT_EQ(Kob_EvalScript(interp, "set ran 1; list {a}b c", -1, 0), KOB_ERROR);
    EXPECT_EQ(Eval("string cat $ran $errorInfo"),
              "1extra characters after close-brace\n    while executing\n\"list {a}b\"");
}

TEST_F(EmbeddingTest, ResultsAndSavedStates) {
    Kob_AppendResult(interp, "a", "b", nullptr);
    // The element is quoted and set off by a space, so the result grows from ab to ab {c d}.
    Kob_AppendElement(interp, "c d");
    Kob_SetErrorCode(interp, "A", "B", nullptr);
    Kob_InterpState state = Kob_SaveInterpState(interp, KOB_ERROR);
    Eval("list other");
    // Restoring returns the code that was saved, along with the result and error options that the
    // script in between replaced.
    EXPECT_EQ(Kob_RestoreInterpState(interp, state), KOB_ERROR);
    EXPECT_EQ(Str(ObjRef(Kob_GetReturnOptions(interp, KOB_ERROR))),
              "-code 1 -level 0 -errorstack {} -errorcode {A B} -errorinfo {ab {c d}} -errorline 1");
    EXPECT_EQ(Kob_SetReturnOptions(interp, NewString("odd")), KOB_ERROR);
    EXPECT_EQ(Result(), "expected dict but got \"odd\"");
}

TEST_F(EmbeddingTest, ErrorInformationFromC) {
    Kob_SetObjResult(interp, NewString("boom"));
    // The trace starts with the current result, boom, and the text is added after it.
    Kob_AppendObjToErrorInfo(interp, NewString("\n    (first)"));
    const char* script = "a\nb\nfailing command";
    Kob_LogCommandInfo(interp, script, script + 4, -1);
    EXPECT_EQ(Kob_GetErrorLine(interp), 3);
    Kob_Obj* options = Kob_GetReturnOptions(interp, KOB_ERROR);
    // info is borrowed from this dictionary and is still used at the end of the test, so the
    // reference must last that long.
    ObjRef held(options);
    Kob_Obj* info = nullptr;
    ObjRef key(NewString("-errorinfo"));
    ASSERT_EQ(Kob_DictObjGet(interp, options, key, &info), KOB_OK);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(Str(info), "boom\n    (first)\n    invoked from within\n\"failing command\"");
    EXPECT_EQ(Str(options), "-code 1 -level 0 -errorstack {INNER {failing command}} -errorcode NONE -errorinfo {" +
                                std::string(Str(info)) + "} -errorline 3");

    // The other error overwrites errorInfo while the state is saved. After the restore, the trace
    // goes on from where it was, so its length is that of info plus the 200 characters appended.
    Kob_InterpState state = Kob_SaveInterpState(interp, KOB_ERROR);
    EXPECT_EQ(Eval("catch {error other}; set errorInfo"), "other\n    while executing\n\"error other\"");
    EXPECT_EQ(Kob_RestoreInterpState(interp, state), KOB_ERROR);
    Kob_AppendObjToErrorInfo(interp, NewString(std::string(200, 'x')));
    Kob_ResetResult(interp);
    EXPECT_EQ(Eval("string length $errorInfo"), std::to_string(Str(info).size() + 200));
    EXPECT_EQ(Eval("set errorCode"), "NONE");
}

TEST_F(EmbeddingTest, EveryKindOfProcedure) {
    std::string log;
    auto logDeletion = [](void* data) { Log(data) += "deleted "; };
    auto lastString = [](void*, Kob_Interp* interp, int argc, const char* argv[]) -> int {
        // argv ends with a null after its last word. Passing argv[argc] here ends the argument
        // list of Kob_AppendResult early; if it were anything else, it would show up in the
        // result.
        Kob_AppendResult(interp, argv[argc - 1], argv[argc], nullptr);
        return KOB_OK;
    };
    // The script is handed back to the evaluator instead of being run in a nested C call. That is
    // what allows the yield inside it to suspend the coroutine.
    auto evalWord = [](void*, Kob_Interp* interp, Kob_Size, Kob_Obj* const objv[]) {
        // The global flag makes $v the global variable, so the yielded word is global although the
        // calling procedure has a v that holds local.
        return Kob_NREvalObj(interp, objv[1], KOB_EVAL_GLOBAL);
    };
    Kob_CreateCommand(interp, "a::last", lastString, &log, logDeletion);
    Kob_NRCreateCommand2(interp, "globally", nullptr, evalWord, &log, logDeletion);
    EXPECT_EQ(Eval("set v global; coroutine c apply {v {globally {yield [a::last 1 $v]}}} local"), "global");

    Kob_CmdInfo info;
    ASSERT_TRUE(Kob_GetCommandInfo(interp, "a::last", &info));
    EXPECT_EQ(info.isNativeObjectProc, 0);
    // Without an object procedure, the string procedure in info takes over, so globally now
    // returns its last word instead of evaluating its first argument.
    info.objProc = nullptr;
    ASSERT_TRUE(Kob_SetCommandInfo(interp, "globally", &info));
    EXPECT_EQ(Eval("globally x y"), "y");

    EXPECT_EQ(Kob_DeleteCommand(interp, "globally"), 0);
    EXPECT_EQ(Kob_DeleteCommand(interp, "globally"), -1);
    Eval("namespace delete a");
    // One entry comes from deleting globally, the other from deleting the namespace that holds
    // a::last.
    EXPECT_EQ(log, "deleted deleted ");
}

// A trace that runs as a procedure's locals go sees the value that the procedure returns as the result, on every road
// out of a body.
TEST_F(EmbeddingTest, UnsetTracesOfLocalsSeeTheReturnedValue) {
    std::string log;
    // It is static so that the lambda watch can use it and still convert to a plain command
    // procedure.
    static Kob_VarTraceProc* const seeResult = [](void* data, Kob_Interp* interp, const char*, const char*,
                                                  int) -> char* {
        Log(data) += std::string(Str(Kob_GetObjResult(interp))) + ";";
        return nullptr;
    };
    auto watch = [](void* data, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) -> int {
        for (Kob_Size i = 1; i < objc; i++)
            Kob_TraceVar(interp, CStr(objv[i]), nullptr, KOB_TRACE_UNSETS, seeResult, data);
        return KOB_OK;
    };
    Kob_CreateObjCommand(interp, "watch", watch, &log, nullptr);
    Eval("proc p {a} {set b [list $a $a]; watch a b; return $b}; proc q {} {list [p 1] [p 2]}");
    EXPECT_EQ(Eval("q"), "{1 1} {2 2}");
    EXPECT_EQ(Eval("p 3"), "3 3");
    // Each call of p has two traced locals, a and b, so each returned value appears twice. For p 1
    // both traces must see the list 1 1 that p returns, and not the result of an earlier command.
    EXPECT_EQ(log, "1 1;1 1;2 2;2 2;3 3;3 3;");
}

TEST_F(EmbeddingTest, InterpreterTracesNest) {
    std::string log;
    auto older = [](void* data, Kob_Interp*, Kob_Size, const char* text, Kob_Command, Kob_Size,
                    Kob_Obj* const[]) -> int {
        Log(data) += std::string("(") + text + ")";
        return KOB_OK;
    };
    // It reads the first argument unchecked, so each command that it traces here must have one.
    // The words are already substituted, which is why it logs a where older logs the text $v.
    auto newer = [](void* data, Kob_Interp*, int, const char*, Kob_CmdProc*, void*, int, const char* argv[]) {
        Log(data) += argv[1];
    };
    Eval("proc p {x} {llength $x}; set v a");
    // Level 0 means any depth, so older sees p and the llength inside it, both on entry and on
    // leaving. The trace below has level 1 and sees only the outermost commands.
    Kob_Trace first = Kob_CreateObjTrace(interp, 0, KOB_TRACE_ENTER_EXEC | KOB_TRACE_LEAVE_EXEC, older, &log, nullptr);
    Kob_CreateTrace(interp, 1, newer, &log);
    EXPECT_EQ(Eval("p $v"), "1");
    Kob_DeleteTrace(interp, first);
    Eval("list b");
    // After the first trace is deleted, only newer is left to log the b.
    EXPECT_EQ(log, "(p $v)a(llength $x)(llength $x)(p $v)b");
}

TEST_F(EmbeddingTest, CancellationEndsWithTheOutermostEvaluation) {
    EXPECT_EQ(Kob_CancelEval(nullptr, nullptr, nullptr, 0), KOB_ERROR);
    // Nothing is running yet, so the request waits for the next evaluation. KOB_CANCEL_UNWIND
    // keeps the catch in the loop from absorbing it; otherwise the loop would go on for ever.
    Kob_CancelEval(interp, NewString("stop"), nullptr, KOB_CANCEL_UNWIND);
    EXPECT_EQ(Kob_EvalScript(interp, "while 1 {catch list}", -1, 0), KOB_ERROR);
    EXPECT_EQ(Eval("set errorCode"), "KOB CANCEL IUNWIND stop");
}

TEST_F(EmbeddingTest, TeardownWaitsForHoldersAndReturnsAssociatedData) {
    std::string log;
    auto once = [](void* data, Kob_Interp*) { Log(data) += "once "; };
    // Adds associated data while the teardown is already running. The teardown must keep going
    // until no data is left, or "late " would not be logged.
    auto adding = [](void* data, Kob_Interp* interp) {
        Kob_SetAssocData(
            interp, "late", [](void* data, Kob_Interp*) { Log(data) += "late "; }, data);
    };
    Kob_Interp* doomed = Kob_CreateInterp();
    Kob_AddInterpDeleteCallback(doomed, once, &log);
    Kob_AddInterpDeleteCallback(doomed, once, &log);
    // The same callback was added twice and one removal takes away one of them, so a single "once
    // " remains.
    Kob_RemoveInterpDeleteCallback(doomed, once, &log);
    Kob_SetAssocData(doomed, "key", once, &log);
    // Setting a key again replaces its data without calling the old deletion procedure: the log is
    // still empty just before the release.
    Kob_SetAssocData(doomed, "key", adding, &log);

    // While it is preserved, the deleted interpreter is still there to be asked, but it refuses
    // scripts and new commands. The callbacks wait for the release.
    Kob_Preserve(doomed);
    Kob_DeleteInterp(doomed);
    EXPECT_EQ(Kob_EvalScript(doomed, "list", -1, 0), KOB_ERROR);
    EXPECT_EQ(Kob_CreateCommand(doomed, "c", nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(log, "");
    Kob_Release(doomed);
    // The order between callbacks and associated data is left open, so both are accepted.
    EXPECT_TRUE(log == "once late " || log == "late once ") << log;
}

TEST_F(EmbeddingTest, InitSaysWhereItLooked) {
    Eval("set kob_library /absent");
    EXPECT_EQ(Kob_Init(interp), KOB_ERROR);
    EXPECT_EQ(Result(), "Cannot find a usable init.kob in the following directories: \n    /absent\n\n\n\n"
                        "This probably means that Kob wasn't installed properly.\n");
}

// An embedder's command may delete the interpreter that runs it. Nothing else runs there afterwards, and the teardown
// waits until the outermost evaluation has returned.
TEST(SelfDeletionTest, TeardownWaitsForTheOutermostEvaluation) {
    using Road = int (*)(Kob_Interp*, const char*);
    const Road compiled = [](Kob_Interp* interp, const char* text) {
        return Kob_EvalObjEx(interp, ObjRef(NewString(text)), 0);
    };
    const Road direct = [](Kob_Interp* interp, const char* text) { return Kob_EvalScript(interp, text, -1, 0); };
    // The script sets up a trace on v, which the embedder then sets or unsets.
    const Road setting = [](Kob_Interp* interp, const char* text) -> int {
        Kob_EvalScript(interp, text, -1, 0);
        return Kob_SetVar(interp, "v", nullptr, "1", 0) ? KOB_OK : KOB_ERROR;
    };
    const Road unsetting = [](Kob_Interp* interp, const char* text) {
        Kob_EvalScript(interp, text, -1, 0);
        return Kob_UnsetVar(interp, "v", nullptr, 0);
    };
    const Road expression = [](Kob_Interp* interp, const char* text) {
        Kob_Obj* result = nullptr;
        return Kob_ExprObj(interp, ObjRef(NewString(text)), &result);
    };
    struct Case {
        const char* script;
        Road road;
        int code;
        bool inChild = false;  // the script runs in the parent, which goes on
    };
    // A lone die has nothing after it to refuse, so it succeeds. Elsewhere the attempt to go on to
    // later is what fails. Two more cases succeed: an unset is not stopped by an error in its
    // trace, and the last script runs in the parent, where catch takes the child's error.
    const Case cases[] = {
        {"die", compiled, KOB_OK},
        {"die; later", compiled, KOB_ERROR},
        {"die; later", direct, KOB_ERROR},
        {"[die] + [later]", expression, KOB_ERROR},
        {"proc p {} {die; later}; p; later", compiled, KOB_ERROR},
        {"coroutine c apply {{} {yield; die; later}}; c; later", compiled, KOB_ERROR},
        {"coroutine c apply {{} {yield}}; die; later", compiled, KOB_ERROR},
        {"trace add variable v write die; set v 1; later", compiled, KOB_ERROR},
        {"after 0 die; update; later", direct, KOB_ERROR},
        {"trace add variable v write {die; later}", setting, KOB_ERROR},
        {"set v 0; trace add variable v unset {die; later}", unsetting, KOB_OK},
        {"after 0 {die; later}; vwait forever", compiled, KOB_ERROR},
        {"catch {kid eval {die; later}} m; list $m [interp exists kid]", compiled, KOB_OK, true},
    };
    auto die = [](void* data, Kob_Interp* interp, Kob_Size, Kob_Obj* const[]) -> int {
        Kob_DeleteInterp(interp);
        // The entry is written after the deletion call. If the teardown ran inside that call,
        // "freed" would come before "died ", so the expected order proves that it waits.
        Log(data) += "died ";
        return KOB_OK;
    };
    auto later = [](void* data, Kob_Interp*, Kob_Size, Kob_Obj* const[]) -> int {
        Log(data) += "later ";
        return KOB_OK;
    };
    auto freed = [](void* data, Kob_Interp*) { Log(data) += "freed"; };

    for (const Case& test : cases) {
        // The log is declared before the interpreters are made and outlives them, since their
        // callbacks write to it up to the very end.
        std::string log;
        Kob_Interp* outer = Kob_CreateInterp();
        Kob_Interp* doomed = test.inChild ? Kob_CreateChildInterp(outer, "kid", 0) : outer;
        Kob_CreateObjCommand(doomed, "die", die, &log, nullptr);
        Kob_CreateObjCommand(doomed, "later", later, &log, nullptr);
        Kob_AddInterpDeleteCallback(doomed, freed, &log);

        // A script run in outer itself has deleted it by the time the road returns. From here on
        // outer may be used only in the inChild case, which the continue below ensures.
        EXPECT_EQ(test.road(outer, test.script), test.code) << test.script;
        EXPECT_EQ(log, "died freed") << test.script;
        if (!test.inChild) continue;
        EXPECT_EQ(Str(Kob_GetObjResult(outer)), "{attempt to call eval in deleted interpreter} 0");
        // The name of the deleted child is free again, and the parent can still evaluate scripts.
        EXPECT_EQ(compiled(outer, "interp create kid"), KOB_OK);
        Kob_DeleteInterp(outer);
    }
}

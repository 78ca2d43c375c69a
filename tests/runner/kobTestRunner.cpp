// kobtest: runs a file of script tests on both roads. tests/README.md describes such a file.
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "base/kobGlob.h"
#include "base/kobPlatform.h"
#include "interp/kobInterp.h"
#include "sqlite/kobSqlite.h"
#include "values/kobChoice.h"
#include "values/kobDictObj.h"
#include "values/kobListObj.h"

namespace {

namespace fs = std::filesystem;

// The most of a script, value or error trace that a report quotes.
constexpr size_t kTextShown = 1000;

// Shared by both roads, so a row that runs on each of them is counted twice.
struct Tally {
    int passed = 0;
    int failed = 0;
} tally;

// Holds references to the values, because RunRow resets the interpreter's result before they are
// judged.
struct Outcome {
    int code;
    ObjRef result;
    ObjRef options;
};

// The completion code must match first, and only then is the text compared, either exactly or as a
// glob pattern.
struct Expectation {
    int code;
    const char* option;  // what is compared, if not the result
    bool isPattern;
};

constexpr auto kExpectations = Choices<Expectation>({
    {"gives", {KOB_OK, nullptr, false}},
    {"like", {KOB_OK, nullptr, true}},
    {"fails", {KOB_ERROR, nullptr, false}},
    {"fails-like", {KOB_ERROR, nullptr, true}},
    {"code", {KOB_ERROR, "-errorcode", true}},
    {"info", {KOB_ERROR, "-errorinfo", true}},
});

// Gives no message on a miss, since RunTable also uses a miss to find where a row ends. Only the
// full word counts, so "fail" is not taken for "fails".
std::optional<Expectation> ExpectationNamed(Kob_Obj* word) {
    return Choose(nullptr, word, kExpectations, "expectation", KOB_INDEX_EXACT | KOB_INDEX_NO_CACHE);
}

// Flushed at once, so that a report isn't lost if a later row brings the process down.
void Report(const std::string& text) {
    std::puts(text.c_str());
    std::fflush(stdout);
}

Outcome RunRow(Kob_Interp* interp, Kob_Obj* script) {
    // The script becomes the body of a lambda without parameters, so its local variables are new
    // for each row, while globals stay from one row to the next.
    int code = Kob_EvalObjEx(interp, NewList({NewString("::apply"), NewList({NewObj(), script})}), KOB_EVAL_GLOBAL);
    Outcome outcome{code, ObjRef(Kob_GetObjResult(interp)), ObjRef(Kob_GetReturnOptions(interp, code))};
    Kob_ResetResult(interp);
    return outcome;
}

// What is wrong with the outcome; empty when nothing is.
std::string Judge(const Outcome& outcome, Expectation expectation, Kob_Obj* expected) {
    // With the wrong code there is no point in comparing text. For an error the trace is shown, as
    // it says more than the message.
    if (outcome.code != expectation.code) {
        Kob_Obj* detail = outcome.code == KOB_ERROR ? DictGet(outcome.options, "-errorinfo") : outcome.result.get();
        return StrFormat("code %d: %s", outcome.code, Elide(detail, kTextShown));
    }
    Kob_Obj* actual = expectation.option ? DictGet(outcome.options, expectation.option) : outcome.result.get();
    bool holds = expectation.isPattern ? GlobMatch(Str(actual), Str(expected)) : Str(actual) == Str(expected);
    return holds ? "" : StrFormat("{%s}", Elide(actual, kTextShown));
}

// A table is a flat list: a script, then one or more pairs of an expectation and its value, then
// the next script. In "{expr 1+1} gives 2 like ?" one script has two pairs.
int RunTable(Kob_Interp* interp, const char* road, Kob_Obj* title, ObjSpan table) {
    while (!table.empty()) {
        Kob_Obj* script = table[0];
        table = table.subspan(1);
        // The error ends the table here, and the rows after it are not run.
        if (table.size() < 2 || !ExpectationNamed(table[0])) return Fail(interp, "no expectation after {%s}", script);

        Outcome outcome = RunRow(interp, script);
        bool passed = true;
        // The script has run once and each pair judges that one outcome. The first word that is no
        // expectation is taken as the next script, so a script can't consist of such a word alone.
        for (; table.size() >= 2 && ExpectationNamed(table[0]); table = table.subspan(2)) {
            std::string fault = Judge(outcome, *ExpectationNamed(table[0]), table[1]);
            // The exchange gives the old value and clears it, so only the first fault of a row is
            // reported and the row counts as one failure.
            if (fault.empty() || !std::exchange(passed, false)) continue;
            Report(StrFormat("FAILED (%s) %s\n    script:   %s\n    expected: %s {%s}\n    got:      %s", road, title,
                             Elide(script, kTextShown), table[0], Elide(table[1], kTextShown), fault));
        }
        (passed ? tally.passed : tally.failed)++;
    }
    return KOB_OK;
}

int CasesCmd(void* clientData, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    static constexpr auto kRoads = Choices<std::string_view>({{"-compiled", "compiled"}, {"-invoked", "invoked"}});
    const auto* road = static_cast<const char*>(clientData);
    if (objc != 3 && objc != 4) return Usage(interp, 1, objv, "?-compiled|-invoked? title table");
    if (objc == 4) {
        auto only = Choose(interp, objv[1], kRoads, "road");
        // An unknown option gives an empty choice and is an error. A table meant for the other
        // road succeeds without running.
        if (only != road) return only ? KOB_OK : KOB_ERROR;
    }
    auto table = ListElements(interp, objv[objc - 1]);
    return table ? RunTable(interp, road, objv[objc - 2], *table) : KOB_ERROR;
}

// Each road gets an interpreter of its own, so no procedure or variable carries over from one to
// the other.
void RunOnRoad(const fs::path& file, const fs::path& binDir, const char* road) {
    Kob_Interp* interp = Kob_CreateInterp();
    if (std::string_view(road) == "invoked") {
        // Set before Kob_Init and the file are run, so that their code is covered too. The new
        // epoch makes anything compiled earlier stale.
        interp->flags |= INTERP_NO_INLINE;
        interp->compileEpoch++;
    }
    Kob_CreateObjCommand(interp, "cases", CasesCmd, const_cast<char*>(road), nullptr);
    Kob_SetVar(interp, "road", nullptr, road, KOB_GLOBAL_ONLY);
    Kob_SetVar(interp, "testDir", nullptr, file.parent_path().c_str(), KOB_GLOBAL_ONLY);
    Kob_SetVar(interp, "binDir", nullptr, binDir.c_str(), KOB_GLOBAL_ONLY);

    // An error that escapes the tables ends the file, and counts as one failure so that the run
    // can't pass.
    if (Kob_Init(interp) != KOB_OK || Kob_EvalFile(interp, file.c_str()) != KOB_OK) {
        ObjRef options(Kob_GetReturnOptions(interp, KOB_ERROR));
        Report(StrFormat("FAILED (%s) outside a table\n%s", road, DictGet(options, "-errorinfo")));
        tally.failed++;
    }
    Kob_DeleteInterp(interp);
}

void RunInNewDirectory(const fs::path& file, const fs::path& binDir, const char* road) {
    // The template is a string that can be written to, because mkdtemp replaces the X's in place
    // with the name it chose.
    std::string scratch = fs::temp_directory_path() / "kobtest.XXXXXX";
    if (!mkdtemp(scratch.data()) || Kob_Chdir(scratch.c_str()) != 0) Kob_Panic("no scratch directory");
    RunOnRoad(file, binDir, road);
    // The process leaves the directory before it is removed. With the error code passed, a failed
    // removal doesn't throw or affect the outcome.
    Kob_Chdir(binDir.c_str());
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: kobtest FILE\n", stderr);
        return 2;
    }
    // Made absolute now, because the working directory changes before the file is read.
    fs::path file = fs::absolute(argv[1]).lexically_normal();
    // The link leads to the running program, whose directory is handed to the scripts as binDir.
    fs::path program = fs::read_symlink("/proc/self/exe");

    Kob_InitSubsystems();
    KobpSetInitialEncodings();
    KobpFindExecutable(program.c_str());
    Kob_RegisterStaticLibrary(nullptr, "Sqlite3", Sqlite3_Init, nullptr);  // as the shell does: load {} Sqlite3
    for (const char* road : {"compiled", "invoked"}) RunInNewDirectory(file, program.parent_path(), road);
    Kob_Finalize();

    Report(StrFormat("%s: %d passed, %d failed", file.stem().string(), tally.passed, tally.failed));
    // A file in which no row passed also fails, so an empty one can't look like a success.
    return tally.failed == 0 && tally.passed > 0 ? 0 : 1;
}

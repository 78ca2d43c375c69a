// What only another program can see of the shell: its exit status and its standard error.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Runs a line of the host's shell, in which $kobsh names ours and $plain the one without a network. Returns all its
// output and then its status.
std::string OutcomeOf(const std::string& line) {
    // The programs are looked for beside the test's own executable, so the working directory does
    // not matter.
    std::string bin = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    std::string names = "kobsh='" + bin + "/kobsh-net'; plain='" + bin + "/kobsh-plain'; ";
    // HOME names a folder that should not exist, which keeps a user's start-up files out of the
    // results. The redirection is added at the end and so covers just the last command of the
    // line; longer sequences are therefore wrapped in a subshell.
    FILE* pipe = popen((names + "export HOME=/nowhere; " + line + " 2>&1").c_str(), "r");
    std::string output;
    for (int ch; (ch = std::fgetc(pipe)) != EOF;) {
        // Carriage returns are dropped, so expected texts are written with bare newlines.
        if (ch != '\r') output += static_cast<char>(ch);
    }
    int status = pclose(pipe);
    // For a pipeline this is the status of its last command, which is why the shell under test
    // stands last.
    return output + "status " + std::to_string(WEXITSTATUS(status));
}

TEST(Program, AFailingScriptReportsWhereAndExitsWithOne) {
    EXPECT_EQ(OutcomeOf(R"(echo 'error oops' | "$kobsh" /dev/stdin)"),
              "oops\n    while executing\n\"error oops\"\n    (file \"/dev/stdin\" line 1)\nstatus 1");
    EXPECT_EQ(OutcomeOf(R"("$kobsh" /no/such.kob)"),
              "couldn't read file \"/no/such.kob\": no such file or directory\nstatus 1");
}

TEST(Program, AFailingCommandOnlyReportsItsMessage) {
    // Commands read from standard input do not stop at an error: the second line still runs, and
    // its 7 becomes the status.
    EXPECT_EQ(OutcomeOf(R"(printf 'error oops\nexit 7\n' | "$kobsh")"), "oops\nstatus 7");
    EXPECT_EQ(OutcomeOf(R"(echo 'rename exit {}' | "$kobsh")"), "status 0");
}

TEST(Program, PendingOutputIsWrittenOnEitherWayOut) {
    // The text has no newline and may still be buffered when exit runs, so both ways of leaving
    // must flush it. The helper's "status 3" then follows "end" directly.
    for (std::string finalize : {"0", "1"}) {
        EXPECT_EQ(OutcomeOf("echo 'puts -nonewline end; exit 3' | KOB_FINALIZE_ON_EXIT=" + finalize + " \"$kobsh\""),
                  "endstatus 3");
    }
}

// Under full finalisation the procedure's frame is still there when the interpreter goes.
TEST(Program, ARedefinedExitRunsAtTheEndOfInput) {
    for (std::string finalize : {"0", "1"}) {
        // The end of input calls the script's own exit with the single argument 0. It prints
        // "bye0" and passes the 0 on to the real command, now named quit.
        EXPECT_EQ(OutcomeOf("echo 'rename exit quit; proc exit args {puts bye$args; quit {*}$args}' | "
                            "KOB_FINALIZE_ON_EXIT=" +
                            finalize + " \"$kobsh\""),
                  "bye0\nstatus 0");
    }
}

TEST(Program, AFailedInitialisationIsReportedAndTheShellGoesOn) {
    // Through a link to its folder the program sees no script library beside it.
    std::string outcome = OutcomeOf(R"sh((cd "$(mktemp -d)" && ln -s "${kobsh%/*}" bin &&
        echo 'puts [info commands history]; exit 2' | bin/kobsh-net; status=$?; rm -rf "$PWD"; exit $status))sh");
    // Only the start and the end are compared, since the directories listed between them depend on
    // the temporary folder. Status 2 proves that the script still ran after the failure.
    EXPECT_EQ(outcome.find("application-specific initialization failed: Cannot find a usable init.kob in the following "
                           "directories: \n    c:/"),
              0)
        << outcome;
    EXPECT_TRUE(outcome.ends_with("This probably means that Kob wasn't installed properly.\n\n\nstatus 2")) << outcome;
}

TEST(Program, AClosedStandardChannelIsNotTakenByAFile) {
    // With descriptor 1 closed at the start, the next file opened would normally receive that
    // number, and "lost" would land in it. The size 4 is "ab" plus a two-byte line ending, so
    // nothing else got in.
    EXPECT_EQ(OutcomeOf(R"sh((cd "$(mktemp -d)" &&
        echo 'set f [open f w]; puts stdout lost; flush stdout; puts $f ab; close $f; puts stderr [file size f]' |
        "$kobsh" >&-; status=$?; rm -rf "$PWD"; exit $status))sh"),
              "4\nstatus 0");
}

TEST(Program, StartsAnywhereWithAnEmptyEnvironment) {
    EXPECT_EQ(OutcomeOf(R"(cd /; echo 'puts [encoding system]' | env -i "$kobsh")"), "cp437\nstatus 0");
}

TEST(Program, WithoutANetworkEverySocketFailsInOrder) {
    // The script travels inside single quotes, so it must contain none, and the host's name
    // reaches it through NODE. The port "http" gets the integer message because the arguments are
    // checked before the network is found missing. The host name is still available.
    std::string script = R"(
        foreach words {{127.0.0.1 80} {-async localhost 80} {-server x 0} {-server x -myaddr 127.0.0.1 8080}} {
            catch {socket {*}$words} message
            puts $message
        }
        catch {socket 127.0.0.1 http} message
        puts $message
        puts [expr {[info hostname] eq $env(NODE)}])";
    EXPECT_EQ(OutcomeOf("echo '" + script + "' | NODE=$(uname -n) \"$plain\""),
              "couldn't open socket: no network support\n"
              "couldn't open socket: no network support\n"
              "couldn't open socket: no network support\n"
              "couldn't open socket: no network support\n"
              "expected integer but got \"http\"\n"
              "1\nstatus 0");
}

}  // namespace

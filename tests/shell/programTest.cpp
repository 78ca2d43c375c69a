// What only another program can see of the shell: its exit status and its standard error.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Runs a line of the host's shell, in which $kobsh names ours. Returns all its output and then its status.
std::string OutcomeOf(const std::string& line) {
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "kobsh-net";
    FILE* pipe = popen(("kobsh='" + program.string() + "'; export HOME=/nowhere; " + line + " 2>&1").c_str(), "r");
    std::string output;
    for (int ch; (ch = std::fgetc(pipe)) != EOF;) {
        if (ch != '\r') output += static_cast<char>(ch);
    }
    int status = pclose(pipe);
    return output + "status " + std::to_string(WEXITSTATUS(status));
}

TEST(Program, AFailingScriptReportsWhereAndExitsWithOne) {
    EXPECT_EQ(OutcomeOf(R"(echo 'error oops' | "$kobsh" /dev/stdin)"),
              "oops\n    while executing\n\"error oops\"\n    (file \"/dev/stdin\" line 1)\nstatus 1");
    EXPECT_EQ(OutcomeOf(R"("$kobsh" /no/such.kob)"),
              "couldn't read file \"/no/such.kob\": no such file or directory\nstatus 1");
}

TEST(Program, AFailingCommandOnlyReportsItsMessage) {
    EXPECT_EQ(OutcomeOf(R"(printf 'error oops\nexit 7\n' | "$kobsh")"), "oops\nstatus 7");
    EXPECT_EQ(OutcomeOf(R"(echo 'rename exit {}' | "$kobsh")"), "status 0");
}

TEST(Program, PendingOutputIsWrittenOnEitherWayOut) {
    for (std::string finalize : {"0", "1"}) {
        EXPECT_EQ(OutcomeOf("echo 'puts -nonewline end; exit 3' | KOB_FINALIZE_ON_EXIT=" + finalize + " \"$kobsh\""),
                  "endstatus 3");
    }
}

TEST(Program, StartsAnywhereWithAnEmptyEnvironment) {
    EXPECT_EQ(OutcomeOf(R"(cd /; echo 'puts [encoding system]' | env -i "$kobsh")"), "cp437\nstatus 0");
}

}  // namespace

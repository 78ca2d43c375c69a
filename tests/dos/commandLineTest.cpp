// The command interpreter and the files that pipelines are made of, below what a script can reach.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/kobDString.h"
#include "base/kobPlatform.h"
#include "dos/runtime/dosCommandLine.h"
#include "encoding/kobEncoding.h"
#include "tests/runner/kobInterpFixture.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, not an error.
std::string Slurp(const fs::path& name) {
    std::ifstream file(name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class CommandLineTest : public testing::Test {
protected:
    // The process id in the name keeps test programs that run at the same time out of each other's
    // files.
    CommandLineTest() : directory_(fs::temp_directory_path() / ("kobline" + std::to_string(getpid()))) {
        fs::create_directories(directory_);
    }
    ~CommandLineTest() override { fs::remove_all(directory_); }

    std::string path(const char* name) const { return (directory_ / name).string(); }

    // Runs a line with its standard error in a file, and returns the status; `complaint` receives what it said.
    int run(const std::string& line) {
        // The programs of the line inherit descriptor 2, so the redirection has to happen on the
        // descriptor itself. The duplicate keeps the real standard error until it is put back.
        int saved = dup(2);
        // Truncating gives each run an empty file, so no complaint is left over from the run
        // before.
        int errors = open(path("errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(errors, 2);
        close(errors);
        int status = DosRunCommandLine(line.c_str());
        dup2(saved, 2);
        close(saved);
        complaint = Slurp(path("errors"));
        return status;
    }

    std::string complaint;

private:
    fs::path directory_;
};

TEST_F(CommandLineTest, ReadsWordsQuotesAndRedirections) {
    std::string out = path("out");
    // Quotes may start inside a word, so x\"y z\"w is one argument, and an escaped quote is an
    // ordinary character. The characters ; $ and ` mean nothing here, as no shell is involved.
    // printf repeats its format for each argument, which brackets the words one by one. The drive
    // letter before the output path is dropped.
    EXPECT_EQ(run("printf [%s] \"a  b\" \\\"q\\\" x\"y z\"w ;$`id` > c:" + out), 0);
    EXPECT_EQ(Slurp(out), "[a  b][\"q\"][xy zw][;$`id`]");
    // Operators end a word without spaces around them. The output goes to the file, so cat reads
    // nothing, and >> keeps the earlier text.
    EXPECT_EQ(run("echo more>>" + out + "|cat"), 0);
    EXPECT_EQ(run("cat<" + out + " | tr a-z A-Z >" + out + ".up"), 0);
    EXPECT_EQ(Slurp(out + ".up"), "[A  B][\"Q\"][XY ZW][;$`ID`]MORE\n");
    EXPECT_EQ(complaint, "");
    EXPECT_EQ(run(""), 0);
}

TEST_F(CommandLineTest, AnswersWithTheLastProgramsStatus) {
    EXPECT_EQ(run("sh -c \"exit 3\""), 3);
    // Both programs fail here, and 4 is the answer because it comes from the last one; for the
    // same reason the failing false below goes unnoticed.
    EXPECT_EQ(run("sh -c \"exit 3\" | sh -c \"exit 4\""), 4);
    EXPECT_EQ(run("false | true"), 0);
}

TEST_F(CommandLineTest, ComplainsOfWhatItCannotRun) {
    struct Case {
        std::string line, complaint;
    };
    std::string out = path("out");
    // The first five lines fail while being read, the last two when a program or an input file is
    // not found. Two lines name out as their output, and the missing program writes to another
    // file, so that the check after the loop concerns only lines that must leave out alone.
    const Case cases[] = {
        {"echo \"open > " + out, "syntax error: a quote that is not closed\n"},
        {"echo >", "syntax error: no file named after >\n"},
        {"echo > | cat", "syntax error: no file named after >\n"},
        {"| cat", "syntax error: a | with no program before it\n"},
        {"echo |", "syntax error: a | with no program after it\n"},
        {"no_such_program_here > " + path("other"),
         "couldn't execute \"no_such_program_here\": no such file or directory\n"},
        {"cat < " + path("none") + " | cat > " + out,
         "cannot open \"" + path("none") + "\": no such file or directory\n"},
    };
    for (const Case& each : cases) {
        // A line that cannot be run answers 1 and puts exactly one message on standard error.
        EXPECT_EQ(run(each.line), 1) << each.line;
        EXPECT_EQ(complaint, each.complaint) << each.line;
    }
    EXPECT_FALSE(fs::exists(out)) << "a line that cannot run must not touch its output";
}

class PlatformFileTest : public InterpTest {};

TEST_F(PlatformFileTest, KeepsTheStandardDescriptors) {
    // A PlatformFile is the descriptor plus one, which leaves 0 free to mean no file. Closing
    // standard error reports success and yet leaves it open, as the fcntl call shows.
    EXPECT_EQ(KobpCloseFile(2 + 1), 0);
    EXPECT_NE(fcntl(2, F_GETFD), -1);
}

TEST_F(PlatformFileTest, MakesInputFilesInTheSystemEncoding) {
    const char* text = "caf\xC3\xA9\n";
    DString expected;
    // The system encoding depends on the environment, so the expected bytes are converted here and
    // not written out.
    ASSERT_TRUE(ToSystem(nullptr, text, expected));
    PlatformFile file = KobpCreateTempFile(text);
    ASSERT_NE(file, 0);
    char bytes[16];
    // No seek comes before this read, so the file must be handed over positioned at its start. The
    // buffer is larger than the text, so surplus bytes would be noticed.
    EXPECT_EQ(read(file - 1, bytes, sizeof bytes), expected.size());
    EXPECT_EQ(std::string_view(bytes, static_cast<size_t>(expected.size())), expected.view());
    EXPECT_EQ(KobpCloseFile(file), 0);
    EXPECT_EQ(KobpCreateTempFile("\xED\xA0\x80"), 0) << "a lone surrogate has no form in any system encoding";
}

TEST_F(PlatformFileTest, NamesACommandChannelAfterItsFirstFile) {
    PlatformFile errors = KobpCreateTempFile(nullptr);
    auto* pids = static_cast<Kob_Pid*>(Kob_Alloc(sizeof(Kob_Pid)));
    // With neither an input nor an output file, the name is taken from the error file, again one
    // less than its PlatformFile.
    Kob_Channel channel = KobpCreateCommandChannel(0, 0, errors, 0, pids);
    std::string name = Kob_GetChannelName(channel);
    EXPECT_EQ(name, "file" + std::to_string(errors - 1));
    // Starts at a value that is no mode, so that the 0 below shows it was filled in: the channel
    // can be neither read nor written.
    int mode = -1;
    Kob_RegisterChannel(interp, channel);
    Kob_GetChannel(interp, name.c_str(), &mode);
    EXPECT_EQ(mode, 0);
    // No processes belong to the channel, so pid gives an empty list and close has nothing to wait
    // for.
    EXPECT_EQ(Eval("list [pid " + name + "] [close " + name + "]"), "{} {}");
    // Closing the channel closed the error file too.
    EXPECT_EQ(fcntl(errors - 1, F_GETFD), -1);
}

}  // namespace

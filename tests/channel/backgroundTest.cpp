// Channels that can block: the two ends of a host pipe, driven by the file driver, with the test as the other party.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <string>

#include "channel/kobChannel.h"
#include "tests/runner/kobInterpFixture.h"

namespace {

class PipeTest : public InterpTest {
protected:
    ~PipeTest() override {
        for (int fd : hostEnds_) close(fd);
    }

    // A pipe whose reading end the script knows as $r and the test writes to; and one whose writing end the script
    // knows as $w and the test reads from.
    void SetUp() override {
        toScript_ = MakePipe("r", KOB_READABLE);
        fromScript_ = MakePipe("w", KOB_WRITABLE);
    }

    // Writes to the script's $r, or with no bytes closes it.
    void Feed(std::string_view bytes) {
        if (bytes.empty()) return CloseHostEnd(toScript_);
        ASSERT_EQ(write(toScript_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // What the script has written to $w and the pipe holds.
    std::string Drain() {
        std::string bytes;
        char buffer[65536];
        for (ssize_t got; (got = read(fromScript_, buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
        return bytes;
    }

    // Runs the script in a child process, which the test has to see exit, and takes what it writes to $w: while it
    // runs, or only once it has ended.
    std::string WrittenBeforeExit(std::string_view script, int& status, bool drainMeanwhile) {
        pid_t child = fork();
        if (child == 0) {
            Eval(script);
            _exit(99);  // the script was to exit
        }
        std::string written;
        while (waitpid(child, &status, WNOHANG) != child) {
            if (drainMeanwhile) written += Drain();
            usleep(1000);
        }
        return written + Drain();
    }

    void CloseHostEnd(int& fd) {
        std::erase(hostEnds_, fd);
        close(std::exchange(fd, -1));
    }

    int toScript_ = -1;
    int fromScript_ = -1;

private:
    // Returns the end that the test keeps, which does not block.
    int MakePipe(const char* variable, int scriptSide) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        int scriptEnd = scriptSide == KOB_READABLE ? fds[0] : fds[1];
        int hostEnd = scriptSide == KOB_READABLE ? fds[1] : fds[0];
        fcntl(hostEnd, F_SETFL, O_NONBLOCK);
        hostEnds_.push_back(hostEnd);
        Kob_Channel channel = Kob_MakeFileChannel(HandleOf(scriptEnd), scriptSide);
        Kob_RegisterChannel(interp, channel);
        Kob_SetVar(interp, variable, nullptr, Kob_GetChannelName(channel), KOB_GLOBAL_ONLY);
        return hostEnd;
    }

    std::vector<int> hostEnds_;
};

constexpr std::string_view kFillPipe = R"(
    fconfigure $w -blocking 0 -buffersize 4096
    set chunk [string repeat x 1000]
    for {set i 0} {$i < 300} {incr i} {puts -nonewline $w $chunk}
    flush $w
)";

TEST_F(PipeTest, BackgroundOutputHoldsBackWritableEvents) {
    Eval(kFillPipe);
    Eval("set events {}; fileevent $w writable {lappend events [chan pending output $w]}; update");
    EXPECT_EQ(Eval("set events"), "");
    EXPECT_NE(Eval("chan pending output $w"), "0");

    std::string written;
    for (int pass = 0; pass < 1000 && Eval("set events").empty(); pass++) {
        written += Drain();
        Eval("vwait -timeout 5 events");
    }
    EXPECT_EQ(Eval("lindex $events 0"), "0");
    written += Drain();
    EXPECT_EQ(written.size(), 300000u);
    EXPECT_EQ(Eval("fblocked $r"), "0");
}

TEST_F(PipeTest, BackgroundOutputIsWrittenAfterClose) {
    Eval(kFillPipe);
    Eval("close $w");
    std::string written;
    for (int pass = 0; pass < 1000 && written.size() < 300000; pass++) {
        written += Drain();
        Eval("update");
    }
    EXPECT_EQ(written, std::string(300000, 'x'));
    EXPECT_EQ(Eval("chan names file*"), Eval("list $r"));
}

TEST_F(PipeTest, BackgroundWriteErrorIsReportedNext) {
    Eval(kFillPipe);
    CloseHostEnd(fromScript_);
    Eval("update");
    std::string name = Eval("set w");
    Eval("puts $w more", KOB_ERROR);
    EXPECT_EQ(Result(), "error writing \"" + name + "\": broken pipe");
    Eval("close $w");
}

TEST_F(PipeTest, BufferedInputFiresReadableAndHalfALineWaits) {
    Feed("a\nb\nc");
    Eval(R"(
        fconfigure $r -blocking 0
        set lines {}
        set calls 0
        fileevent $r readable {
            incr calls
            if {[gets $r line] >= 0} {lappend lines $line} elseif {[eof $r]} {set lines [list {*}$lines EOF]}
        }
        vwait -timeout 100 never
    )");
    EXPECT_EQ(Eval("set lines"), "a b");
    EXPECT_LT(std::stoi(Eval("set calls")), 10);  // the half line does not keep the loop busy

    Feed("d\n");
    Eval("vwait -timeout 1000 lines");
    EXPECT_EQ(Eval("set lines"), "a b cd");
    Feed("");
    Eval("vwait -timeout 1000 lines");
    EXPECT_EQ(Eval("set lines"), "a b cd EOF");
}

// A CR that ends what has arrived ends the line at once, and an LF that follows it later is dropped.
TEST_F(PipeTest, ACarriageReturnDoesNotWaitForItsLinefeed) {
    for (const char* size : {"4096", "2"}) {
        Eval(std::string("fconfigure $r -translation auto -buffersize ") + size);
        Feed("a\r");
        EXPECT_EQ(Eval("gets $r"), "a") << size;
        Feed("\nb\r\n");
        EXPECT_EQ(Eval("gets $r"), "b") << size;
    }
}

// Under crlf, a CR that ends what has arrived waits for the byte that tells what it is.
TEST_F(PipeTest, UnderCrlfACarriageReturnWaitsForTheNextByte) {
    Eval("fconfigure $r -translation crlf -blocking 0");
    Feed("a\r");
    EXPECT_EQ(Eval("list [gets $r] [fblocked $r]"), "{} 1");
    EXPECT_EQ(Eval("read $r"), "a");
    Feed("\r");
    EXPECT_EQ(Eval("read $r"), "\r");  // the first, which the second has shown to stand alone
    Feed("\nb\rc\r\n");
    EXPECT_EQ(Eval("read $r 1"), "\n");
    EXPECT_EQ(Eval("gets $r"), "b\rc");
}

// Each attempt takes up the line where the last one stopped, so a line costs its length however it arrives.
TEST_F(PipeTest, ALineArrivingInPiecesCostsItsLength) {
    Eval("fconfigure $r -blocking 0 -encoding utf-8");
    std::string piece;
    for (int i = 0; i < 500; i++) piece += "a\xc3\xa9";
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 2000; i++) {
        Feed(piece);
        ASSERT_EQ(Eval("gets $r line"), "-1");
    }
    Feed("\n");
    EXPECT_EQ(Eval("gets $r line"), "2000000");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(PipeTest, BackgroundCopyReadsNoFasterThanItWrites) {
    Kob_SetVar(interp, "tempDir", nullptr, testing::TempDir().c_str(), 0);
    Eval(R"(
        set file [open [file join $tempDir copyData] w+]
        fconfigure $file -translation binary
        puts -nonewline $file [string repeat abcdefghij 200000]
        seek $file 0
        fconfigure $w -translation binary
        set done {}
        fcopy $file $w -command {lappend done}
        set most 0
        for {set i 0} {$i < 50} {incr i} {
            vwait -timeout 1 done
            set most [expr {max($most, [chan pending output $w])}]
        }
    )");
    EXPECT_LE(std::stoi(Eval("set most")), 2 * 4096);
    EXPECT_LT(std::stoll(Eval("tell $file")), 2000000);

    std::string copied;
    for (int pass = 0; pass < 10000 && Eval("set done").empty(); pass++) {
        copied += Drain();
        Eval("vwait -timeout 1 done");
    }
    copied += Drain();
    EXPECT_EQ(Eval("set done"), "2000000");
    EXPECT_EQ(copied.size(), 2000000u);
    Eval("close $file");
}

TEST_F(PipeTest, BackgroundCopyReportsWriteError) {
    CloseHostEnd(fromScript_);
    Feed(std::string(10000, 'y'));
    std::string name = Eval("set w");
    Eval("set done {}; fcopy $r $w -command {lappend done}; vwait -timeout 2000 done");
    EXPECT_EQ(Eval("set done"), "0 {error writing \"" + name + "\": broken pipe}");
}

// Each way of ending a copy half-way leaves nothing behind that an event could still reach.
TEST_F(PipeTest, BackgroundCopySurvivesTheEndOfEitherSide) {
    for (const char* end :
         {"c eval [list close $r]; close $r", "c eval [list close $w]; close $w", "interp delete c"}) {
        SetUp();
        Feed(std::string(60000, 'z'));
        Eval(R"(
            set done {}
            interp create c
            interp share {} $r c
            interp share {} $w c
            fconfigure $w -blocking 0
            c eval [list fcopy $r $w -command [list set ::done]]
            vwait -timeout 5 never
        )");
        Eval(end);
        Drain();
        EXPECT_NE(write(toScript_, "more", 4), 0);  // fails once the script's end is closed
        Eval("vwait -timeout 20 never; catch {interp delete c}");
        EXPECT_EQ(Eval("set done"), "") << end;
    }
}

TEST_F(PipeTest, VwaitForgetsAChannelClosedHereOnly) {
    Eval(R"(
        interp create c
        interp share {} $r c
        after 5 {close $r; set done 1}
        vwait -readable $r done
    )");
    Feed("late\n");
    Eval("vwait -timeout 20 never");
    EXPECT_EQ(Eval("c eval [list gets $r]"), "late");
    Eval("interp delete c");
}

TEST_F(PipeTest, ExitWritesPendingOutput) {
    int status = 0;
    Kob_SetVar(interp, "tempDir", nullptr, testing::TempDir().c_str(), 0);
    std::string script = R"(
        set file [open [file join $tempDir exitData] w]
        puts -nonewline $file kept
    )" + std::string(kFillPipe) +
                         "exit 3";
    std::string written = WrittenBeforeExit(script, status, false);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
    std::stringstream kept;
    kept << std::ifstream(testing::TempDir() + "/exitData").rdbuf();
    EXPECT_EQ(kept.str(), "kept");
    EXPECT_LT(written.size(), 300000u);  // a device that is not ready is not waited for

    setenv("KOB_FLUSH_NONBLOCKING_ON_EXIT", "1", 1);
    written = WrittenBeforeExit(std::string(kFillPipe) + "exit 4", status, true);
    unsetenv("KOB_FLUSH_NONBLOCKING_ON_EXIT");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4);
    EXPECT_EQ(written.size(), 300000u);
}

}  // namespace

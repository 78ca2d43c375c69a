// Pipelines with real children: the host's fork stands in for the one that DOS refuses, so that the code that starts,
// joins, waits for and cleans up after child processes runs end to end.
#include <filesystem>

#include "dos/runtime/dosProcess.h"
#include "tests/runner/kobInterpFixture.h"

namespace {

class PipelineTest : public InterpTest {
protected:
    // The host's fork has to be on before a test opens a pipeline. Each test works in a temporary
    // directory of its own, so fixed names such as out.txt do not clash.
    PipelineTest() {
        DosUseHostFork(true);
        Eval("cd [file tempdir]");
    }
    // The interpreter is still alive here, because the base class is destroyed later; pwd names
    // the directory for deletion before the script leaves it.
    ~PipelineTest() override {
        Eval("file delete -force [pwd]; cd ..");
        DosUseHostFork(false);
    }

    // The message and the first and third words of the error code, when closing the channel fails.
    std::string CloseFailure(std::string_view command) {
        // The second word of the error code is left out because it is the process id, which
        // differs from run to run. A code with fewer words gives an empty third one, as in {NONE
        // {}}. The command stands inside double quotes, so the script substitutes variables and
        // brackets in it first.
        return Eval(std::string("set f [open \"|").append(command).append("\"]\n") +
                    "list [catch {close $f} m o] $m [lmap i {0 2} {lindex [dict get $o -errorcode] $i}]");
    }
};

// The iterator holds a descriptor of its own while it counts. That adds the same to each call, so
// only differences between two counts mean anything.
size_t OpenDescriptors() {
    auto entries = std::filesystem::directory_iterator("/proc/self/fd");
    return static_cast<size_t>(std::distance(begin(entries), end(entries)));
}

TEST_F(PipelineTest, ReadsWritesAndJoinsCommands) {
    EXPECT_EQ(Eval("set f [open {|echo hello}]; list [gets $f] [close $f]"), "hello {}");
    EXPECT_EQ(Eval("set f [open {|echo abc | tr a-z A-Z | cat}]; list [llength [pid $f]] [read $f] [close $f]"),
              "3 {ABC\n} {}");
    // Closing waits for the child, so the file is complete when it is read back.
    EXPECT_EQ(Eval("set f [open {|cat > out.txt} w]; puts $f data; close $f; set g [open out.txt]; read $g"), "data\n");
    // Without the flush the line would stay in the channel's buffer, and gets would wait for a
    // reply that cat cannot give.
    EXPECT_EQ(Eval("set f [open |cat r+]; puts $f round; flush $f; list [gets $f] [close $f]"), "round {}");
    EXPECT_EQ(Eval("set f [open {|cat << text}]; list [read $f] [close $f]"), "text {}");
    EXPECT_EQ(Eval("set f [open {|echo -n binary} rb]; list [fconfigure $f -translation] [read $f] [close $f]"),
              "lf binary {}");
}

TEST_F(PipelineTest, SendsErrorsWhereTheWordsSay) {
    // Error output sent into the channel is ordinary data, so close has nothing to report and
    // returns an empty string.
    EXPECT_EQ(Eval("set f [open {|sh -c {echo err >&2} 2>@1}]; list [gets $f] [close $f]"), "err {}");
    EXPECT_EQ(Eval("set f [open {|sh -c {echo err >&2} |& cat}]; list [gets $f] [close $f]"), "err {}");
    EXPECT_EQ(Eval("set f [open {|sh -c {echo err >&2} 2> err.txt}]; close $f; file size err.txt"), "4");
    EXPECT_EQ(Eval("set f [open {|sh -c {echo out; echo err >&2} >& both.txt} w]; close $f; file size both.txt"), "8");
    // The child writes through the same open file and so moves the shared position: "after" lands
    // behind "through" instead of over it.
    EXPECT_EQ(Eval("set g [open out.txt w]; set f [open \"|cat >@$g\" w]; puts $f through; close $f;"
                   "puts $g after; close $g; set g [open out.txt]; read $g"),
              "through\nafter\n");
}

TEST_F(PipelineTest, ReportsHowTheChildrenEnded) {
    EXPECT_EQ(CloseFailure("sh -c {exit 3}"), "1 {child process exited abnormally} {CHILDSTATUS 3}");
    // Text on the standard error makes close fail even when the child exits with 0. If the exit
    // code is not 0 either, the text is the message and the code goes into errorCode.
    EXPECT_EQ(CloseFailure("sh -c {echo oops >&2}"), "1 oops {NONE {}}");
    EXPECT_EQ(CloseFailure("sh -c {echo oops >&2; exit 1}"), "1 oops {CHILDSTATUS 1}");
    EXPECT_EQ(CloseFailure("sh -c {kill -TERM $$}"),
              "1 {child killed: software termination signal} {CHILDKILLED SIGTERM}");
    EXPECT_EQ(Eval("open |no_such_program_here", KOB_ERROR),
              "couldn't execute \"no_such_program_here\": no such file or directory");
    EXPECT_EQ(Eval("::kob::process list"), "");
}

TEST_F(PipelineTest, RefusesRedirectedChannelStreams) {
    // A channel opened for reading needs the last command's output, and one opened for writing
    // needs the first command's input, so redirecting that stream contradicts the request.
    EXPECT_EQ(Eval("open {|echo a > out.txt}", KOB_ERROR),
              "can't read output from command: standard output was redirected");
    EXPECT_EQ(Eval("open {|cat < out.txt > copy.txt} w", KOB_ERROR),
              "can't write input to command: standard input was redirected");
    // A child still running at the first purge has time to end before the second.
    EXPECT_EQ(Eval("::kob::process purge; after 100; ::kob::process purge; ::kob::process list"), "");
}

TEST_F(PipelineTest, KeepsStatusesUntilPurged) {
    // With autopurge off, the status outlives the close that collected it and can be asked for
    // repeatedly, until an explicit purge.
    Eval("::kob::process autopurge 0; set f [open {|sh -c {exit 2}}]; set p [pid $f]; catch {close $f}");
    std::string status = Eval("::kob::process status $p");
    EXPECT_EQ(status, Eval("::kob::process status $p"));
    EXPECT_EQ(Eval("lrange [dict get [::kob::process status] $p] 0 1"), "1 {child process exited abnormally}");
    EXPECT_EQ(Eval("::kob::process purge $p; ::kob::process status; ::kob::process autopurge 1"), "1");
    EXPECT_EQ(Eval("::kob::process list"), "");
}

TEST_F(PipelineTest, StartsChildrenWithDefaultSignals) {
    // The shell ignores SIGPIPE; its children must not.
    EXPECT_EQ(Eval("set f [open {|grep SigIgn /proc/self/status}]; set line [gets $f]; close $f;"
                   "expr {([scan [lindex $line 1] %x] >> 12) & 1}"),
              "0");
}

TEST_F(PipelineTest, LeavesNoDescriptorOpen) {
    // One pipeline runs before the first count, so that descriptors opened once and then kept do
    // not look like leaks.
    Eval("close [open in.txt w]; set f [open {|cat} r+]; close $f");
    size_t before = OpenDescriptors();
    // These fail for different reasons: a program that does not exist after files were named for
    // redirection, an output that is redirected although the channel wants it, and a pipe with no
    // command behind it.
    for (const char* pipeline :
         {"|cat < in.txt | no_such_program_here > out.txt 2> err.txt", "|cat << text | cat > out.txt", "|cat |"}) {
        Eval(std::string("open {") + pipeline + "} r+", KOB_ERROR);
    }
    Eval("set f [open {|cat << text | cat}]; read $f; close $f");
    // Closing a channel that does not block is tried as well, since it too must release its end of
    // the pipe.
    Eval("set f [open {|cat} w]; fconfigure $f -blocking 0; close $f");
    EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace

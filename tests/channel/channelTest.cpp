// What only a driver or an embedder can do to a channel: malformed types, messages left by drivers, handlers.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "channel/kobChannel.h"
#include "tests/runner/kobInterpFixture.h"
#include "values/kobListObj.h"

namespace {

// Minimal driver procedures, enough to fill the slots that channel creation checks for.
int CloseNothing(void*, Kob_Interp*, int) { return 0; }
void WatchNothing(void*, int) {}
int ReadNothing(void*, char*, int, int*) { return 0; }

TEST(ChannelTypeTest, AMalformedTypeStopsTheProgram) {
    // The version is checked before the procedures: this type also lacks an outputProc, yet the
    // message names the version. Each death test runs in a child process, so the same record can
    // be altered and tried again.
    Kob_ChannelType type = {.typeName = "odd", .version = 4, .watchProc = WatchNothing, .close2Proc = CloseNothing};
    EXPECT_DEATH(Kob_CreateChannel(&type, "x", nullptr, KOB_WRITABLE), "channel type odd must be version");
    type.version = KOB_CHANNEL_VERSION_5;
    EXPECT_DEATH(Kob_CreateChannel(&type, "x", nullptr, KOB_WRITABLE), "must define outputProc");
    EXPECT_DEATH(Kob_CreateChannel(&type, "x", nullptr, KOB_READABLE), "must define inputProc");
    type.inputProc = ReadNothing;
    type.watchProc = nullptr;
    EXPECT_DEATH(Kob_CreateChannel(&type, "x", nullptr, KOB_READABLE), "must define watchProc");
    type.watchProc = WatchNothing;
    type.close2Proc = nullptr;
    EXPECT_DEATH(Kob_CreateChannel(&type, "x", nullptr, KOB_READABLE), "must define close2Proc");
    type.close2Proc = CloseNothing;
    // The type still has no outputProc, which is demanded only of a writable channel. A null name
    // reads back as an empty string.
    Kob_Channel channel = Kob_CreateChannel(&type, nullptr, nullptr, KOB_READABLE);
    EXPECT_STREQ(Kob_GetChannelName(channel), "");
    EXPECT_EQ(Kob_Close(nullptr, channel), KOB_OK);
}

class FileChannelTest : public InterpTest {
protected:
    // The channel is given the reading end, so the destructor closes only the writing end, which
    // the test keeps.
    FileChannelTest() {
        EXPECT_EQ(pipe(fds_), 0);
        channel_ = Kob_MakeFileChannel(HandleOf(fds_[0]), KOB_READABLE);
        Kob_RegisterChannel(interp, channel_);
    }
    ~FileChannelTest() override { close(fds_[1]); }

    int fds_[2];
    Kob_Channel channel_;
};

// What a driver leaves is stored so that it raises an error where it is met.
TEST_F(FileChannelTest, DriverMessagesBecomeErrors) {
    auto stored = [&](const char* message) {
        ObjRef text(NewString(message));  // held, for the case in which the program stops
        Kob_SetChannelError(channel_, text);
        Kob_Obj* kept;
        Kob_GetChannelError(channel_, &kept);
        // The caller receives a reference of its own with the message, so it is adopted rather
        // than counted again.
        ObjRef owned = ObjRef::Adopt(kept);
        return std::string(Str(kept));
    };
    // A stored message must raise an error at once: code 3 becomes 1 and level 2 becomes 0, while
    // other options stay. Options that already say so are kept as written, and a message without
    // options is left alone.
    EXPECT_EQ(stored("-code 3 -level 2 -x y {it failed}"), "-code 1 -level 0 -x y {it failed}");
    EXPECT_EQ(stored("-code error -level 0 text"), "-code error -level 0 text");
    EXPECT_EQ(stored("{only the text}"), "{only the text}");
    EXPECT_DEATH(stored("{unbalanced"), "bad syntax of message");

    Kob_SetChannelError(channel_, NewString("-code 5 -errorcode {MY CODE} {it failed}"));
    // The message waits in the channel until the next operation meets it; tell then fails with its
    // text and error code, and code 5 has become an ordinary error.
    Eval("tell " + std::string(Kob_GetChannelName(channel_)), KOB_ERROR);
    EXPECT_EQ(Result(), "it failed");
    EXPECT_EQ(Eval("set errorCode"), "MY CODE");
}

// A handler may delete the next one, which then is not called.
TEST_F(FileChannelTest, AHandlerDeletedByAnotherIsNotCalled) {
    // These are static because a lambda that captures nothing, as a plain function pointer
    // requires, can still reach them.
    static std::string calls;
    static Kob_Channel channel;
    channel = channel_;
    auto first = [](void*, int) { calls += "first "; };
    auto second = [](void* other, int) {
        calls += "second ";
        Kob_DeleteChannelHandler(channel, reinterpret_cast<Kob_ChannelProc*>(other), nullptr);
    };
    Kob_ChannelProc* firstProc = first;
    Kob_CreateChannelHandler(channel_, KOB_READABLE, firstProc, nullptr);
    // The handler added last is called first, so it removes the other before its turn. On the
    // second notification the deletion finds nothing left to remove and must do no harm.
    Kob_CreateChannelHandler(channel_, KOB_READABLE, second, reinterpret_cast<void*>(firstProc));
    Kob_NotifyChannel(channel_, KOB_READABLE);
    Kob_NotifyChannel(channel_, KOB_READABLE);
    EXPECT_EQ(calls, "second second ");
    // The data pointer must be the one given at creation, since a handler is named by its
    // procedure and data together.
    Kob_DeleteChannelHandler(channel_, second, reinterpret_cast<void*>(firstProc));
}

TEST_F(FileChannelTest, BytesPutBackAndReadRaw) {
    ASSERT_EQ(write(fds_[1], "cd", 2), 2);
    // A final argument of 0 puts bytes in front of the buffered input and 1 puts them behind it:
    // "b", then "ab", then "ab\n", three bytes in all.
    EXPECT_EQ(Kob_Ungets(channel_, "b", 1, 0), 1);
    EXPECT_EQ(Kob_Ungets(channel_, "a", 1, 0), 1);
    EXPECT_EQ(Kob_Ungets(channel_, "\n", 1, 1), 1);
    EXPECT_EQ(Kob_InputBuffered(channel_), 3);
    std::string name = Kob_GetChannelName(channel_);
    EXPECT_EQ(Eval("gets " + name), "ab");
    char raw[8];
    // The buffer held a whole line, so gets had no need to read from the pipe, and "cd" is still
    // there for the raw read.
    EXPECT_EQ(Kob_ReadRaw(channel_, raw, sizeof raw), 2);
    EXPECT_EQ(std::string(raw, 2), "cd");
}

// Once the standard output is closed for good, the next channel made takes its place and its name.
TEST(StdChannelTest, TheNextChannelBecomesStdout) {
    // This runs in a child process, since closing the standard output would affect the whole test
    // program. The result goes to the standard error, which is what the pattern is matched
    // against, and is printed before the interpreter that holds it is deleted.
    EXPECT_EXIT(
        {
            Kob_Interp* interp = Kob_CreateInterp();
            ObjRef script(NewString("close stdout; set f [open /dev/null w]; puts $f ok; list $f"));
            Kob_EvalObjEx(interp, script, 0);
            fprintf(stderr, "%s", CStr(Kob_GetObjResult(interp)));
            Kob_DeleteInterp(interp);
            exit(0);
        },
        testing::ExitedWithCode(0), "^stdout$");
}

}  // namespace

// The TCP entry points of the public interface: servers opened by port number, and channels on sockets made elsewhere.
#include <sys/socket.h>
#include <unistd.h>

#include "base/kobDString.h"
#include "channel/kobChannel.h"
#include "tests/runner/kobInterpFixture.h"

using TcpTest = InterpTest;

namespace {

// The defaults match no real connection, so a callback that never ran shows up in the comparisons
// as port -1.
struct Accepted {
    std::string address;
    int port = -1;
};

// Runs from the event loop, so the Accepted behind clientData must still exist whenever events are
// served. The channel was never registered with an interpreter, hence the null in the close.
void Accept(void* clientData, Kob_Channel channel, const char* address, int port) {
    *static_cast<Accepted*>(clientData) = {address, port};
    Kob_Close(nullptr, channel);
}

}  // namespace

TEST_F(TcpTest, AServerOpenedByPortHandsOverEachConnection) {
    Accepted accepted;
    // Port 0 lets the system choose a free port, which is then read back as the third element of
    // -sockname.
    Kob_Channel server = Kob_OpenTcpServerByPort(interp, 0, "127.0.0.1", Accept, &accepted);
    ASSERT_NE(server, nullptr);
    Kob_RegisterChannel(interp, server);
    std::string name = Kob_GetChannelName(server);
    int port = std::stoi(Eval("lindex [fconfigure " + name + " -sockname] 2"));

    Kob_Channel client = Kob_OpenTcpClient(interp, port, "127.0.0.1", nullptr, 0, 0);
    ASSERT_NE(client, nullptr);
    Kob_RegisterChannel(interp, client);
    // The connection is only handed over when events are served; the pause gives it time to
    // arrive.
    Eval("after 20; update");
    EXPECT_EQ(accepted.address, "127.0.0.1");
    // The port reported to the server is the client's own local port, not the one it connected to.
    EXPECT_EQ(std::to_string(accepted.port),
              Eval("lindex [fconfigure " + std::string(Kob_GetChannelName(client)) + " -sockname] 2"));
    Eval("close " + name);
}

TEST_F(TcpTest, AConnectionThatNobodyTakesIsClosed) {
    Kob_Channel server = Kob_OpenTcpServerByPort(interp, 0, "127.0.0.1", nullptr, nullptr);
    ASSERT_NE(server, nullptr);
    Kob_RegisterChannel(interp, server);
    std::string name = Kob_GetChannelName(server);
    std::string port = Eval("lindex [fconfigure " + name + " -sockname] 2");
    // The first wait and update let the server take and drop the connection, the second lets the
    // end of file reach the client. Without -blocking 0, read could hang if the connection stayed
    // open.
    EXPECT_EQ(Eval("set c [socket 127.0.0.1 " + port +
                   "]; fconfigure $c -blocking 0; after 20; update; after 20\n"
                   "list [read $c] [eof $c] [close $c] [close " +
                   name + "]"),
              "{} 1 {} {}");
}

TEST_F(TcpTest, AChannelOnASocketFromElsewhere) {
    // One end goes into the channel, and the other stays a bare descriptor so that the exact bytes
    // can be seen.
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    Kob_Channel channel = Kob_MakeTcpClientChannel(HandleOf(ends[0]));
    ASSERT_NE(channel, nullptr);
    EXPECT_NE(Kob_WriteChars(channel, "hi\n", 3), -1);
    EXPECT_EQ(Kob_Flush(channel), KOB_OK);
    char received[8] = {};
    // Three characters become four bytes, because the newline goes out as \r\n.
    EXPECT_EQ(read(ends[1], received, sizeof received), 4);
    EXPECT_STREQ(received, "hi\r\n");

    EXPECT_EQ(write(ends[1], "ok\r\n", 4), 4);
    DString line;
    EXPECT_EQ(Kob_Gets(channel, line), 2);
    EXPECT_EQ(line.view(), "ok");
    EXPECT_EQ(Kob_Close(nullptr, channel), KOB_OK);
    // A read of 0 is end of file: closing the channel also closed ends[0], so only ends[1] is left
    // to close.
    EXPECT_EQ(read(ends[1], received, sizeof received), 0);
    close(ends[1]);
}

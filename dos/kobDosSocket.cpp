// The "tcp" driver: clients, whose connect may go on in the event loop, and servers, which make a channel of every
// connection that they accept.
//
// A client tries each pair of a remote address and a local one of the same family, in the resolver's order, until one
// connects. The state remembers which pair it is on, so that an asynchronous connect that fails goes on with the next
// pair without the script noticing; until the loop ends, the watch mask and blocking mode asked for are held back.
#include <charconv>
#include <cstring>
#include <memory>
#include <string>

#include "base/kobAlloc.h"
#include "base/kobDString.h"
#include "base/kobPlatform.h"
#include "channel/kobIOOptions.h"
#include "dos/kobDosChannel.h"
#include "dos/kobDosSocketAddress.h"
#include "dos/runtime/dosDescriptors.h"
#include "dos/runtime/dosEnvironment.h"
#include "values/kobPosixError.h"
#include "values/kobProcessGlobal.h"

namespace {

enum TcpFlag {
    kNonBlocking = 1,
    kAsyncConnect = 2,   // the connect loop has not ended
    kConnectWaits = 16,  // for the socket to become writable, with TcpAsyncCallback installed
    kConnectFailed = 32,
};

constexpr int kMinBufferSize = 4096;
constexpr int kDefaultBacklog = 100;
constexpr int kServerAttempts = 10;

struct TcpState;

// A server has one node for each address that it listens on; the first is part of the state.
struct TcpFdList {
    TcpState* owner;
    int fd = -1;
    std::unique_ptr<TcpFdList> next;
};

struct TcpState {
    explicit TcpState(int fd = -1) : fds{this, fd} {}

    bool has(int flag) const { return flags & flag; }
    int fd() const { return fds.fd; }

    Kob_Channel channel = nullptr;
    int flags = 0;
    TcpFdList fds;
    int interest = 0;
    bool isServer = false;
    Kob_TcpAcceptProc* acceptProc = nullptr;
    void* acceptProcData = nullptr;
    AddressList remoteAddresses, localAddresses;
    NetAddressInfo* remote = nullptr;  // the pair that the connect loop is on
    NetAddressInfo* local = nullptr;
    int heldWatchMask = 0;
    int connectError = 0;
    int heldBlockMode = KOB_MODE_BLOCKING;
};

TcpState& StateOf(void* instanceData) { return *static_cast<TcpState*>(instanceData); }

// Closes every socket of the state and frees it. The result is 0, or the error of a close that failed.
int TcpCloseAndFree(TcpState* state) {
    std::unique_ptr<TcpState> owned(state);
    int result = 0;
    for (TcpFdList* node = &state->fds; node; node = node->next.get()) {
        if (node->fd < 0) continue;
        Kob_DeleteFileHandler(node->fd);
        if (DosClose(node->fd) != 0) result = Kob_GetErrno();
    }
    return result;
}

struct CloseAndFree {
    void operator()(TcpState* state) const { TcpCloseAndFree(state); }
};
using StateOwner = std::unique_ptr<TcpState, CloseAndFree>;

// Names come from a counter, so that no two channels of the process can ever share one.
std::string NextChannelName() {
    static uint64_t counter = 0;
    return StrFormat("sock%llx", counter++);
}

// The channel takes the state. Connections translate line ends the way network protocols expect them.
Kob_Channel MakeChannel(Kob_Interp* interp, TcpState* state, int mode);

void TcpWatchNotify(void* instanceData, int events) {
    TcpState& state = StateOf(instanceData);
    if (int mask = events & state.interest) Kob_NotifyChannel(state.channel, mask);
}

void TcpWatchProc(void* instanceData, int mask) {
    TcpState& state = StateOf(instanceData);
    if (state.isServer) return;
    if (state.has(kConnectWaits)) {
        state.heldWatchMask = mask;
        return;
    }
    if (!mask) return Kob_DeleteFileHandler(state.fd());
    state.interest = mask;
    // Exactly what is asked for: the notifier reports a failed or closed socket to those who watch for writing too.
    Kob_CreateFileHandler(state.fd(), mask, TcpWatchNotify, &state);
}

// The connect loop

void TcpAsyncCallback(void* instanceData, int mask);

// Any address of the family: 0.0.0.0, ::, or ::ffff:0.0.0.0.
bool IsWildcard(const NetAddress& address) {
    static constexpr uint8_t kMappedWildcard[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    static constexpr uint8_t kZeros[16] = {};
    if (address.inet.family == kNetInet) return !std::memcmp(address.inet.address, kZeros, 4);
    return !std::memcmp(address.inet6.address, kZeros, 16) || !std::memcmp(address.inet6.address, kMappedWildcard, 16);
}

// Binding to any address and any port is what connecting does anyway; leaving it to the connect lets the system pick
// a port apart from those that servers are given, so that a client cannot meet itself on a port that nobody serves.
bool MustBind(const NetAddressInfo& local) { return !IsWildcard(*local.address) || local.address->inet.port != 0; }

// Moves the cursors to the first pair of the same family at or after them. False when no pair is left.
bool SettleOnPair(TcpState& state) {
    while (state.remote) {
        while (state.local && state.local->family != state.remote->family) state.local = state.local->next;
        if (state.local) return true;
        state.remote = state.remote->next;
        state.local = state.localAddresses.get();
    }
    return false;
}

enum class Attempt { Connected, Waits, Failed };

// One pair. A failure leaves its error number in `error`, or leaves `error` alone when no socket could be made.
Attempt TryPair(TcpState& state, int& error) {
    if (state.fd() >= 0) {
        DosClose(std::exchange(state.fds.fd, -1));
        Kob_SetErrno(0);
    }
    int fd = NetSocket(state.remote->family, kNetStream, 0);
    if (fd < 0) return Attempt::Failed;
    state.fds.fd = fd;
    DosSetCloseOnExec(fd);
    KobSockEnsureMinBuffers(fd, kMinBufferSize);
    if (state.has(kAsyncConnect) && KobpSetBlockingMode(fd, KOB_MODE_NONBLOCKING) != 0) return Attempt::Failed;

    error = 0;
    KobSockSetIntOption(fd, kNetReuseAddress, 1);
    if (MustBind(*state.local) && NetBind(fd, state.local->address, state.local->addressLength) != 0) {
        error = Kob_GetErrno();
        return Attempt::Failed;
    }
    if (NetConnect(fd, state.remote->address, state.remote->addressLength) == 0) return Attempt::Connected;
    if (Kob_GetErrno() != KOB_EINPROGRESS) {
        error = Kob_GetErrno();
        return Attempt::Failed;
    }
    Kob_CreateFileHandler(fd, KOB_WRITABLE | KOB_EXCEPTION, TcpAsyncCallback, &state);
    Kob_SetErrno(KOB_EWOULDBLOCK);
    state.flags |= kConnectWaits;
    return Attempt::Waits;
}

// Ends the loop of an asynchronous connect: what was held back applies now. Only the event loop may have the channel
// notified here, since a driver procedure that waits for the connect must not run scripts under the channel layer.
void FinishAsyncConnect(TcpState& state, int error, bool mayNotify) {
    TcpWatchProc(&state, state.heldWatchMask);
    KobpSetBlockingMode(state.fd(), state.heldBlockMode);
    if (error) state.flags |= kConnectFailed;
    if (mayNotify && state.heldBlockMode == KOB_MODE_NONBLOCKING) Kob_NotifyChannel(state.channel, KOB_WRITABLE);
}

// Starts the loop, or goes on with it once the socket that it waits for is ready. It returns KOB_OK while it waits.
int TcpConnect(Kob_Interp* interp, TcpState& state, bool mayNotify = false) {
    bool isAsync = state.has(kAsyncConnect);
    bool continues = state.has(kConnectWaits);
    int error = KOB_EHOSTUNREACH;
    if (continues) {
        state.flags &= ~kConnectWaits;
        Kob_DeleteFileHandler(state.fd());
        error = KobSockGetIntOption(state.fd(), kNetPendingError, Kob_GetErrno());
        Kob_SetErrno(error);
        if (error) state.local = state.local->next;
    } else {
        state.remote = state.remoteAddresses.get();
        state.local = state.localAddresses.get();
    }
    for (; error && SettleOnPair(state); state.local = state.local->next) {
        Attempt attempt = TryPair(state, error);
        if (attempt == Attempt::Waits) return KOB_OK;
        if (attempt == Attempt::Connected) break;
    }

    state.connectError = error;
    state.flags &= ~kAsyncConnect;
    if (continues) {
        FinishAsyncConnect(state, error, mayNotify);
    } else if (isAsync) {
        KobpSetBlockingMode(state.fd(), state.heldBlockMode);  // the socket connected, or failed, at once
    }
    if (error == 0) return KOB_OK;
    Kob_SetErrno(error);
    return FailPosix(interp, "couldn't open socket");
}

void TcpAsyncCallback(void* instanceData, int) { TcpConnect(nullptr, StateOf(instanceData), true); }

// Lets a pending connect go on. Without an error place, only polls; with one, waits when the channel blocks, and fails
// while the connect waits or when it has failed.
int WaitForConnect(TcpState& state, int* error) {
    if (error && state.has(kConnectFailed)) return *error = KOB_ENOTCONN, -1;
    if (!state.has(kConnectWaits)) return 0;
    int timeout = !error || state.has(kNonBlocking) ? 0 : -1;
    do {
        if (KobpWaitForFile(state.fd(), KOB_WRITABLE | KOB_EXCEPTION, timeout)) TcpConnect(nullptr, state);
    } while (timeout == -1 && state.has(kAsyncConnect));

    if (!error) return 0;
    if (state.has(kConnectWaits)) return *error = KOB_EAGAIN, -1;
    if (state.connectError) return *error = KOB_ENOTCONN, -1;
    return 0;
}

// Reading and writing

int TcpInputProc(void* instanceData, char* buffer, int count, int* error) {
    TcpState& state = StateOf(instanceData);
    *error = 0;
    if (WaitForConnect(state, error) != 0) return -1;
    int received = Uninterrupted([&] { return NetRecv(state.fd(), buffer, count, 0); });
    if (received >= 0) return received;
    if (Kob_GetErrno() == KOB_ECONNRESET) return 0;  // a peer that resets has simply gone
    *error = Kob_GetErrno();
    return -1;
}

int TcpOutputProc(void* instanceData, const char* bytes, int count, int* error) {
    TcpState& state = StateOf(instanceData);
    *error = 0;
    if (WaitForConnect(state, error) != 0) return -1;
    return WithError(Uninterrupted([&] { return NetSend(state.fd(), bytes, count, 0); }), error);
}

int TcpBlockModeProc(void* instanceData, int mode) {
    TcpState& state = StateOf(instanceData);
    state.flags = mode == KOB_MODE_NONBLOCKING ? state.flags | kNonBlocking : state.flags & ~kNonBlocking;
    if (state.has(kAsyncConnect)) {
        state.heldBlockMode = mode;
        return 0;
    }
    // A listening socket never blocks, so that a connection that is gone before it is accepted stops nothing.
    if (state.isServer) return 0;
    return ErrorOf(KobpSetBlockingMode(state.fd(), mode));
}

int TcpCloseProc(void* instanceData, Kob_Interp*, int direction) {
    TcpState& state = StateOf(instanceData);
    if (!(direction & kBothDirections)) return TcpCloseAndFree(&state);
    int result = 0;
    if ((direction & KOB_READABLE) && NetShutdown(state.fd(), kNetShutReceive) != 0) result = Kob_GetErrno();
    if ((direction & KOB_WRITABLE) && NetShutdown(state.fd(), kNetShutSend) != 0 && !result) result = Kob_GetErrno();
    return result;
}

int TcpGetHandleProc(void* instanceData, int, void** handle) {
    *handle = HandleOf(StateOf(instanceData).fd());
    return KOB_OK;
}

void TcpThreadActionProc(void* instanceData, int action) {
    TcpState& state = StateOf(instanceData);
    if (!state.has(kAsyncConnect)) return;
    if (action == KOB_CHANNEL_THREAD_INSERT) {
        Kob_CreateFileHandler(state.fd(), KOB_WRITABLE | KOB_EXCEPTION, TcpAsyncCallback, &state);
        state.flags |= kConnectWaits;
    } else {
        state.flags &= ~kConnectWaits;
        Kob_DeleteFileHandler(state.fd());
    }
}

// Options

int TcpSetOptionProc(void* instanceData, Kob_Interp* interp, const char* option, const char* value) {
    TcpState& state = StateOf(instanceData);
    std::string_view name = option;
    bool isKeepAlive = IsOption(name, "-keepalive");
    if (!isKeepAlive && !IsOption(name, "-nodelay")) return Kob_BadChannelOption(interp, option, "keepalive nodelay");
    int on;
    if (Kob_GetBoolean(interp, value, &on) != KOB_OK) return KOB_ERROR;
    if (isKeepAlive && KobSockSetIntOption(state.fd(), kNetKeepAlive, on != 0) == 0) return KOB_OK;
    if (!isKeepAlive) Kob_SetErrno(KOB_ENOTSUP);  // the network kit has no way to turn it off
    return FailPosix(interp, "couldn't set socket option");
}

// The numeric address, the host's name and the port, as three elements.
void TcpHostPortList(Kob_Interp* interp, Kob_DString* ds, const NetAddress& address, NetAddressLength length) {
    char host[kNetHostNameSize] = "";
    char service[kNetServiceNameSize] = "";
    NetGetNameInfo(&address, length, host, sizeof host, service, sizeof service, kNetNumericHost | kNetNumericService);
    Kob_DStringAppendElement(ds, host);

    // There is no name to look up for a wildcard address, and a script may ask for none to be looked up.
    bool numeric =
        IsWildcard(address) || (interp && Kob_GetVar(interp, "::kob::unsupported::noReverseDNS", nullptr, 0));
    char name[kNetHostNameSize];
    if (NetGetNameInfo(&address, length, name, sizeof name, nullptr, 0, numeric ? kNetNumericHost : 0) != 0) {
        static_assert(sizeof name == sizeof host);
        std::memcpy(name, host, sizeof name);
    }
    Kob_DStringAppendElement(ds, name);
    Kob_DStringAppendElement(ds, service);
}

int AppendPeerName(Kob_Interp* interp, TcpState& state, Kob_DString* ds, bool isAll) {
    WaitForConnect(state, nullptr);
    if (state.has(kAsyncConnect)) {
        if (!isAll) return KOB_OK;
        Kob_DStringAppendElement(ds, "-peername");
        Kob_DStringAppendElement(ds, "");
        return KOB_OK;
    }
    NetAddress address;
    NetAddressLength length = sizeof address;
    if (NetGetPeerName(state.fd(), &address, &length) != 0) {
        if (isAll) return KOB_OK;
        return FailPosix(interp, "can't get peername");
    }
    if (isAll) {
        Kob_DStringAppendElement(ds, "-peername");
        Kob_DStringStartSublist(ds);
    }
    TcpHostPortList(interp, ds, address, length);
    if (isAll) Kob_DStringEndSublist(ds);
    return KOB_OK;
}

int AppendSockName(Kob_Interp* interp, TcpState& state, Kob_DString* ds, bool isAll) {
    WaitForConnect(state, nullptr);
    if (isAll) {
        Kob_DStringAppendElement(ds, "-sockname");
        Kob_DStringStartSublist(ds);
    }
    if (!state.has(kAsyncConnect)) {
        bool found = false;
        Kob_SetErrno(KOB_ENOTCONN);
        for (const TcpFdList* node = &state.fds; node; node = node->next.get()) {
            NetAddress address;
            NetAddressLength length = sizeof address;
            if (node->fd < 0 || NetGetSockName(node->fd, &address, &length) != 0) continue;
            TcpHostPortList(interp, ds, address, length);
            found = true;
        }
        if (!found) return FailPosix(interp, "can't get sockname");
    }
    if (isAll) Kob_DStringEndSublist(ds);
    return KOB_OK;
}

// Reported once: a second question reads the socket's own pending error.
void AppendError(TcpState& state, Kob_DString* ds) {
    WaitForConnect(state, nullptr);
    if (state.has(kAsyncConnect)) return;
    int error = std::exchange(state.connectError, 0);
    if (!error) error = KobSockGetIntOption(state.fd(), kNetPendingError);
    if (error) KobDStringAppendView(ds, Kob_ErrnoMsg(error));
}

int TcpGetOptionProc(void* instanceData, Kob_Interp* interp, const char* option, Kob_DString* ds) {
    TcpState& state = StateOf(instanceData);
    std::string_view name = option ? option : "";
    bool isAll = name.empty();
    if (IsOption(name, "-error")) {
        AppendError(state, ds);
        return KOB_OK;
    }
    if (IsOption(name, "-connecting")) {
        WaitForConnect(state, nullptr);
        KobDStringAppendView(ds, state.has(kAsyncConnect) ? "1" : "0");
        return KOB_OK;
    }
    if (isAll || IsOption(name, "-peername")) {
        if (AppendPeerName(interp, state, ds, isAll) != KOB_OK) return KOB_ERROR;
        if (!isAll) return KOB_OK;
    }
    if (isAll || IsOption(name, "-sockname")) {
        if (AppendSockName(interp, state, ds, isAll) != KOB_OK) return KOB_ERROR;
        if (!isAll) return KOB_OK;
    }
    if (isAll || IsOption(name, "-keepalive")) {
        if (isAll) Kob_DStringAppendElement(ds, "-keepalive");
        Kob_DStringAppendElement(ds, KobSockGetIntOption(state.fd(), kNetKeepAlive) ? "1" : "0");
        if (!isAll) return KOB_OK;
    }
    if (isAll || IsOption(name, "-nodelay")) {
        if (isAll) Kob_DStringAppendElement(ds, "-nodelay");
        Kob_DStringAppendElement(ds, "0");
        return KOB_OK;
    }
    return Kob_BadChannelOption(interp, option, "connecting keepalive nodelay peername sockname");
}

constexpr Kob_ChannelType kTcpChannelType = {
    .typeName = "tcp",
    .version = KOB_CHANNEL_VERSION_5,
    .inputProc = TcpInputProc,
    .outputProc = TcpOutputProc,
    .setOptionProc = TcpSetOptionProc,
    .getOptionProc = TcpGetOptionProc,
    .watchProc = TcpWatchProc,
    .getHandleProc = TcpGetHandleProc,
    .close2Proc = TcpCloseProc,
    .blockModeProc = TcpBlockModeProc,
    .threadActionProc = TcpThreadActionProc,
};

Kob_Channel MakeChannel(Kob_Interp* interp, TcpState* state, int mode) {
    state->channel = Kob_CreateChannel(&kTcpChannelType, NextChannelName().c_str(), state, mode);
    if (!mode || Kob_SetChannelOption(interp, state->channel, "-translation", "auto crlf") == KOB_OK) {
        return state->channel;
    }
    Kob_CloseEx(nullptr, state->channel, 0);
    return nullptr;
}

// Servers

// The readable handler of a listening socket. The accept procedure may close anything, the server included.
void TcpAccept(void* clientData, int) {
    const TcpFdList& node = *static_cast<TcpFdList*>(clientData);
    NetAddress address;
    NetAddressLength length = sizeof address;
    int fd = Uninterrupted([&] { return NetAccept(node.fd, &address, &length); });
    if (fd < 0) return;
    DosSetCloseOnExec(fd);
    Kob_Channel channel = MakeChannel(nullptr, new TcpState(fd), kBothDirections);
    const TcpState& server = *node.owner;
    if (!channel) return;
    if (!server.acceptProc) {
        Kob_Close(nullptr, channel);  // nobody would ever hold it
        return;
    }
    char host[kNetHostNameSize] = "";
    char service[kNetServiceNameSize] = "";
    NetGetNameInfo(&address, length, host, sizeof host, service, sizeof service, kNetNumericHost | kNetNumericService);
    int port = 0;
    std::from_chars(service, service + std::strlen(service), port);
    server.acceptProc(server.acceptProcData, channel, host, port);
}

// A failed step of opening a server. The one that got furthest is the best explanation; among equals, the first.
struct ListenFailure {
    enum Stage { kNone, kSocket, kBind, kListen };

    void note(Stage reached) {
        if (reached <= stage) return;
        stage = reached;
        error = Kob_GetErrno();
    }

    Stage stage = kNone;
    int error = KOB_EADDRNOTAVAIL;
};

enum class Pass { Listening, Retry, Failed };

// Listens on the address, and adds it to the server; the port of the first one that is bound is shared by the others.
Pass ListenOn(NetAddressInfo& address, int flags, int backlog, bool anyPort, int& chosenPort, ListenFailure& failure,
              StateOwner& server, const char*& message) {
    int fd = NetSocket(address.family, address.socketType, address.protocol);
    if (fd < 0) {
        failure.note(ListenFailure::kSocket);
        return Pass::Failed;
    }
    ScopeExit closeUnlessListening([&] {
        if (fd >= 0) DosClose(fd);
    });
    DosSetCloseOnExec(fd);
    KobSockEnsureMinBuffers(fd, kMinBufferSize);
    if (flags & KOB_TCPSERVER_REUSEADDR) KobSockSetIntOption(fd, kNetReuseAddress, 1);
    if (flags & KOB_TCPSERVER_REUSEPORT) {
        message = "SO_REUSEPORT isn't supported by this platform";
        return Pass::Failed;
    }
    if (anyPort && chosenPort) address.address->inet.port = NetOrder16(static_cast<uint16_t>(chosenPort));
    auto failed = [&](ListenFailure::Stage stage) {
        failure.note(stage);
        return anyPort && Kob_GetErrno() == KOB_EADDRINUSE ? Pass::Retry : Pass::Failed;
    };
    if (NetBind(fd, address.address, address.addressLength) != 0) return failed(ListenFailure::kBind);
    NetAddress bound;
    NetAddressLength length = sizeof bound;
    if (anyPort && !chosenPort && NetGetSockName(fd, &bound, &length) == 0) chosenPort = HostOrder16(bound.inet.port);
    if (NetListen(fd, backlog < 0 ? kDefaultBacklog : backlog) != 0) return failed(ListenFailure::kListen);

    KobpSetBlockingMode(fd, KOB_MODE_NONBLOCKING);
    TcpFdList* node = &server->fds;
    if (node->fd >= 0) {
        while (node->next) node = node->next.get();
        node = (node->next = std::make_unique<TcpFdList>(TcpFdList{server.get()})).get();
    }
    node->fd = std::exchange(fd, -1);
    Kob_CreateFileHandler(node->fd, KOB_READABLE, TcpAccept, node);
    return Pass::Listening;
}

}  // namespace

Kob_Channel Kob_OpenTcpClient(Kob_Interp* interp, int port, const char* host, const char* localAddress, int localPort,
                              int async) {
    auto state = std::make_unique<TcpState>();
    const char* error;
    if (!KobResolveSocketAddress(interp, state->remoteAddresses, host, port, false, &error) ||
        !KobResolveSocketAddress(interp, state->localAddresses, localAddress, localPort, true, &error)) {
        return Fail(interp, "couldn't open socket: %s", error);
    }
    if (async) state->flags |= kAsyncConnect;
    if (TcpConnect(interp, *state) != KOB_OK) {
        TcpCloseAndFree(state.release());
        return nullptr;
    }
    return MakeChannel(interp, state.release(), kBothDirections);
}

Kob_Channel KobpMakeTcpClientChannelMode(void* descriptor, int mode) {
    return MakeChannel(nullptr, new TcpState(DescriptorOf(descriptor)), mode);
}

Kob_Channel Kob_MakeTcpClientChannel(void* descriptor) {
    return KobpMakeTcpClientChannelMode(descriptor, kBothDirections);
}

Kob_Channel Kob_OpenTcpServer(Kob_Interp* interp, const char* portText, const char* localAddress, int flags,
                              int backlog, Kob_TcpAcceptProc* acceptProc, void* clientData) {
    int port;
    if (KobSockGetPort(interp, portText, "tcp", &port) != KOB_OK) {
        return Fail(interp, "couldn't open socket: invalid port number");
    }
    ListenFailure failure;
    const char* message = nullptr;
    for (int attempt = 0; attempt < kServerAttempts && !message; attempt++) {
        AddressList addresses;
        if (!KobResolveSocketAddress(interp, addresses, localAddress, port, true, &message)) break;
        StateOwner server(new TcpState);
        server->isServer = true;
        server->acceptProc = acceptProc;
        server->acceptProcData = clientData;
        int chosenPort = 0;
        Pass pass = Pass::Failed;
        for (NetAddressInfo* address = addresses.get(); address && pass != Pass::Retry && !message;
             address = address->next) {
            pass = ListenOn(*address, flags, backlog, port == 0, chosenPort, failure, server, message);
        }
        if (pass == Pass::Retry || message) continue;
        if (server->fd() >= 0) return MakeChannel(interp, server.release(), 0);
        break;
    }
    if (message) return Fail(interp, "couldn't open socket: %s", message);
    Kob_SetErrno(failure.error);
    return FailPosix(interp, "couldn't open socket");
}

// The host name

namespace {

void InitializeHostName(char** text, Kob_Size* length, Kob_Encoding* encoding) {
    std::string node = DosUname().node;
    std::string name = node;
    const NetHostEntry* entry = node.empty() ? nullptr : NetGetHostByName(node.c_str());
    if (!entry && node.find('.') != std::string::npos) entry = NetGetHostByName(node.substr(0, node.find('.')).c_str());
    if (entry) name = entry->name;
    *text = KobCopyText(name);
    *length = SizeOf(name);
    *encoding = Kob_GetEncoding(nullptr, nullptr);
}

ProcessGlobalValue hostName{.proc = InitializeHostName};

}  // namespace

const char* Kob_GetHostName() { return CStr(KobGetProcessGlobalValue(&hostName)); }

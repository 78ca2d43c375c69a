#include "commands/kobOpenCmds.h"

#include <algorithm>

#include "base/kobHashTable.h"
#include "base/kobPlatform.h"
#include "base/kobPreserve.h"
#include "base/kobUtf.h"
#include "channel/kobChannel.h"
#include "fs/kobFileIO.h"
#include "interp/kobAssocData.h"
#include "interp/kobInterp.h"
#include "values/kobListObj.h"
#include "values/kobNumberObj.h"

namespace {

int SucceedWithChannel(Interp* interp, Kob_Channel channel) {
    if (!channel) return KOB_ERROR;
    Kob_RegisterChannel(interp, channel);
    return Succeed(interp, Kob_GetChannelName(channel));
}

// Here, and only here, a leading zero means octal.
std::optional<int> GetPermissions(Interp* interp, Kob_Obj* word) {
    const char* text = CStr(word);
    while (KobIsSpaceChar(*text)) text++;
    if (text[0] == '0' && DigitValue(text[1]) < 8) {
        if (auto octal = GetInt(nullptr, ObjRef(ObjFormat("0o%s", text + 1)))) return octal;
    }
    return GetInt(interp, word);
}

int StreamsOfOpenFlags(int openFlags) {
    switch (openFlags & KOB_O_ACCMODE) {
        case KOB_O_RDONLY: return KOB_STDOUT;
        case KOB_O_WRONLY: return KOB_STDIN;
        case KOB_O_RDWR: return KOB_STDIN | KOB_STDOUT;
        default: Panic("Kob_OpenCmd: invalid mode value");
    }
}

Kob_Channel OpenPipeline(Interp* interp, const char* commands, const char* access) {
    Kob_Size argc;
    const char** argv;
    if (Kob_SplitList(interp, commands, &argc, &argv) != KOB_OK) return nullptr;
    ScopeExit freeWords([&] { Kob_Free(argv); });
    int modeFlags;
    int openFlags = KobGetOpenMode(interp, access, &modeFlags);
    if (openFlags == -1) return nullptr;

    int flags = StreamsOfOpenFlags(openFlags) | KOB_STDERR | KOB_ENFORCE_MODE;
    Kob_Channel channel = Kob_OpenCommandChannel(interp, argc, argv, flags);
    if (channel && (modeFlags & kOpenBinary)) Kob_SetChannelOption(interp, channel, "-translation", "binary");
    return channel;
}

// A server's script. It lives as long as the server, which other interpreters may keep open.
struct AcceptCallback {
    ObjRef script;
    Interp* interp;  // null once that is gone
};

struct AcceptCallbacks {
    static constexpr const char* kKey = "kobTCPAcceptCallbacks";

    ~AcceptCallbacks() {
        for (auto [callback, unused] : members) callback->interp = nullptr;
    }

    HashTable<AcceptCallback*, bool> members;
};

void ForgetAcceptCallback(void* clientData) {
    std::unique_ptr<AcceptCallback> callback(static_cast<AcceptCallback*>(clientData));
    if (callback->interp) AssocRecord<AcceptCallbacks>(callback->interp).members.erase(callback.get());
}

void AcceptCallbackProc(void* clientData, Kob_Channel channel, const char* address, int port) {
    const AcceptCallback& callback = *static_cast<AcceptCallback*>(clientData);
    if (!callback.interp || Kob_InterpDeleted(callback.interp)) {
        Kob_Close(nullptr, channel);
        return;
    }
    Preserved interp(callback.interp);
    ObjRef arguments(NewList({NewString(Kob_GetChannelName(channel)), NewString(address), NewInt(port)}));
    Kob_Obj* const pieces[] = {callback.script, arguments};
    ObjRef command(Kob_ConcatObj(SizeOf(pieces), pieces));

    // The second registration keeps the script from closing the channel under our feet.
    Kob_RegisterChannel(interp, channel);
    Kob_RegisterChannel(nullptr, channel);
    if (int code = Kob_EvalObjEx(interp, command, KOB_EVAL_GLOBAL | KOB_EVAL_DIRECT); code != KOB_OK) {
        Kob_BackgroundException(interp, code);
        Kob_UnregisterChannel(interp, channel);
    }
    Kob_UnregisterChannel(nullptr, channel);
}

enum class SocketOption { Async, Backlog, MyAddr, MyPort, ReuseAddr, ReusePort, Server };

constexpr auto kSocketOptions = Choices<SocketOption>({{"-async", SocketOption::Async},
                                                       {"-backlog", SocketOption::Backlog},
                                                       {"-myaddr", SocketOption::MyAddr},
                                                       {"-myport", SocketOption::MyPort},
                                                       {"-reuseaddr", SocketOption::ReuseAddr},
                                                       {"-reuseport", SocketOption::ReusePort},
                                                       {"-server", SocketOption::Server}});

struct SocketRequest {
    bool async = false;
    Kob_Obj* serverScript = nullptr;
    const char* localAddress = nullptr;
    std::optional<int> localPort, backlog;
    std::optional<bool> reuseAddress, reusePort;
    ObjSpan operands;
};

// False, with a message, for a bad value.
bool SetSocketOption(Interp* interp, SocketRequest& request, SocketOption option, Kob_Obj* value) {
    switch (option) {
        case SocketOption::Backlog: return (request.backlog = GetInt(interp, value)).has_value();
        case SocketOption::ReuseAddr: return (request.reuseAddress = GetBool(interp, value)).has_value();
        case SocketOption::ReusePort: return (request.reusePort = GetBool(interp, value)).has_value();
        case SocketOption::MyPort:
            return KobSockGetPort(interp, CStr(value), "tcp", &request.localPort.emplace()) == KOB_OK;
        case SocketOption::MyAddr: request.localAddress = CStr(value); return true;
        case SocketOption::Server: request.serverScript = value; return true;
        default: Panic("Kob_SocketObjCmd: bad option index to SocketOptions");
    }
}

std::optional<SocketRequest> ReadSocketOptions(Interp* interp, ObjSpan words) {
    SocketRequest request;
    size_t next = 0;
    while (next < words.size() && Str(words[next]).starts_with('-')) {
        auto option = Choose(interp, words[next++], kSocketOptions, "option");
        if (!option) return std::nullopt;
        request.async |= option == SocketOption::Async;
        if (request.async && (request.serverScript || option == SocketOption::Server)) {
            return Fail(interp, "cannot set -async option for server sockets");
        }
        if (option == SocketOption::Async) continue;
        if (next == words.size())
            return Fail(interp, "no argument given for %s option", kSocketOptions.nameOf(*option));
        if (!SetSocketOption(interp, request, *option, words[next++])) return std::nullopt;
    }
    request.operands = words.subspan(next);
    return request;
}

Failure SocketUsage(Interp* interp, Kob_Obj* const objv[]) {
    Usage(interp, 1, objv, "?-async? ?-myaddr addr? ?-myport myport? host port");
    interp->flags |= INTERP_ALTERNATE_USAGE;
    return Usage(interp, 1, objv,
                 "-server command ?-backlog count? ?-myaddr addr? ?-reuseaddr boolean? ?-reuseport boolean? port");
}

Kob_Channel OpenClient(Interp* interp, const SocketRequest& request, Kob_Obj* const objv[]) {
    if (!request.operands.empty() && (request.backlog || request.reuseAddress || request.reusePort)) {
        return Fail(interp, "options -backlog, -reuseaddr, and -reuseport are only valid for servers");
    }
    if (request.operands.size() != 2) return SocketUsage(interp, objv);
    int port;
    if (KobSockGetPort(interp, CStr(request.operands[1]), "tcp", &port) != KOB_OK) return nullptr;
    return Kob_OpenTcpClient(interp, port, CStr(request.operands[0]), request.localAddress,
                             request.localPort.value_or(0), request.async);
}

Kob_Channel OpenServer(Interp* interp, const SocketRequest& request, Kob_Obj* const objv[]) {
    if (request.localPort) return Fail(interp, "option -myport is not valid for servers");
    if (request.operands.size() != 1) return SocketUsage(interp, objv);
    int flags = (request.reuseAddress.value_or(true) ? KOB_TCPSERVER_REUSEADDR : 0) |
                (request.reusePort.value_or(false) ? KOB_TCPSERVER_REUSEPORT : 0);

    auto callback = std::make_unique<AcceptCallback>(AcceptCallback{ObjRef(request.serverScript), interp});
    Kob_Channel server = Kob_OpenTcpServer(interp, CStr(request.operands[0]), request.localAddress, flags,
                                           request.backlog.value_or(-1), AcceptCallbackProc, callback.get());
    if (!server) return nullptr;
    if (!AssocRecord<AcceptCallbacks>(interp).members.insert(callback.get()).isNew) {
        Panic("RegisterTcpServerCleanup: damaged accept record table");
    }
    Kob_CreateCloseHandler(server, ForgetAcceptCallback, callback.release());
    return server;
}

}  // namespace

// open fileName ?access? ?permissions?
int Kob_OpenCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 2 || objc > 4) return Usage(interp, 1, objv, "fileName ?access? ?permissions?");
    const char* access = objc > 2 ? CStr(objv[2]) : "r";
    auto permissions = objc > 3 ? GetPermissions(interp, objv[3]) : 0666;
    if (!permissions) return KOB_ERROR;

    if (Str(objv[1]).starts_with('|'))
        return SucceedWithChannel(interp, OpenPipeline(interp, CStr(objv[1]) + 1, access));
    return SucceedWithChannel(interp, Kob_FSOpenFileChannel(interp, objv[1], access, *permissions));
}

// socket ?-async? ?-myaddr addr? ?-myport myport? host port
// socket -server command ?-backlog count? ?-myaddr addr? ?-reuseaddr boolean? ?-reuseport boolean? port
int Kob_SocketObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    auto request = ReadSocketOptions(interp, ObjSpan(objv + 1, objv + objc));
    if (!request) return KOB_ERROR;
    return SucceedWithChannel(interp, (request->serverScript ? OpenServer : OpenClient)(interp, *request, objv));
}

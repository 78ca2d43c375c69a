// Ports and addresses for sockets, from the text that a script gives.
#include "dos/kobDosSocketAddress.h"

#include <string>

#include "base/kobDString.h"
#include "base/kobPlatform.h"
#include "encoding/kobEncoding.h"
#include "values/kobOutcome.h"

namespace {

constexpr int kHighestPort = 65535;

int FamilyChosenBy(Kob_Interp* interp) {
    const char* family = interp ? Kob_GetVar(interp, "::kob::unsupported::socketAF", nullptr, 0) : nullptr;
    if (!family) return kNetUnspecified;
    std::string_view name = family;
    return name == "inet" ? kNetInet : name == "inet6" ? kNetInet6 : kNetUnspecified;
}

// Moves the IPv4 addresses to the front, each family keeping its order.
NetAddressInfo* InetFirst(NetAddressInfo* list) {
    NetAddressInfo* inet = nullptr;
    NetAddressInfo* others = nullptr;
    NetAddressInfo** inetTail = &inet;
    NetAddressInfo** othersTail = &others;
    for (NetAddressInfo* entry = list; entry; entry = entry->next) {
        NetAddressInfo**& tail = entry->family == kNetInet ? inetTail : othersTail;
        *tail = entry;
        tail = &entry->next;
    }
    *othersTail = nullptr;
    *inetTail = others;
    return inet;
}

}  // namespace

int KobSockGetPort(Kob_Interp* interp, const char* text, const char* protocol, int* port) {
    int number;
    if (Kob_GetInt(nullptr, text, &number) != KOB_OK) {
        DString name;
        if (!ToSystem(interp, text, name)) return KOB_ERROR;
        if (const NetServiceEntry* service = NetGetServByName(name.c_str(), protocol)) {
            *port = HostOrder16(static_cast<uint16_t>(service->port));
            return KOB_OK;
        }
        if (Kob_GetInt(interp, text, &number) != KOB_OK) return KOB_ERROR;
    }
    if (number > kHighestPort) return Fail(interp, "couldn't open socket: port number too high");
    *port = number;
    return KOB_OK;
}

bool KobResolveSocketAddress(Kob_Interp* interp, AddressList& list, const char* host, int port, bool willBind,
                             const char** error) {
    DString hostBytes;
    if (host && !ToSystem(nullptr, host, hostBytes)) {
        *error = Kob_ErrnoMsg(Kob_GetErrno());
        return false;
    }
    std::string service = std::to_string(port);

    NetAddressInfo hints = {
        .flags = willBind ? kNetPassive : 0, .family = FamilyChosenBy(interp), .socketType = kNetStream};
    NetAddressInfo* found = nullptr;
    int code = NetGetAddrInfo(host ? hostBytes.c_str() : nullptr, host && port == 0 ? nullptr : service.c_str(), &hints,
                              &found);
    if (code != 0) {
        *error = code == kNetResolverSystem ? Kob_ErrnoMsg(Kob_GetErrno()) : NetGaiStrError(code);
        return false;
    }
    list.reset(willBind ? InetFirst(found) : found);
    return true;
}

int KobSockGetIntOption(int socket, int option, int otherwise) {
    int value = 0;
    NetAddressLength length = sizeof value;
    return NetGetSockOpt(socket, kNetSocketLevel, option, &value, &length) == 0 ? value : otherwise;
}

int KobSockSetIntOption(int socket, int option, int value) {
    return NetSetSockOpt(socket, kNetSocketLevel, option, &value, sizeof value);
}

void KobSockEnsureMinBuffers(int socket, int size) {
    for (int option : {kNetSendBuffer, kNetReceiveBuffer}) {
        if (KobSockGetIntOption(socket, option, size) < size) KobSockSetIntOption(socket, option, size);
    }
}

Kob_Channel Kob_OpenTcpServerByPort(Kob_Interp* interp, int port, const char* localAddress,
                                    Kob_TcpAcceptProc* acceptProc, void* clientData) {
    return Kob_OpenTcpServer(interp, std::to_string(port).c_str(), localAddress, KOB_TCPSERVER_REUSEADDR, -1,
                             acceptProc, clientData);
}

// What the socket command and the TCP driver share: ports, resolved addresses and socket buffers.
#pragma once

#include <memory>

#include "dos/runtime/dosNetwork.h"

struct FreeAddressList {
    void operator()(NetAddressInfo* list) const { NetFreeAddrInfo(list); }
};
using AddressList = std::unique_ptr<NetAddressInfo, FreeAddressList>;

// Resolves a host (null: the wildcard, or the loopback address when not to be bound) and a port (0: any) into the list
// of stream socket addresses, IPv4 first when they are to be bound. The variable ::kob::unsupported::socketAF of the
// interpreter may restrict the family to "inet" or "inet6". On failure, `error` says why.
bool KobResolveSocketAddress(Kob_Interp* interp, AddressList& list, const char* host, int port, bool willBind,
                             const char** error);

// Reads and sets a socket option whose value is an int. The setter returns -1 and errno on failure.
int KobSockGetIntOption(int socket, int option, int otherwise = 0);
int KobSockSetIntOption(int socket, int option, int value);

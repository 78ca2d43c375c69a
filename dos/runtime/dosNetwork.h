// The network kit: BSD-style sockets and a resolver. A socket is a descriptor, closed with DosClose and watched like
// any other. A program links one of two answers to these calls: the host's network, or a shim that fails every one.
//
// Calls that fail return -1 and set errno, as DOS numbers it; the resolver returns one of its own codes instead.
#pragma once

#include <bit>
#include <cstdint>

#include "kob.h"

enum NetFamily { kNetUnspecified = 0, kNetInet = 2, kNetInet6 = 10 };
inline constexpr int kNetStream = 1;

// Levels and options of getsockopt and setsockopt; each value is an int.
inline constexpr int kNetSocketLevel = 0xFFFF;
enum NetSocketOption {
    kNetReuseAddress = 0x0004,
    kNetKeepAlive = 0x0008,
    kNetSendBuffer = 0x1001,
    kNetReceiveBuffer = 0x1002,
    kNetPendingError = 0x1007,
};

// What shutdown stops.
enum { kNetShutReceive = 0, kNetShutSend = 1 };

// Socket addresses. Ports and addresses are in network byte order; the common start is family and port.
struct NetInetAddress {
    uint16_t family;
    uint16_t port;
    uint8_t address[4];
    uint8_t zero[8];
};
struct NetInet6Address {
    uint16_t family;
    uint16_t port;
    uint32_t flowInfo;
    uint8_t address[16];
    uint32_t scopeId;
};
// Room for the address of any family.
union NetAddress {
    NetInetAddress inet;
    NetInet6Address inet6;
    char room[132];
};
using NetAddressLength = uint32_t;

constexpr uint16_t NetOrder16(uint16_t value) {
    return std::endian::native == std::endian::big ? value : static_cast<uint16_t>(value << 8 | value >> 8);
}
constexpr uint16_t HostOrder16(uint16_t value) { return NetOrder16(value); }

int NetSocket(int family, int type, int protocol);
int NetBind(int socket, const NetAddress* address, NetAddressLength length);
int NetListen(int socket, int backlog);
int NetAccept(int socket, NetAddress* address, NetAddressLength* length);
int NetConnect(int socket, const NetAddress* address, NetAddressLength length);
// A peer that has gone raises no signal: the call fails with EPIPE or ECONNRESET.
int NetSend(int socket, const void* bytes, int count, int flags);
int NetRecv(int socket, void* buffer, int count, int flags);
int NetShutdown(int socket, int how);
int NetGetSockOpt(int socket, int level, int option, void* value, NetAddressLength* length);
int NetSetSockOpt(int socket, int level, int option, const void* value, NetAddressLength length);
int NetGetPeerName(int socket, NetAddress* address, NetAddressLength* length);
int NetGetSockName(int socket, NetAddress* address, NetAddressLength* length);

// The resolver

enum NetResolverCode {
    kNetResolverAgain = 2,
    kNetResolverBadFlags = 3,
    kNetResolverFailed = 4,
    kNetResolverFamily = 5,
    kNetResolverMemory = 6,
    kNetResolverNoName = 8,
    kNetResolverService = 9,
    kNetResolverSocketType = 10,
    kNetResolverSystem = 11,  // errno says why
    kNetResolverOverflow = 14,
};
enum { kNetPassive = 1 };
enum { kNetNumericHost = 1, kNetNumericService = 2 };
inline constexpr NetAddressLength kNetHostNameSize = 1025, kNetServiceNameSize = 32;

struct NetAddressInfo {
    int flags;
    int family;
    int socketType;
    int protocol;
    NetAddressLength addressLength;
    NetAddress* address;
    char* canonicalName;
    NetAddressInfo* next;
};

// Returns 0 and a list that NetFreeAddrInfo frees, or a resolver code. A null host or service is any.
int NetGetAddrInfo(const char* host, const char* service, const NetAddressInfo* hints, NetAddressInfo** list);
void NetFreeAddrInfo(NetAddressInfo* list);
// Fills in either buffer that is not null. Returns 0 or a resolver code.
int NetGetNameInfo(const NetAddress* address, NetAddressLength length, char* host, NetAddressLength hostSize,
                   char* service, NetAddressLength serviceSize, int flags);
const char* NetGaiStrError(int code);

// Entries of the host and service tables; each lasts until the next call of its kind.
struct NetHostEntry {
    const char* name;
};
struct NetServiceEntry {
    const char* name;
    int port;  // network byte order
};
const NetHostEntry* NetGetHostByName(const char* name);
const NetServiceEntry* NetGetServByName(const char* name, const char* protocol);

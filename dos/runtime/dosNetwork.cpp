// The network kit on the host's own sockets and resolver. Addresses, options, error numbers and resolver codes are
// translated at this boundary, so that nothing beyond it sees the host's numbering.
#include "dos/runtime/dosNetwork.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dos/runtime/dosErrors.h"

namespace {

// Carries out the kit's socket and resolver calls by translating the arguments, calling the host
// and translating the answer. Pair tables map the numbers, searched by HostNumber on the way in
// and by KitNumber on the way out. Addresses pass through ToHost and FromHost by way of a
// sockaddr_storage on the stack. Socket calls hand their results to DosChecked, while resolver
// calls hand theirs to ResolverCode.
struct NumberPair {
    int kit;
    int host;
};

constexpr NumberPair kFamilies[] = {{kNetUnspecified, AF_UNSPEC}, {kNetInet, AF_INET}, {kNetInet6, AF_INET6}};
constexpr NumberPair kOptions[] = {{kNetReuseAddress, SO_REUSEADDR},
                                   {kNetKeepAlive, SO_KEEPALIVE},
                                   {kNetSendBuffer, SO_SNDBUF},
                                   {kNetReceiveBuffer, SO_RCVBUF},
                                   {kNetPendingError, SO_ERROR}};
// Several host codes share kNetResolverNoName, so this table is searched from host to kit, where
// each host code has one answer.
constexpr NumberPair kResolverCodes[] = {
    {kNetResolverAgain, EAI_AGAIN},   {kNetResolverBadFlags, EAI_BADFLAGS},   {kNetResolverFailed, EAI_FAIL},
    {kNetResolverFamily, EAI_FAMILY}, {kNetResolverMemory, EAI_MEMORY},       {kNetResolverNoName, EAI_NONAME},
    {kNetResolverNoName, EAI_NODATA}, {kNetResolverNoName, EAI_ADDRFAMILY},   {kNetResolverService, EAI_SERVICE},
    {kNetResolverSystem, EAI_SYSTEM}, {kNetResolverSocketType, EAI_SOCKTYPE}, {kNetResolverOverflow, EAI_OVERFLOW},
};

constexpr struct {
    int code;
    const char* text;
} kResolverTexts[] = {
    {kNetResolverAgain, "temporary failure in name resolution"},
    {kNetResolverBadFlags, "bad flags for the resolver"},
    {kNetResolverFailed, "non-recoverable failure in name resolution"},
    {kNetResolverFamily, "address family not supported"},
    {kNetResolverMemory, "out of memory in the resolver"},
    {kNetResolverNoName, "host or service not known"},
    {kNetResolverService, "service not available for this socket type"},
    {kNetResolverSocketType, "socket type not supported"},
    {kNetResolverSystem, "system error"},
    {kNetResolverOverflow, "name too long for its buffer"},
};

// The mark -1 for an unknown number is free in the family and option tables, whose host numbers
// are not negative. Resolver codes can be negative on the host, so their table must not be
// searched this way.
template <size_t size>
int HostNumber(const NumberPair (&pairs)[size], int kit) {
    for (auto [kitNumber, host] : pairs) {
        if (kitNumber == kit) return host;
    }
    return -1;
}

// The caller chooses the answer for a host number that the table lacks, because no single value
// would suit both families and resolver codes.
template <size_t size>
int KitNumber(const NumberPair (&pairs)[size], int host, int otherwise) {
    for (auto [kit, hostNumber] : pairs) {
        if (hostNumber == host) return kit;
    }
    return otherwise;
}

int Failed(int error) {
    Kob_SetErrno(error);
    return -1;
}

// The counterpart of Failed for ToHost, whose unsigned length cannot carry -1. Zero can stand for
// failure since no usable address is empty.
socklen_t Unusable(int error) {
    Kob_SetErrno(error);
    return 0;
}

// The host's form of a kit address, or 0 with errno.
socklen_t ToHost(const NetAddress* address, NetAddressLength length, sockaddr_storage& host) {
    // Clearing the whole storage also zeroes the padding of an IPv4 address, which is not filled
    // in below.
    host = {};
    // The length is tested before the family is read, so that a short address is not read past its
    // end. The 16 bytes of the IPv4 form are the least that either family needs.
    if (!address || length < sizeof(NetInetAddress)) return Unusable(KOB_EINVAL);
    if (address->inet.family == kNetInet) {
        auto& inet = reinterpret_cast<sockaddr_in&>(host);
        inet.sin_family = AF_INET;
        // The port is copied without swapping, since both sides keep it in network byte order.
        inet.sin_port = address->inet.port;
        std::memcpy(&inet.sin_addr, address->inet.address, sizeof address->inet.address);
        return sizeof inet;
    }
    // The longer form needs its own check: an IPv6 address given with 16 bytes passes the first
    // test, but has 28, and ends in KOB_EAFNOSUPPORT.
    if (address->inet6.family == kNetInet6 && length >= sizeof(NetInet6Address)) {
        auto& inet6 = reinterpret_cast<sockaddr_in6&>(host);
        inet6.sin6_family = AF_INET6;
        inet6.sin6_port = address->inet6.port;
        inet6.sin6_flowinfo = address->inet6.flowInfo;
        std::memcpy(&inet6.sin6_addr, address->inet6.address, sizeof address->inet6.address);
        inet6.sin6_scope_id = address->inet6.scopeId;
        return sizeof inet6;
    }
    return Unusable(KOB_EAFNOSUPPORT);
}

// The kit's form of a host address, cut to the room that the caller has, which is then the full length.
void FromHost(const sockaddr* host, NetAddress* address, NetAddressLength* length) {
    // A host address of another family leaves this zeroed, so the caller gets kNetUnspecified with
    // the length of the IPv4 form.
    NetAddress kit = {};
    NetAddressLength full = sizeof kit.inet;
    if (host->sa_family == AF_INET) {
        const auto* inet = reinterpret_cast<const sockaddr_in*>(host);
        kit.inet = {.family = kNetInet, .port = inet->sin_port};
        std::memcpy(kit.inet.address, &inet->sin_addr, sizeof kit.inet.address);
    } else if (host->sa_family == AF_INET6) {
        const auto* inet6 = reinterpret_cast<const sockaddr_in6*>(host);
        kit.inet6 = {.family = kNetInet6,
                     .port = inet6->sin6_port,
                     .flowInfo = inet6->sin6_flowinfo,
                     .scopeId = inet6->sin6_scope_id};
        std::memcpy(kit.inet6.address, &inet6->sin6_addr, sizeof kit.inet6.address);
        full = sizeof kit.inet6;
    }
    // For an IPv4 address and a room of 8, this copies 8 bytes and the length then becomes 16,
    // which tells the caller that the address was cut. The length must be read here before it is
    // overwritten.
    std::memcpy(address, &kit, std::min(*length, full));
    *length = full;
}

// For the calls that answer an address.
template <class Call>
int WithAddress(NetAddress* address, NetAddressLength* length, Call call) {
    sockaddr_storage host;
    // The host reads this as the room available and writes back the length used, so it must hold
    // the full size before the call.
    socklen_t hostLength = sizeof host;
    int result = DosChecked(call(reinterpret_cast<sockaddr*>(&host), &hostLength));
    // Either pointer may be null when the caller does not want the address; the call itself is
    // still made. On failure both are left as they were, because the storage was not filled in.
    if (result != -1 && address && length) FromHost(reinterpret_cast<sockaddr*>(&host), address, length);
    return result;
}

int ResolverCode(int hostCode) {
    // For this code the reason is in the host's errno, so it is taken over at once, before another
    // call can change it.
    if (hostCode == EAI_SYSTEM) DosTakeHostError();
    // A host code without a pair becomes kNetResolverFailed, and 0 stays success.
    return hostCode == 0 ? 0 : KitNumber(kResolverCodes, hostCode, kNetResolverFailed);
}

// The entry, its address and its name are separate allocations that NetFreeAddrInfo releases. The
// name comes from strdup and so goes to free, the other two to delete. The next pointer is not
// named here and starts as null.
NetAddressInfo* CopyAddressInfo(const addrinfo& host) {
    auto* copy = new NetAddressInfo{
        .flags = host.ai_flags,
        .family = KitNumber(kFamilies, host.ai_family, kNetUnspecified),
        .socketType = host.ai_socktype == SOCK_STREAM ? kNetStream : host.ai_socktype,
        .protocol = host.ai_protocol,
        .addressLength = sizeof(NetAddress),
        .address = new NetAddress,
        .canonicalName = host.ai_canonname ? strdup(host.ai_canonname) : nullptr,
    };
    // The length went in as the size of the whole union, so nothing is cut; it comes back as 16
    // for IPv4 or 28 for IPv6.
    FromHost(host.ai_addr, copy->address, &copy->addressLength);
    return copy;
}

}  // namespace

int NetSocket(int family, int type, int protocol) {
    int hostFamily = HostNumber(kFamilies, family);
    // The unspecified family has a pair, because the resolver accepts it in hints, but a socket
    // needs a definite one.
    if (hostFamily == -1 || hostFamily == AF_UNSPEC) return Failed(KOB_EAFNOSUPPORT);
    if (type != kNetStream) return Failed(KOB_ESOCKTNOSUPPORT);
    int fd = DosChecked(socket(hostFamily, SOCK_STREAM, protocol));
    // The two families are separate here, as they are in the kit: a server may listen on both with one port.
    int only = 1;
    if (fd >= 0 && hostFamily == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    return fd;
}

int NetBind(int socket, const NetAddress* address, NetAddressLength length) {
    sockaddr_storage host;
    socklen_t hostLength = ToHost(address, length, host);
    // A zero length means that ToHost has already set errno, so the host is not called and -1 is
    // returned directly.
    return hostLength ? DosChecked(bind(socket, reinterpret_cast<sockaddr*>(&host), hostLength)) : -1;
}

int NetListen(int socket, int backlog) { return DosChecked(listen(socket, backlog)); }

int NetAccept(int socket, NetAddress* address, NetAddressLength* length) {
    return WithAddress(address, length,
                       [&](sockaddr* host, socklen_t* hostLength) { return accept(socket, host, hostLength); });
}

int NetConnect(int socket, const NetAddress* address, NetAddressLength length) {
    sockaddr_storage host;
    socklen_t hostLength = ToHost(address, length, host);
    return hostLength ? DosChecked(connect(socket, reinterpret_cast<sockaddr*>(&host), hostLength)) : -1;
}

int NetSend(int socket, const void* bytes, int count, int) {
    // Without MSG_NOSIGNAL, writing to a connection that the peer has closed would raise SIGPIPE,
    // which ends the process by default. The result may be less than the count, as the host may
    // take only a part.
    return static_cast<int>(DosChecked(send(socket, bytes, static_cast<size_t>(count), MSG_NOSIGNAL)));
}

int NetRecv(int socket, void* buffer, int count, int) {
    // A result of 0 for a nonzero count on a stream means that the peer has finished sending.
    return static_cast<int>(DosChecked(recv(socket, buffer, static_cast<size_t>(count), 0)));
}

int NetShutdown(int socket, int how) {
    // Any value other than kNetShutReceive stops sending.
    return DosChecked(shutdown(socket, how == kNetShutReceive ? SHUT_RD : SHUT_WR));
}

int NetGetSockOpt(int socket, int level, int option, void* value, NetAddressLength* length) {
    int hostOption = HostNumber(kOptions, option);
    // The level is compared in the kit's numbering and replaced by SOL_SOCKET below. The room must
    // hold an int, the type of every option in the table; a larger buffer is accepted, and the
    // length comes back as the size of an int.
    if (level != kNetSocketLevel || hostOption == -1 || !length || *length < sizeof(int))
        return Failed(KOB_ENOPROTOOPT);
    int hostValue = 0;
    socklen_t hostLength = sizeof hostValue;
    if (DosChecked(getsockopt(socket, SOL_SOCKET, hostOption, &hostValue, &hostLength)) == -1) return -1;
    // This option's value is itself a host error number, so it needs translating as errno does.
    // Zero means that no error is pending and stays as it is. Reading the option clears the error
    // on the host, so a second read does not repeat it.
    if (option == kNetPendingError && hostValue != 0) hostValue = DosErrorFromHost(hostValue);
    std::memcpy(value, &hostValue, sizeof hostValue);
    *length = sizeof hostValue;
    return 0;
}

int NetSetSockOpt(int socket, int level, int option, const void* value, NetAddressLength length) {
    int hostOption = HostNumber(kOptions, option);
    if (level != kNetSocketLevel || hostOption == -1 || length < sizeof(int)) return Failed(KOB_ENOPROTOOPT);
    // The host is told the size of an int whatever larger length the caller gave, so bytes beyond
    // the first int are ignored.
    return DosChecked(setsockopt(socket, SOL_SOCKET, hostOption, value, sizeof(int)));
}

int NetGetPeerName(int socket, NetAddress* address, NetAddressLength* length) {
    return WithAddress(address, length,
                       [&](sockaddr* host, socklen_t* hostLength) { return getpeername(socket, host, hostLength); });
}

int NetGetSockName(int socket, NetAddress* address, NetAddressLength* length) {
    return WithAddress(address, length,
                       [&](sockaddr* host, socklen_t* hostLength) { return getsockname(socket, host, hostLength); });
}

int NetGetAddrInfo(const char* host, const char* service, const NetAddressInfo* hints, NetAddressInfo** list) {
    addrinfo hostHints = {};
    if (hints) {
        // Only the passive flag is carried over; other bits in the hints are dropped.
        hostHints.ai_flags = hints->flags & kNetPassive ? AI_PASSIVE : 0;
        hostHints.ai_family = HostNumber(kFamilies, hints->family);
        // This returns before the host is asked, and the caller's list is not touched.
        if (hostHints.ai_family == -1) return kNetResolverFamily;
        // A type other than kNetStream becomes 0, which lets the host answer with any socket type.
        hostHints.ai_socktype = hints->socketType == kNetStream ? SOCK_STREAM : 0;
        hostHints.ai_protocol = hints->protocol;
    }
    addrinfo* found = nullptr;
    if (int code = getaddrinfo(host, service, hints ? &hostHints : nullptr, &found)) return ResolverCode(code);

    // The tail points at the place where the next entry belongs: first the caller's list, then the
    // next field of the entry just added. Appending this way keeps the resolver's order of
    // preference without a special case for the first entry.
    NetAddressInfo** tail = list;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        // FromHost can translate just these two families. If every entry is skipped, the result is
        // still 0, with a null list.
        if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
        *tail = CopyAddressInfo(*entry);
        tail = &(*tail)->next;
    }
    *tail = nullptr;
    // The host's list can go now, since the copies hold their own addresses and names.
    freeaddrinfo(found);
    return 0;
}

void NetFreeAddrInfo(NetAddressInfo* list) {
    while (NetAddressInfo* entry = list) {
        // The next pointer must be read before its entry is deleted. A null list ends the loop at
        // once.
        list = entry->next;
        std::free(entry->canonicalName);
        delete entry->address;
        delete entry;
    }
}

int NetGetNameInfo(const NetAddress* address, NetAddressLength length, char* host, NetAddressLength hostSize,
                   char* service, NetAddressLength serviceSize, int flags) {
    sockaddr_storage hostAddress;
    socklen_t hostLength = ToHost(address, length, hostAddress);
    // Whatever ToHost found wrong, a null address or a short one included, is answered with this
    // one code.
    if (!hostLength) return kNetResolverFamily;
    int hostFlags = (flags & kNetNumericHost ? NI_NUMERICHOST : 0) | (flags & kNetNumericService ? NI_NUMERICSERV : 0);
    // A size of 0 goes with a null buffer and tells the host that this half of the answer is not
    // wanted.
    return ResolverCode(getnameinfo(reinterpret_cast<sockaddr*>(&hostAddress), hostLength, host, host ? hostSize : 0,
                                    service, service ? serviceSize : 0, hostFlags));
}

// Takes the kit's codes, not the host's. The text is a constant that the caller must not free, and
// a code outside the table, 0 included, gets the general one.
const char* NetGaiStrError(int code) {
    for (auto [known, text] : kResolverTexts) {
        if (known == code) return text;
    }
    return "unknown failure in name resolution";
}

const NetHostEntry* NetGetHostByName(const char* name) {
    static NetHostEntry entry;
    const hostent* found = gethostbyname(name);
    if (!found) return nullptr;
    // The name still points into the host's own storage, which a later lookup may overwrite, so a
    // caller that needs it longer must copy it.
    entry.name = found->h_name;
    return &entry;
}

const NetServiceEntry* NetGetServByName(const char* name, const char* protocol) {
    static NetServiceEntry entry;
    const servent* found = getservbyname(name, protocol);
    if (!found) return nullptr;
    entry = {found->s_name, found->s_port};
    return &entry;
}

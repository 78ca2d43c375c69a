// The network kit of a program built without a network. Every call fails at once, in the same way each time, so that
// the socket code above it reports an orderly error: the resolver finds nothing, and no socket can be made or used.
// Nothing here keeps state, and nothing blocks.
#include "dos/runtime/dosNetwork.h"

namespace {

int Refuse(int error) {
    Kob_SetErrno(error);
    return -1;
}

// Not the resolver's system-error code, so that its text is asked for and says why.
int RefuseLookup() {
    Kob_SetErrno(KOB_EACCES);
    return kNetResolverFailed;
}

}  // namespace

int NetSocket(int, int, int) { return Refuse(KOB_EBADF); }
int NetBind(int, const NetAddress*, NetAddressLength) { return Refuse(KOB_EBADF); }
int NetListen(int, int) { return Refuse(KOB_EBADF); }
int NetAccept(int, NetAddress*, NetAddressLength*) { return Refuse(KOB_EBADF); }
int NetConnect(int, const NetAddress*, NetAddressLength) { return Refuse(KOB_ECONNREFUSED); }
int NetSend(int, const void*, int, int) { return Refuse(KOB_ECONNREFUSED); }
int NetRecv(int, void*, int, int) { return Refuse(KOB_ECONNREFUSED); }
int NetShutdown(int, int) { return Refuse(KOB_ENOTCONN); }
int NetGetSockOpt(int, int, int, void*, NetAddressLength*) { return Refuse(KOB_EBADF); }
int NetSetSockOpt(int, int, int, const void*, NetAddressLength) { return Refuse(KOB_EBADF); }
int NetGetPeerName(int, NetAddress*, NetAddressLength*) { return Refuse(KOB_EBADF); }
int NetGetSockName(int, NetAddress*, NetAddressLength*) { return Refuse(KOB_ENOBUFS); }

int NetGetAddrInfo(const char*, const char*, const NetAddressInfo*, NetAddressInfo**) { return RefuseLookup(); }
void NetFreeAddrInfo(NetAddressInfo*) {}
int NetGetNameInfo(const NetAddress*, NetAddressLength, char*, NetAddressLength, char*, NetAddressLength, int) {
    return RefuseLookup();
}
const char* NetGaiStrError(int) { return "no network support"; }

const NetHostEntry* NetGetHostByName(const char*) { return nullptr; }
const NetServiceEntry* NetGetServByName(const char*, const char*) { return nullptr; }

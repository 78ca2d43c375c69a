// DOS's descriptors are the host's.
#include "dos/runtime/dosDescriptors.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include "dos/runtime/dosErrors.h"
#include "dos/runtime/dosNames.h"
#include "dos/runtime/dosStatus.h"

// Carries DOS's calls on open files over to the host, using the same descriptor numbers. Flags are
// translated on the way in, and failures pass through DosChecked on the way out, which turns the
// host's errno into DOS's. Offsets are passed as they are, which relies on the equal sizes
// asserted here.
static_assert(sizeof(off_t) == sizeof(int64_t), "build with _FILE_OFFSET_BITS=64");

namespace {

int HostOpenFlags(int flags) {
    constexpr struct {
        int dos;
        int host;
    } kFlags[] = {
        {KOB_O_WRONLY, O_WRONLY}, {KOB_O_RDWR, O_RDWR},   {KOB_O_CREAT, O_CREAT},   {KOB_O_EXCL, O_EXCL},
        {KOB_O_NOCTTY, O_NOCTTY}, {KOB_O_TRUNC, O_TRUNC}, {KOB_O_APPEND, O_APPEND}, {KOB_O_NONBLOCK, O_NONBLOCK},
    };
    // Reading only is what is left when neither writing flag is present; a flag outside the table
    // is dropped.
    int hostFlags = O_RDONLY;
    for (auto [dos, host] : kFlags) {
        if (flags & dos) hostFlags |= host;
    }
    return hostFlags;
}

}  // namespace

int DosOpen(const char* name, int flags, int permissions) {
    const char* hostName = HostName(name);
    // With KOB_O_EXCL the file has to be new, so there is no read-only file to protect.
    bool writesExisting = (flags & (KOB_O_ACCMODE | KOB_O_TRUNC)) && !(flags & KOB_O_EXCL);
    if (writesExisting && RefusesWriting(hostName)) return -1;
    return DosChecked(open(hostName, HostOpenFlags(flags), static_cast<mode_t>(permissions)));
}

int DosClose(int fd) { return DosChecked(close(fd)); }
bool DosIsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

void DosAllowAllDescriptors() {
    rlimit limit;
    // Raises the soft limit to the hard one, which needs no privilege. A failure leaves the old
    // limit in force.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}
bool DosIsTerminal(int fd) { return isatty(fd); }

int DosRead(int fd, void* buffer, int count) {
    return static_cast<int>(DosChecked(read(fd, buffer, static_cast<size_t>(count))));
}

int DosWrite(int fd, const void* bytes, int count) {
    return static_cast<int>(DosChecked(write(fd, bytes, static_cast<size_t>(count))));
}

int64_t DosSeek(int fd, int64_t offset, int origin) { return DosChecked(lseek(fd, offset, origin)); }
int DosTruncate(int fd, int64_t length) { return DosChecked(ftruncate(fd, length)); }

int DosFstat(int fd, Kob_StatBuf* status) {
    struct stat host;
    return TakeHostStatus(fstat(fd, &host), host, status);
}

int DosDup2(int fd, int target) { return DosChecked(dup2(fd, target)); }

int DosSetBlocking(int fd, bool blocking) {
    // The present flags are read first so that only O_NONBLOCK changes.
    int flags = DosChecked(fcntl(fd, F_GETFL));
    if (flags == -1) return -1;
    return DosChecked(fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK));
}

int DosSetCloseOnExec(int fd, bool closeOnExec) { return DosChecked(fcntl(fd, F_SETFD, closeOnExec ? FD_CLOEXEC : 0)); }

// On success the stream owns the descriptor, and fclose closes it too.
void* DosOpenStream(int fd, bool forWriting) { return fdopen(fd, forWriting ? "w" : "r"); }

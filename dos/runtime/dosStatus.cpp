// File types and write protection, which DOS sees differently from the host.
#include "dos/runtime/dosStatus.h"

#include <unistd.h>

#include "dos/runtime/dosErrors.h"

namespace {

// Translates file types between host and DOS with one table read in both directions, and carries
// the host's status fields over to the DOS form. It also decides when write protection must be
// enforced here.
constexpr struct {
    mode_t host;
    uint32_t dos;
} kFileTypes[] = {
    {S_IFREG, KOB_S_IFREG}, {S_IFDIR, KOB_S_IFDIR}, {S_IFLNK, KOB_S_IFLNK},
    {S_IFCHR, KOB_S_IFCHR}, {S_IFBLK, KOB_S_IFBLK}, {S_IFIFO, KOB_S_IFIFO},
};

// For the host's sockets: none of the types that DOS knows.
constexpr uint32_t kOtherFileType = 0xC000;

uint32_t DosFileType(mode_t mode) {
    for (auto [host, dos] : kFileTypes) {
        if ((mode & S_IFMT) == host) return dos;
    }
    return kOtherFileType;
}

}  // namespace

int TakeHostStatus(int result, const struct stat& host, Kob_StatBuf* status) {
    // A failed call has not filled in the host's status, so the result is checked before any field
    // is read.
    if (DosChecked(result) != 0) return -1;
    *status = {
        .device = static_cast<Kob_WideInt>(host.st_dev),
        .inode = static_cast<Kob_WideInt>(host.st_ino),
        .deviceType = static_cast<Kob_WideInt>(host.st_rdev),
        .mode = DosFileType(host.st_mode) | (host.st_mode & kPermissionBits),
        .linkCount = static_cast<uint32_t>(host.st_nlink),
        .userId = host.st_uid,
        .groupId = host.st_gid,
        .size = host.st_size,
        .accessTime = host.st_atime,
        .modificationTime = host.st_mtime,
        .changeTime = host.st_ctime,
    };
    return 0;
}

mode_t HostFileType(uint32_t mode) {
    for (auto [host, dos] : kFileTypes) {
        if ((mode & KOB_S_IFMT) == dos) return host;
    }
    // The inverse of kOtherFileType: a socket's type survives the way to DOS and back.
    return S_IFSOCK;
}

bool RefusesWriting(const char* hostName) {
    struct stat host;
    // Other users are left to the host's own check, and a missing file is not refused. For root,
    // mode 0444 has no bit of 0222 and is refused, while 0464 passes, since one write bit for
    // anyone is enough.
    if (geteuid() != 0 || stat(hostName, &host) != 0 || !S_ISREG(host.st_mode) || (host.st_mode & kWriteBits))
        return false;
    Kob_SetErrno(KOB_EACCES);
    return true;
}

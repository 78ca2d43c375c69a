// The attribute word. Read-only is the write permission; the other bits are kept in an extended attribute, or in this
// process where the host's filesystem has none.
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>

#include "dos/runtime/dosErrors.h"
#include "dos/runtime/dosFiles.h"
#include "dos/runtime/dosNames.h"
#include "dos/runtime/dosStatus.h"

namespace {

// Reads and changes a file's DOS attribute word, which is split between two places.
// DosGetAttributes joins the stored bits with a read-only bit derived from the mode;
// DosSetAttributes takes the word apart again. Both go through ReadStoredBits, which looks in the
// extended attribute first and then in the list that WriteStoredBits fills.
constexpr char kAttributeName[] = "user.dos.attributes";
constexpr int kStoredBits = kDosArchive | kDosHidden | kDosSystem;

// Device and inode identify the file, so another name for it finds the same bits.
struct RememberedBits {
    dev_t device;
    ino_t inode;
    uint8_t bits;
};
std::vector<RememberedBits> remembered;

// The pointer is good only until the next push_back, which may move the entries.
RememberedBits* FindRemembered(const struct stat& file) {
    auto found = std::find_if(remembered.begin(), remembered.end(), [&](const RememberedBits& entry) {
        return entry.device == file.st_dev && entry.inode == file.st_ino;
    });
    return found == remembered.end() ? nullptr : &*found;
}

int ReadStoredBits(const char* hostName, const struct stat& file) {
    uint8_t bits;
    if (getxattr(hostName, kAttributeName, &bits, sizeof bits) == sizeof bits) return bits & kStoredBits;
    if (const RememberedBits* entry = FindRemembered(file)) return entry->bits;
    // With nothing stored, a directory has no bits and anything else has the archive bit. Such a
    // file without write permission reads as 0x20 | 0x01 = 0x21.
    return S_ISDIR(file.st_mode) ? 0 : kDosArchive;
}

int WriteStoredBits(const char* hostName, const struct stat& file, uint8_t bits) {
    if (setxattr(hostName, kAttributeName, &bits, sizeof bits, 0) == 0) return 0;
    // Only a filesystem without such attributes leads to the list; any other failure is reported.
    if (errno != ENOTSUP) return DosChecked(-1);
    if (RememberedBits* entry = FindRemembered(file)) {
        entry->bits = bits;
    } else {
        remembered.push_back({file.st_dev, file.st_ino, bits});
    }
    return 0;
}

int ChangeMode(const char* hostName, mode_t from, mode_t to) {
    return from == to ? 0 : DosChecked(chmod(hostName, to));
}

}  // namespace

int DosGetAttributes(const char* name) {
    const char* hostName = HostName(name);
    struct stat file;
    if (DosChecked(stat(hostName, &file)) != 0) return -1;
    return ReadStoredBits(hostName, file) | (file.st_mode & kWriteBits ? 0 : kDosReadOnly);
}

int DosSetAttributes(const char* name, int attributes) {
    if (IsNullDevice(name)) return 0;
    const char* hostName = HostName(name);
    struct stat file;
    if (DosChecked(stat(hostName, &file)) != 0) return -1;

    mode_t mode = file.st_mode & kPermissionBits;
    // Setting hidden and read-only (0x03) on a file of mode 0444 goes to 0644, stores 0x02, then
    // returns to 0444.
    mode_t writable = mode & kWriteBits ? mode : mode | S_IWUSR;
    mode_t wanted = attributes & kDosReadOnly ? mode & ~kWriteBits : writable;
    uint8_t bits = attributes & kStoredBits;
    if (bits == ReadStoredBits(hostName, file)) return ChangeMode(hostName, mode, wanted);

    // Only a writable file takes an extended attribute.
    if (ChangeMode(hostName, mode, writable) != 0) return -1;
    int result = WriteStoredBits(hostName, file, bits);
    // If the bits could not be stored, the original mode is put back.
    return ChangeMode(hostName, writable, result == 0 ? wanted : mode) == 0 ? result : -1;
}

// A file's status for scripts, and for callers that do not want to know the layout of the record.
#include "fs/kobFileStatus.h"

#include "values/kobDictObj.h"

namespace {

constexpr uint32_t kBlockSize = 1024;

}  // namespace

const char* FileTypeName(const Kob_StatBuf& status) {
    switch (FileType(status)) {
        case KOB_S_IFREG: return "file";
        case KOB_S_IFDIR: return "directory";
        case KOB_S_IFCHR: return "characterSpecial";
        case KOB_S_IFBLK: return "blockSpecial";
        case KOB_S_IFIFO: return "fifo";
        case KOB_S_IFLNK: return "link";
        default: return "unknown";
    }
}

Kob_Obj* StatToDict(const Kob_StatBuf& status) {
    return NewDict({
        {"dev", NewInt(status.device)},
        {"ino", NewInt(status.inode)},
        {"nlink", NewInt(status.linkCount)},
        {"uid", NewInt(status.userId)},
        {"gid", NewInt(status.groupId)},
        {"size", NewInt(status.size)},
        {"atime", NewInt(status.accessTime)},
        {"mtime", NewInt(status.modificationTime)},
        {"ctime", NewInt(status.changeTime)},
        {"mode", NewInt(static_cast<uint16_t>(status.mode))},
        {"type", NewString(FileTypeName(status))},
    });
}

Kob_StatBuf* Kob_AllocStatBuf() { return static_cast<Kob_StatBuf*>(Kob_Alloc(sizeof(Kob_StatBuf))); }

Kob_WideInt Kob_GetFSDeviceFromStat(const Kob_StatBuf* status) { return status->device; }
Kob_WideInt Kob_GetFSInodeFromStat(const Kob_StatBuf* status) { return status->inode; }
Kob_WideInt Kob_GetDeviceTypeFromStat(const Kob_StatBuf* status) { return status->deviceType; }
uint32_t Kob_GetModeFromStat(const Kob_StatBuf* status) { return status->mode; }
uint32_t Kob_GetLinkCountFromStat(const Kob_StatBuf* status) { return status->linkCount; }
uint32_t Kob_GetUserIdFromStat(const Kob_StatBuf* status) { return status->userId; }
uint32_t Kob_GetGroupIdFromStat(const Kob_StatBuf* status) { return status->groupId; }
Kob_WideInt Kob_GetAccessTimeFromStat(const Kob_StatBuf* status) { return status->accessTime; }
Kob_WideInt Kob_GetModificationTimeFromStat(const Kob_StatBuf* status) { return status->modificationTime; }
Kob_WideInt Kob_GetChangeTimeFromStat(const Kob_StatBuf* status) { return status->changeTime; }
Kob_WideInt Kob_GetSizeFromStat(const Kob_StatBuf* status) { return status->size; }
uint32_t Kob_GetBlockSizeFromStat(const Kob_StatBuf*) { return kBlockSize; }

Kob_WideUInt Kob_GetBlocksFromStat(const Kob_StatBuf* status) {
    return (static_cast<Kob_WideUInt>(status->size) + kBlockSize - 1) / kBlockSize;
}

// Within this folder: the host's file status in DOS's terms.
#pragma once

#include <sys/stat.h>

#include "kob.h"

inline constexpr mode_t kPermissionBits = 07777;
inline constexpr mode_t kWriteBits = 0222;

// Finishes a call of the stat family that returned `result`.
int TakeHostStatus(int result, const struct stat& host, Kob_StatBuf* status);

// The host's type bits for those of a DOS mode.
mode_t HostFileType(uint32_t mode);

// True, with errno set, for a read-only file that the host would let its superuser write to all the same.
bool RefusesWriting(const char* hostName);

// Open files. Each call returns -1 and sets errno when it fails; there is no text mode.
#pragma once

#include "kob.h"

enum { kDosStdin, kDosStdout, kDosStderr };
inline bool IsStandardDescriptor(int fd) { return fd >= kDosStdin && fd <= kDosStderr; }

// The flags are KOB_O_RDONLY and its like.
int DosOpen(const char* name, int flags, int permissions = 0666);
int DosClose(int fd);
bool DosIsOpen(int fd);
// DOS sets no limit of its own on open files: lets the process have as many as the host allows.
void DosAllowAllDescriptors();
bool DosIsTerminal(int fd);

// One attempt each: KOB_EINTR and short counts are the caller's to deal with.
int DosRead(int fd, void* buffer, int count);
int DosWrite(int fd, const void* bytes, int count);

// The origin is 0 for the start, 1 for the present position and 2 for the end.
int64_t DosSeek(int fd, int64_t offset, int origin);
int DosTruncate(int fd, int64_t length);
int DosFstat(int fd, Kob_StatBuf* status);

int DosDup2(int fd, int target);
int DosSetBlocking(int fd, bool blocking);
int DosSetCloseOnExec(int fd, bool closeOnExec = true);

// A FILE* on the descriptor, or null.
void* DosOpenStream(int fd, bool forWriting);

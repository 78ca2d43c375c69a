// Files by name. A call that fails returns -1, or nothing, and sets errno.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kob.h"

int DosStat(const char* name, Kob_StatBuf* status);
int DosLstat(const char* name, Kob_StatBuf* status);
// The mode is made of KOB_F_OK and its like. Nobody may write to a read-only file: DOS has no superuser.
int DosAccess(const char* name, int mode);
int DosChmod(const char* name, uint32_t permissions);
int DosUtime(const char* name, const Kob_FileTimes& times);

int DosUnlink(const char* name);
int DosRename(const char* source, const char* target);
int DosLink(const char* target, const char* name);
int DosSymlink(const char* target, const char* name);
std::optional<std::string> DosReadLink(const char* name);
// Makes a device or a FIFO like the one described.
int DosMakeNode(const char* name, const Kob_StatBuf& model);

int DosMkdir(const char* name, uint32_t permissions);
int DosRmdir(const char* name);
int DosChdir(const char* name);
std::optional<std::string> DosGetCwd();
// The names of all entries, "." and ".." among them.
std::optional<std::vector<std::string>> DosListDirectory(const char* name);
uint32_t DosUmask();

// The absolute name without links. The root comes back as "c:", and the bare drive as it is, ready for "/rest".
std::optional<std::string> DosRealPath(const char* name);

// Both replace the "XXXXXX" at the end of the name. The first returns a descriptor.
int DosMakeTemporaryFile(std::string& name);
int DosMakeTemporaryDirectory(std::string& name);

// The attribute word of a file.
enum DosAttribute { kDosReadOnly = 0x01, kDosHidden = 0x02, kDosSystem = 0x04, kDosArchive = 0x20 };
int DosGetAttributes(const char* name);
int DosSetAttributes(const char* name, int attributes);

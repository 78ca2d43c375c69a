// SQLite's default file system, with DOS names. SQLite makes every name that it opens from the full name of the
// database, so that turning the name into the host's in that one place reaches journals and write-ahead logs too.
#include "dos/runtime/dosSqlite.h"

#include <sqlite3.h>

#include <string>

#include "dos/runtime/dosNames.h"

namespace {

sqlite3_vfs* hostFiles;
sqlite3_vfs dosFiles;

int FullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    std::string slashed = DosWithSlashes(name);
    const char* hostName = HostName(slashed.c_str());
    if (!*hostName) return SQLITE_CANTOPEN;  // a drive that does not exist
    return hostFiles->xFullPathname(hostFiles, hostName, size, out);
}

}  // namespace

void DosRegisterSqliteFiles() {
    if (hostFiles || !(hostFiles = sqlite3_vfs_find(nullptr))) return;
    dosFiles = *hostFiles;
    dosFiles.pNext = nullptr;
    dosFiles.zName = "dos";
    dosFiles.xFullPathname = FullPathname;
    sqlite3_vfs_register(&dosFiles, 1);
}

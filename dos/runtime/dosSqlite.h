// SQLite's files under DOS names.
#pragma once

// Makes the default file system of SQLite one that takes DOS names (c:/x, c:\x, nul) and otherwise is the host's.
void DosRegisterSqliteFiles();

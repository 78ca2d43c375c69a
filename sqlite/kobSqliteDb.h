// One open database, as its command and its callbacks share it.
//
// The package sees the runtime through kob.h alone. A database lives until its command is deleted and nothing that is
// running on it (an evaluation, a callback) still holds it: the command's deletion only marks it closed, and closes
// its blob channels, so that a callback may close its own database.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kob.h"

// One reference to a value, or none.
class Held {
public:
    Held() = default;
    explicit Held(Kob_Obj* value) : value_(value) {
        if (value_) Kob_IncrRefCount(value_);
    }
    Held(const Held& other) : Held(other.value_) {}
    Held(Held&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
    ~Held() {
        if (value_) Kob_DecrRefCount(value_);
    }
    Held& operator=(Held other) noexcept {
        std::swap(value_, other.value_);
        return *this;
    }

    Kob_Obj* get() const { return value_; }
    operator Kob_Obj*() const { return value_; }

private:
    Kob_Obj* value_ = nullptr;
};

// A prepared statement and the text that it was prepared from. When the text ran on past the statement, the statement
// ended at a semicolon, and any text that begins with the same bytes starts with the same statement.
struct CachedStatement {
    sqlite3_stmt* stmt;
    std::string text;
    bool endedBeforeText;
};

struct Blob;

struct Database {
    Kob_Interp* interp;
    sqlite3* handle;
    Kob_Command command = nullptr;
    bool closed = false;
    std::vector<CachedStatement> cache;  // the most recently used first
    std::vector<Blob*> blobs;
    Held nullValue;
    Held busyScript;
};

// Text between the two forms. Kob writes U+0000 as C0 80; SQLite wants plain UTF-8 with real NULs.
std::string_view SqlText(Kob_Obj* value, std::string& storage);
// A file name as SQLite reads it, up to a NUL: a name that holds one would open another file, and is refused.
bool FileNameText(Kob_Interp* interp, Kob_Obj* value, std::string& name);
Kob_Obj* NewTextValue(const char* text, size_t length);

// Leaves SQLite's message as the error; returns KOB_ERROR.
int FailWithMessage(Kob_Interp* interp, sqlite3* handle);
// The same for a call that returned the status, which some calls do without leaving it on the handle.
int FailWithStatus(Kob_Interp* interp, sqlite3* handle, int status);
int FailWithText(Kob_Interp* interp, std::string_view text);

// A value as SQLite takes it: integers, doubles and byte arrays without text keep their kind; the rest is text.
struct SqlValue {
    int kind;  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_BLOB or SQLITE_TEXT
    Kob_WideInt integer = 0;
    double real = 0;
    std::string_view bytes;
    std::string storage;
};
void ReadSqlValue(Kob_Obj* value, bool forceBlob, SqlValue& out);

// A new value for a column of the current row, or for an argument of a function.
Kob_Obj* ColumnValue(Database* db, sqlite3_stmt* stmt, int column);
Kob_Obj* ArgumentValue(Database* db, sqlite3_value* argument);

// The script, a command prefix, called with more words; KOB_ERROR when it is not a list.
int CallScript(Kob_Interp* interp, Kob_Obj* script, const std::vector<Held>& words);

// The methods that run scripts for rows and transactions. They may return with the work left to callbacks.
int EvalMethod(Database* db, Kob_Size objc, Kob_Obj* const objv[]);
int OneColumnMethod(Database* db, Kob_Size objc, Kob_Obj* const objv[]);
int ExistsMethod(Database* db, Kob_Size objc, Kob_Obj* const objv[]);
int TransactionMethod(Database* db, Kob_Size objc, Kob_Obj* const objv[]);

// The blob channels, which the database closes when it is closed first.
int IncrblobMethod(Database* db, Kob_Size objc, Kob_Obj* const objv[]);
void CloseBlobs(Database* db);

void FinalizeCache(Database* db);

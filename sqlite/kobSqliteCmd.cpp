// The sqlite3 command, which opens a database and makes a command of it, and the methods of that command.
#include <cstring>

#include "sqlite/kobSqlite.h"
#include "sqlite/kobSqliteDb.h"

namespace {

// Opens SQLite databases as script commands and carries out the methods called on them. OpenCmd
// creates a Database and binds it to a new command; NRDatabaseCmd looks the method up in kMethods
// and calls it with that Database. Functions, collations and busy handlers go the other way, with
// SQLite calling back into scripts. Since a script may close the database it runs under, such
// calls bracket themselves with Kob_Preserve and Kob_Release; deletion marks the database closed
// at once and frees it when the last hold is gone.
constexpr char kPackageVersion[] = "3.46.1";

using MethodProc = int(Database* db, Kob_Size objc, Kob_Obj* const objv[]);

int WrongArgs(Database* db, Kob_Obj* const objv[], const char* message) {
    Kob_WrongArgs(db->interp, 2, objv, message);
    return KOB_ERROR;
}

int Succeed(Database* db, Kob_Obj* result) {
    Kob_SetObjResult(db->interp, result);
    return KOB_OK;
}

int Number(Database* db, Kob_Size objc, Kob_Obj* const objv[], sqlite3_int64 number) {
    return objc == 2 ? Succeed(db, Kob_NewWideIntObj(number)) : WrongArgs(db, objv, nullptr);
}

// A script that SQLite calls back: a function or a collation.
struct Callback {
    Database* db;
    Held script;
};

void FreeCallback(void* data) { delete static_cast<Callback*>(data); }

void SetFunctionResult(sqlite3_context* context, Kob_Obj* result) {
    SqlValue value;
    ReadSqlValue(result, false, value);
    auto size = static_cast<sqlite3_uint64>(value.bytes.size());
    switch (value.kind) {
        case SQLITE_INTEGER: return sqlite3_result_int64(context, value.integer);
        case SQLITE_FLOAT: return sqlite3_result_double(context, value.real);
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which may belong to locals that end with
        // this call.
        case SQLITE_BLOB: return sqlite3_result_blob64(context, value.bytes.data(), size, SQLITE_TRANSIENT);
        default: return sqlite3_result_text64(context, value.bytes.data(), size, SQLITE_TRANSIENT, SQLITE_UTF8);
    }
}

void CallFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    auto* callback = static_cast<Callback*>(sqlite3_user_data(context));
    Database* db = callback->db;
    if (db->closed) return sqlite3_result_error(context, "database is closed", -1);
    Kob_Preserve(db);
    std::vector<Held> words;
    words.reserve(argc);
    for (int index = 0; index < argc; index++) words.emplace_back(ArgumentValue(db, argv[index]));
    // A reference of its own keeps the script alive even if the callback is freed while it runs.
    Held script = callback->script;
    int code = CallScript(db->interp, script, words);
    Kob_Obj* result = Kob_GetObjResult(db->interp);
    // KOB_RETURN counts as success, so a script may finish with a return; other codes become an
    // SQL error with the result as its message.
    if (code == KOB_OK || code == KOB_RETURN) {
        SetFunctionResult(context, result);
    } else {
        std::string storage;
        std::string_view message = SqlText(result, storage);
        sqlite3_result_error(context, message.data(), static_cast<int>(message.size()));
    }
    Kob_Release(db);
}

// Gives SQLite the script's integer as the order: -1 sorts the first text before the second. A
// closed database or a failed script yields 0, so the texts compare as equal, because a collation
// has no way to report an error.
int Compare(void* data, int firstLength, const void* first, int secondLength, const void* second) {
    auto* callback = static_cast<Callback*>(data);
    Database* db = callback->db;
    if (db->closed) return 0;
    Kob_Preserve(db);
    Held script = callback->script;
    std::vector<Held> words;
    words.emplace_back(NewTextValue(static_cast<const char*>(first), firstLength));
    words.emplace_back(NewTextValue(static_cast<const char*>(second), secondLength));
    int order = 0;
    if (CallScript(db->interp, script, words) == KOB_OK) {
        Kob_GetIntFromObj(nullptr, Kob_GetObjResult(db->interp), &order);
    }
    Kob_Release(db);
    return order;
}

// A true result asks SQLite to try again.
int CallBusyScript(void* data, int attempts) {
    auto* db = static_cast<Database*>(data);
    if (db->closed) return 0;
    Kob_Preserve(db);
    // The script may itself call busy or timeout, which replace db->busyScript, so a reference is
    // held here.
    Held script = db->busyScript;
    // Stays 0 if the script fails, and SQLite then gives up on the lock. The script sees 0
    // attempts on the first call for a lock, then 1, and so on.
    int again = 0;
    if (CallScript(db->interp, script, {Held(Kob_NewWideIntObj(attempts))}) == KOB_OK) {
        Kob_GetBooleanFromObj(nullptr, Kob_GetObjResult(db->interp), &again);
    }
    Kob_Release(db);
    return again;
}

// function name script
int FunctionMethod(Database* db, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 4) return WrongArgs(db, objv, "name script");
    std::string storage;
    std::string name(SqlText(objv[2], storage));
    auto* callback = new Callback{db, Held(objv[3])};
    // The -1 accepts any number of arguments. SQLite frees the callback itself if the registration
    // fails, so freeing it here would do so twice.
    int status = sqlite3_create_function_v2(db->handle, name.c_str(), -1, SQLITE_UTF8, callback, CallFunction, nullptr,
                                            nullptr, FreeCallback);
    return status == SQLITE_OK ? KOB_OK : FailWithStatus(db->interp, db->handle, status);
}

// collate name script
int CollateMethod(Database* db, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 4) return WrongArgs(db, objv, "name script");
    std::string storage;
    std::string name(SqlText(objv[2], storage));
    auto* callback = new Callback{db, Held(objv[3])};
    int status = sqlite3_create_collation_v2(db->handle, name.c_str(), SQLITE_UTF8, callback, Compare, FreeCallback);
    if (status == SQLITE_OK) return KOB_OK;
    // Unlike sqlite3_create_function_v2, a failed collation registration leaves the callback with
    // the caller.
    FreeCallback(callback);
    return FailWithStatus(db->interp, db->handle, status);
}

// busy ?script?: an empty script takes the handler away.
int BusyMethod(Database* db, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc > 3) return WrongArgs(db, objv, "?script?");
    if (objc == 2) return Succeed(db, db->busyScript ? db->busyScript.get() : Kob_NewObj());
    bool none = Kob_GetString(objv[2])[0] == '\0';
    db->busyScript = none ? Held() : Held(objv[2]);
    sqlite3_busy_handler(db->handle, none ? nullptr : CallBusyScript, db);
    return KOB_OK;
}

// timeout ms: waits that long for a lock, in place of a busy script.
int TimeoutMethod(Database* db, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 3) return WrongArgs(db, objv, "ms");
    int milliseconds;
    if (Kob_GetIntFromObj(db->interp, objv[2], &milliseconds) != KOB_OK) return KOB_ERROR;
    // A connection has one busy handler, and the timeout below takes its place; dropping the
    // script keeps busy from reporting one that is no longer called. A bad number returns before
    // this and changes nothing.
    db->busyScript = Held();
    sqlite3_busy_timeout(db->handle, milliseconds);
    return KOB_OK;
}

int NullValueMethod(Database* db, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc > 3) return WrongArgs(db, objv, "?text?");
    if (objc == 3) db->nullValue = Held(objv[2]);
    return Succeed(db, db->nullValue);
}

int ChangesMethod(Database* db, Kob_Size objc, Kob_Obj* const objv[]) {
    return Number(db, objc, objv, sqlite3_changes64(db->handle));
}

int TotalChangesMethod(Database* db, Kob_Size objc, Kob_Obj* const objv[]) {
    return Number(db, objc, objv, sqlite3_total_changes64(db->handle));
}

int LastInsertRowidMethod(Database* db, Kob_Size objc, Kob_Obj* const objv[]) {
    return Number(db, objc, objv, sqlite3_last_insert_rowid(db->handle));
}

int ErrorCodeMethod(Database* db, Kob_Size objc, Kob_Obj* const objv[]) {
    return Number(db, objc, objv, sqlite3_errcode(db->handle));
}

int VersionMethod(Database* db, Kob_Size objc, Kob_Obj* const objv[]) {
    return objc == 2 ? Succeed(db, Kob_NewStringObj(sqlite3_libversion(), -1)) : WrongArgs(db, objv, nullptr);
}

int CompleteMethod(Database* db, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 3) return WrongArgs(db, objv, "sql");
    std::string storage, sql(SqlText(objv[2], storage));
    // Looks for a closing semicolon outside strings and comments, not for valid syntax: "select
    // 1;" gives 1 and "select 1" gives 0.
    return Succeed(db, Kob_NewWideIntObj(sqlite3_complete(sql.c_str())));
}

int CloseMethod(Database* db, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return WrongArgs(db, objv, nullptr);
    // Deleting the command runs DeleteDatabase, but NRDatabaseCmd still holds db, so it is freed
    // after this method returns.
    Kob_DeleteCommandFromToken(db->interp, db->command);
    return KOB_OK;
}

// Copies one database into another, whole: backup writes this one to a file, restore reads it back.
int CopyDatabase(Database* db, Kob_Size objc, Kob_Obj* const objv[], bool toFile) {
    if (objc != 3 && objc != 4) return WrongArgs(db, objv, "?database? filename");
    std::string storage, ours = objc == 4 ? std::string(SqlText(objv[2], storage)) : "main";
    std::string fileName;
    if (!FileNameText(db->interp, objv[objc - 1], fileName)) return KOB_ERROR;
    sqlite3* file = nullptr;
    int flags = toFile ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    const char* what = toFile ? "backup failed: " : "restore failed: ";
    if (sqlite3_open_v2(fileName.c_str(), &file, flags, nullptr) != SQLITE_OK) {
        // A failed open usually still yields a handle that carries the message, so the text is
        // copied before the handle is closed.
        std::string message = std::string("cannot open \"") + fileName + "\": " + sqlite3_errmsg(file);
        sqlite3_close(file);
        return FailWithText(db->interp, message);
    }
    // The backup calls record their errors on the destination connection, so that is where the
    // message is read.
    sqlite3* target = toFile ? file : db->handle;
    sqlite3_backup* backup = toFile ? sqlite3_backup_init(file, "main", db->handle, ours.c_str())
                                    : sqlite3_backup_init(db->handle, ours.c_str(), file, "main");
    int status = SQLITE_ERROR;
    if (backup) {
        // A step of -1 copies all remaining pages. A busy database is tried four times with three
        // sleeps of 100 ms between, about 300 ms, before the copy fails.
        for (int waits = 0; (status = sqlite3_backup_step(backup, -1)) == SQLITE_BUSY && waits < 3; waits++) {
            sqlite3_sleep(100);
        }
        // Must come before sqlite3_close, which refuses while a backup is unfinished.
        sqlite3_backup_finish(backup);
    }
    int code = status == SQLITE_DONE ? KOB_OK : FailWithText(db->interp, std::string(what) + sqlite3_errmsg(target));
    sqlite3_close(file);
    return code;
}

int BackupMethod(Database* db, Kob_Size objc, Kob_Obj* const objv[]) { return CopyDatabase(db, objc, objv, true); }
int RestoreMethod(Database* db, Kob_Size objc, Kob_Obj* const objv[]) { return CopyDatabase(db, objc, objv, false); }

struct Method {
    // Kob_LookupIndex steps through the table by sizeof(Method) and reads the name at the start of
    // each entry, so name stays the first member.
    const char* name;
    MethodProc* proc;
    bool holdsDatabase;  // it keeps the database alive itself, for as long as its scripts run
};

constexpr Method kMethods[] = {
    {"backup", BackupMethod, false},
    {"busy", BusyMethod, false},
    {"changes", ChangesMethod, false},
    {"close", CloseMethod, false},
    {"collate", CollateMethod, false},
    {"complete", CompleteMethod, false},
    {"errorcode", ErrorCodeMethod, false},
    {"eval", EvalMethod, true},
    {"exists", ExistsMethod, true},
    {"function", FunctionMethod, false},
    {"incrblob", IncrblobMethod, false},
    {"last_insert_rowid", LastInsertRowidMethod, false},
    {"nullvalue", NullValueMethod, false},
    {"onecolumn", OneColumnMethod, true},
    {"restore", RestoreMethod, false},
    {"timeout", TimeoutMethod, false},
    {"total_changes", TotalChangesMethod, false},
    {"transaction", TransactionMethod, true},
    {"version", VersionMethod, false},
    {nullptr, nullptr, false},
};

int NRDatabaseCmd(void* clientData, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    auto* db = static_cast<Database*>(clientData);
    if (objc < 2) {
        Kob_WrongArgs(interp, 1, objv, "option ?arg ...?");
        return KOB_ERROR;
    }
    int index;
    if (Kob_LookupIndex(interp, objv[1], kMethods, sizeof(Method), "option", 0, &index) != KOB_OK) return KOB_ERROR;
    const Method& method = kMethods[index];
    // These methods take their own hold, so that it can outlast this call; the release below would
    // come too early for their scripts.
    if (method.holdsDatabase) return method.proc(db, objc, objv);
    Kob_Preserve(db);
    int code = method.proc(db, objc, objv);
    Kob_Release(db);
    return code;
}

int DatabaseCmd(void* clientData, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    return Kob_NRCallObjProc(interp, NRDatabaseCmd, clientData, objc, objv);
}

// Runs through Kob_EventuallyFree once no hold is left. Cached statements are finalised before the
// connection closes, and sqlite3_close_v2 puts off the close if something is still open on it.
void FreeDatabase(void* block) {
    auto* db = static_cast<Database*>(block);
    FinalizeCache(db);
    sqlite3_close_v2(db->handle);
    delete db;
}

// Called when the command is deleted. The closed mark comes first, so callbacks from then on
// refuse to run scripts; the blobs are dealt with while the connection still exists, and freeing
// waits for outstanding holds.
void DeleteDatabase(void* clientData) {
    auto* db = static_cast<Database*>(clientData);
    db->closed = true;
    CloseBlobs(db);
    Kob_EventuallyFree(db, FreeDatabase);
}

struct OpenOption {
    const char* name;
    int flag;
};

constexpr OpenOption kOpenOptions[] = {
    {"-create", SQLITE_OPEN_CREATE}, {"-readonly", SQLITE_OPEN_READONLY}, {"-uri", SQLITE_OPEN_URI}, {nullptr, 0}};

// The flags that the options after the name and the file ask for.
int ReadOpenFlags(Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[], int* flags) {
    *flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    // objc is even, since OpenCmd takes an odd word out as the file, so objv[at + 1] exists.
    for (Kob_Size at = 0; at < objc; at += 2) {
        int index, enabled;
        if (Kob_LookupIndex(interp, objv[at], kOpenOptions, sizeof(OpenOption), "option", 0, &index) != KOB_OK ||
            Kob_GetBooleanFromObj(interp, objv[at + 1], &enabled) != KOB_OK) {
            return KOB_ERROR;
        }
        int flag = kOpenOptions[index].flag;
        *flags = enabled ? *flags | flag : *flags & ~flag;
    }
    // Read-only wins whatever the order: "-readonly 1 -create 1" leaves SQLITE_OPEN_READONLY
    // without the other two, which SQLite does not accept together with it.
    if (*flags & SQLITE_OPEN_READONLY) *flags &= ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    return KOB_OK;
}

// sqlite3 name ?file? ?-readonly bool? ?-create bool? ?-uri bool?, or sqlite3 -version
int OpenCmd(void*, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc == 2 && std::strcmp(Kob_GetString(objv[1]), "-version") == 0) {
        Kob_SetObjResult(interp, Kob_NewStringObj(sqlite3_libversion(), -1));
        return KOB_OK;
    }
    if (objc < 2) {
        Kob_WrongArgs(interp, 1, objv, "name ?file? ?-readonly bool? ?-create bool? ?-uri bool?");
        return KOB_ERROR;
    }
    // Options come in pairs, so an odd count means a file: "sqlite3 db a.db -readonly 1" has 5
    // words, and the options are the 2 from objv[3] on. With 4 words the options start at objv[2].
    bool hasFile = objc % 2 == 1;
    int flags;
    if (ReadOpenFlags(interp, objc - 2 - hasFile, objv + 2 + hasFile, &flags) != KOB_OK) return KOB_ERROR;

    std::string fileName = ":memory:";
    if (hasFile && !FileNameText(interp, objv[2], fileName)) return KOB_ERROR;
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(fileName.c_str(), &handle, flags, nullptr) != SQLITE_OK) {
        int code = handle ? FailWithMessage(interp, handle) : FailWithText(interp, "out of memory");
        sqlite3_close(handle);
        return code;
    }
    auto* db = new Database{.interp = interp, .handle = handle};
    db->nullValue = Held(Kob_NewObj());
    // The new command owns db from here, and DeleteDatabase is called when it goes, whether by
    // close or with the interpreter.
    db->command = Kob_NRCreateCommand(interp, Kob_GetString(objv[1]), DatabaseCmd, NRDatabaseCmd, db, DeleteDatabase);
    if (!db->command) FreeDatabase(db);
    return KOB_OK;
}

}  // namespace

int Sqlite3_Init(Kob_Interp* interp) {
    for (const char* name : {"sqlite3", "sqlite"}) Kob_CreateObjCommand(interp, name, OpenCmd, nullptr, nullptr);
    return Kob_PkgProvideEx(interp, "sqlite3", kPackageVersion, nullptr);
}

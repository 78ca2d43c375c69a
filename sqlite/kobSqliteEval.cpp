// eval, onecolumn, exists and transaction: statements run one after another, with a script for each row or around
// them all.
//
// A script runs as a callback of the evaluation that started it, never beneath it on the machine stack, so that it may
// yield from a coroutine. Between rows the work lives in a Run, which the callbacks carry.
#include <cstring>

#include "sqlite/kobSqliteDb.h"

namespace {

// Bounds the idle statements of a database: when a seventeenth goes back, the least recently used
// one, at the end, is finalised. Statements that a run holds are out of the cache and do not
// count.
constexpr size_t kCacheSize = 16;

enum class Mode { AllValues, EachRow, FirstValue, AnyRow };

// Allocated by Start and deleted by Finish, through which a run ends whatever its outcome. The
// view text points into sql, so a Run has to stay where it was allocated: a copy would look into
// the other object's buffer.
struct Run {
    Database* db;  // preserved until the run ends
    Mode mode;
    std::string sql;
    std::string_view text;  // what is left of it
    Held arrayName;         // empty: each column in a variable of its name
    Held script;
    Held values;  // the result in mode AllValues
    Held first;   // and in mode FirstValue
    bool found = false;
    CachedStatement statement{nullptr, "", false};
    std::vector<Held> columnNames;
};

// Takes a statement for the start of the text from the cache, or prepares one. Leaves no statement when only blanks
// and comments remain.
int Prepare(Run* run) {
    Database* db = run->db;
    for (auto each = db->cache.begin(); each != db->cache.end(); ++each) {
        // A cached "SELECT 1;" that ended before its text fits "SELECT 1; SELECT 2" and leaves "
        // SELECT 2". A statement that took its text to the very end needs an exact match, since
        // "SELECT 1" is also how "SELECT 10" begins.
        bool fits = each->endedBeforeText ? run->text.starts_with(each->text) : run->text == each->text;
        if (!fits) continue;
        // The entry leaves the cache while the run holds it, so a row script that evaluates the
        // same SQL cannot step or reset this statement.
        run->statement = std::move(*each);
        db->cache.erase(each);
        run->text.remove_prefix(run->statement.text.size());
        return KOB_OK;
    }
    const char* tail = nullptr;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db->handle, run->text.data(), static_cast<int>(run->text.size()), &stmt, &tail) !=
        SQLITE_OK) {
        return FailWithMessage(db->interp, db->handle);
    }
    // For "SELECT 1; SELECT 2" the tail is 9 bytes in, out of 18, so the key is "SELECT 1;" and
    // endedBeforeText is true.
    size_t used = tail ? static_cast<size_t>(tail - run->text.data()) : run->text.size();
    run->statement = {stmt, std::string(run->text.substr(0, used)), used < run->text.size()};
    run->text.remove_prefix(used);
    return KOB_OK;
}

int BindOne(sqlite3_stmt* stmt, int index, Kob_Obj* value, bool forceBlob) {
    SqlValue sqlValue;
    ReadSqlValue(value, forceBlob, sqlValue);
    auto size = static_cast<sqlite3_uint64>(sqlValue.bytes.size());
    switch (sqlValue.kind) {
        case SQLITE_INTEGER: return sqlite3_bind_int64(stmt, index, sqlValue.integer);
        case SQLITE_FLOAT: return sqlite3_bind_double(stmt, index, sqlValue.real);
        case SQLITE_BLOB:
            // A null data pointer would bind NULL instead of an empty blob, so the empty case does
            // not depend on what data() returns.
            if (size == 0) return sqlite3_bind_zeroblob(stmt, index, 0);
            // SQLITE_TRANSIENT makes SQLite take its own copy. The bytes may lie in sqlValue,
            // which ends with this function, while the statement is stepped later.
            return sqlite3_bind_blob64(stmt, index, sqlValue.bytes.data(), size, SQLITE_TRANSIENT);
        default: return sqlite3_bind_text64(stmt, index, sqlValue.bytes.data(), size, SQLITE_TRANSIENT, SQLITE_UTF8);
    }
}

// $name, :name and @name take the values of the caller's variables; an unset one is NULL.
int BindVariables(Database* db, sqlite3_stmt* stmt) {
    int count = sqlite3_bind_parameter_count(stmt);
    for (int index = 1; index <= count; index++) {
        const char* name = sqlite3_bind_parameter_name(stmt, index);
        // A plain ? has no name and ?1 starts with a question mark: both stay unbound, which
        // SQLite reads as NULL.
        if (!name || !std::strchr("$:@", name[0])) continue;
        Held varName(NewTextValue(name + 1, std::strlen(name + 1)));
        Kob_Obj* value = Kob_GetVarByObjs(db->interp, varName, nullptr, 0);
        if (value && BindOne(stmt, index, value, name[0] == '@') != SQLITE_OK) {
            return FailWithMessage(db->interp, db->handle);
        }
    }
    return KOB_OK;
}

// Back into the cache when it may be used again, else finalised.
void PutStatementBack(Run* run, bool reusable) {
    // Taking the statement out of the run first makes a second call harmless. FailRun counts on
    // that: it finalises here, and Finish then comes through again.
    CachedStatement statement = std::exchange(run->statement, {nullptr, "", false});
    if (!statement.stmt) return;
    Database* db = run->db;
    // Nothing goes back to the cache of a closed database; a run that was still busy at the close
    // gives up its statement here.
    if (!reusable || db->closed) {
        sqlite3_finalize(statement.stmt);
        return;
    }
    sqlite3_reset(statement.stmt);
    // A reset keeps the bindings. Without this, a variable that is unset at the next use would get
    // the value of the last one instead of NULL.
    sqlite3_clear_bindings(statement.stmt);
    db->cache.insert(db->cache.begin(), std::move(statement));
    if (db->cache.size() > kCacheSize) {
        sqlite3_finalize(db->cache.back().stmt);
        db->cache.pop_back();
    }
}

// Frees the run, so a caller may only pass on the returned code. With KOB_ERROR the interpreter's
// result is left as it is: the message must be there already.
int Finish(Run* run, int code) {
    PutStatementBack(run, true);
    // Scripts of functions and collations leave results of their own while a statement runs: the result is set last.
    Kob_Interp* interp = run->db->interp;
    if (code == KOB_OK) {
        switch (run->mode) {
            case Mode::AllValues: Kob_SetObjResult(interp, run->values); break;
            // No row, or a row without columns, gives an empty value rather than an error.
            case Mode::FirstValue: Kob_SetObjResult(interp, run->first ? run->first.get() : Kob_NewObj()); break;
            case Mode::AnyRow: Kob_SetObjResult(interp, Kob_NewWideIntObj(run->found)); break;
            case Mode::EachRow: Kob_ResetResult(interp); break;
        }
    }
    // Balances the Kob_Preserve in Start. The database may go away here, so this follows its last
    // use.
    Kob_Release(run->db);
    delete run;
    return code;
}

// Set the error message before calling this: it writes none, and finalising the statement may
// change what the handle reports.
int FailRun(Run* run) {
    PutStatementBack(run, false);
    return Finish(run, KOB_ERROR);
}

void ReadColumnNames(Run* run) {
    sqlite3_stmt* stmt = run->statement.stmt;
    run->columnNames.clear();
    for (int column = 0; column < sqlite3_column_count(stmt); column++) {
        const char* name = sqlite3_column_name(stmt, column);
        run->columnNames.emplace_back(NewTextValue(name, std::strlen(name)));
    }
}

int SetRowVariables(Run* run) {
    Kob_Interp* interp = run->db->interp;
    // An empty array name means plain variables, named after the columns.
    Kob_Obj* array = Kob_GetString(run->arrayName)[0] ? run->arrayName.get() : nullptr;
    if (array) {
        Held star(Kob_NewStringObj("*", 1));
        Kob_Obj* names = Kob_NewListObj(0, nullptr);
        for (const Held& name : run->columnNames) Kob_ListObjAppendElement(nullptr, names, name);
        // When two columns share a name, the list under * holds it twice, while the variable ends
        // up with the value of the later column.
        if (!Kob_SetVarByObjs(interp, array, star, names, KOB_LEAVE_ERR_MSG)) return KOB_ERROR;
    }
    for (size_t column = 0; column < run->columnNames.size(); column++) {
        Kob_Obj* value = ColumnValue(run->db, run->statement.stmt, static_cast<int>(column));
        Kob_Obj* name1 = array ? array : run->columnNames[column].get();
        Kob_Obj* name2 = array ? run->columnNames[column].get() : nullptr;
        if (!Kob_SetVarByObjs(interp, name1, name2, value, KOB_LEAVE_ERR_MSG)) return KOB_ERROR;
    }
    return KOB_OK;
}

// Continue and AfterRow take turns: Continue leaves AfterRow behind as a callback and returns, and
// AfterRow enters Continue again with the statement still on its row.
int Continue(Run* run);

int AfterRow(void* data[], Kob_Interp* interp, int code) {
    auto* run = static_cast<Run*>(data[0]);
    // The script may have closed the database, and then there is no further step. Break and
    // continue were meant for this loop, so they become KOB_OK and do not reach a loop around the
    // eval; an error or a return passes through.
    if (run->db->closed) return Finish(run, code == KOB_BREAK || code == KOB_CONTINUE ? KOB_OK : code);
    switch (code) {
        case KOB_OK:
        case KOB_CONTINUE: return Continue(run);
        case KOB_BREAK: return Finish(run, KOB_OK);
        case KOB_ERROR:
            Kob_AppendObjToErrorInfo(interp, Kob_ObjPrintf("\n    (\"eval\" body line %d)", Kob_GetErrorLine(interp)));
            return FailRun(run);
        // A return or a code of the script's own goes to the caller unchanged. The statement did
        // not fail, so it is kept for reuse.
        default: return Finish(run, code);
    }
}

// What a row means to the run: true when the run is over.
bool TakeRow(Run* run) {
    sqlite3_stmt* stmt = run->statement.stmt;
    switch (run->mode) {
        case Mode::AllValues:
            for (int column = 0; column < sqlite3_column_count(stmt); column++) {
                Kob_ListObjAppendElement(nullptr, run->values, ColumnValue(run->db, stmt, column));
            }
            return false;
        case Mode::FirstValue:
            if (sqlite3_column_count(stmt)) run->first = Held(ColumnValue(run->db, stmt, 0));
            // The first row settles the answer, so the rest of the text is not run: with "SELECT
            // 1; DELETE FROM t" the DELETE never starts.
            return true;
        case Mode::AnyRow: run->found = true; return true;
        case Mode::EachRow: return false;
    }
    return true;
}

// Steps through the statements until a row needs the script, or all is done.
int Continue(Run* run) {
    Database* db = run->db;
    for (;;) {
        if (!run->statement.stmt) {
            if (run->text.empty()) return Finish(run, KOB_OK);
            if (Prepare(run) != KOB_OK) return Finish(run, KOB_ERROR);
            // Blanks and comments gave no statement but were taken off the text, so the next pass
            // finds the end.
            if (!run->statement.stmt) continue;
            if (BindVariables(db, run->statement.stmt) != KOB_OK) return FailRun(run);
            ReadColumnNames(run);
        }
        int status = sqlite3_step(run->statement.stmt);
        // A function called by the step may have closed the database. Its status no longer matters
        // then, and the run ends with what it has gathered so far.
        if (db->closed) return Finish(run, KOB_OK);
        if (status == SQLITE_DONE) {
            // This also empties run->statement, which sends the next pass on to the following
            // statement.
            PutStatementBack(run, true);
            continue;
        }
        if (status != SQLITE_ROW) {
            FailWithMessage(db->interp, db->handle);
            return FailRun(run);
        }
        if (TakeRow(run)) return Finish(run, KOB_OK);
        if (run->mode != Mode::EachRow) continue;
        if (SetRowVariables(run) != KOB_OK) return FailRun(run);
        // The callback is added before the script, so that it runs when the script is done. From
        // here the callback owns the run, and this function must return without touching it again.
        Kob_NRAddCallback(db->interp, AfterRow, run, nullptr, nullptr, nullptr);
        return Kob_NREvalObj(db->interp, run->script, 0);
    }
}

int Start(Database* db, Mode mode, Kob_Obj* sql, Kob_Obj* arrayName, Kob_Obj* script) {
    // SQLite reads no further than a NUL: the statements after one would be dropped without a word.
    std::string scratch;
    std::string_view text = SqlText(sql, scratch);
    if (text.find('\0') != text.npos) return FailWithText(db->interp, "SQL text cannot hold a NUL character");

    Kob_Preserve(db);
    // The text may lie in scratch or in the caller's value; the run needs its own copy, since row
    // scripts go on after Start has returned.
    auto* run = new Run{.db = db, .mode = mode, .sql = std::string(text)};
    run->text = run->sql;
    run->arrayName = Held(arrayName);
    run->script = Held(script);
    if (mode == Mode::AllValues) run->values = Held(Kob_NewListObj(0, nullptr));
    return Continue(run);
}

// The statements of a transaction, and what ends it: a savepoint inside another transaction.
struct TransactionSql {
    const char* begin;
    const char* commit;
    const char* rollback;
};

// ROLLBACK TO undoes the changes but leaves the savepoint open, so a RELEASE has to follow. Nested
// transactions can share the name because SQLite takes the most recent match, which is the
// innermost.
constexpr TransactionSql kSavepoint = {"SAVEPOINT kob_transaction", "RELEASE kob_transaction",
                                       "ROLLBACK TO kob_transaction; RELEASE kob_transaction"};

struct TransactionKind {
    const char* name;
    const char* begin;
};

// The first entry is the default when the caller names no type, so deferred must stay in front.
constexpr TransactionKind kTransactionKinds[] = {{"deferred", "BEGIN DEFERRED"},
                                                 {"exclusive", "BEGIN EXCLUSIVE"},
                                                 {"immediate", "BEGIN IMMEDIATE"},
                                                 {nullptr, nullptr}};

int EndTransaction(void* data[], Kob_Interp* interp, int code) {
    auto* db = static_cast<Database*>(data[0]);
    // The second slot is a flag: any non-null pointer marks a savepoint.
    bool isSavepoint = data[1] != nullptr;
    // Autocommit being on again means that a plain transaction has already ended, for example by a
    // COMMIT in the script, and a second one would fail. A closed database is left alone as well.
    if (!db->closed && !(sqlite3_get_autocommit(db->handle) && !isSavepoint)) {
        const TransactionSql& sql = isSavepoint ? kSavepoint : TransactionSql{nullptr, "COMMIT", "ROLLBACK"};
        if (code == KOB_ERROR) {
            sqlite3_exec(db->handle, sql.rollback, nullptr, nullptr, nullptr);
        } else if (sqlite3_exec(db->handle, sql.commit, nullptr, nullptr, nullptr) != SQLITE_OK) {
            // The message is taken before the rollback, which would replace it on the handle. The
            // rollback is needed because a failed COMMIT can leave the transaction open.
            code = FailWithMessage(interp, db->handle);
            sqlite3_exec(db->handle, sql.rollback, nullptr, nullptr, nullptr);
        }
    }
    Kob_Release(db);
    return code;
}

}  // namespace

// eval sql ?arrayName? ?script?
int EvalMethod(Database* db, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 3 || objc > 5) {
        Kob_WrongArgs(db->interp, 2, objv, "sql ?arrayName? ?script?");
        return KOB_ERROR;
    }
    if (objc == 3) return Start(db, Mode::AllValues, objv[2], nullptr, nullptr);
    Held noArray(Kob_NewObj());
    // With four words the script is objv[3]; with five, objv[3] is the array and objv[4] the
    // script.
    return Start(db, Mode::EachRow, objv[2], objc == 5 ? objv[3] : noArray.get(), objv[objc - 1]);
}

int OneColumnMethod(Database* db, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 3) {
        Kob_WrongArgs(db->interp, 2, objv, "sql");
        return KOB_ERROR;
    }
    return Start(db, Mode::FirstValue, objv[2], nullptr, nullptr);
}

int ExistsMethod(Database* db, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 3) {
        Kob_WrongArgs(db->interp, 2, objv, "sql");
        return KOB_ERROR;
    }
    return Start(db, Mode::AnyRow, objv[2], nullptr, nullptr);
}

// transaction ?deferred|immediate|exclusive? script
int TransactionMethod(Database* db, Kob_Size objc, Kob_Obj* const objv[]) {
    Kob_Interp* interp = db->interp;
    if (objc != 3 && objc != 4) {
        Kob_WrongArgs(interp, 2, objv, "?deferred|immediate|exclusive? script");
        return KOB_ERROR;
    }
    int kind = 0;
    // The type is checked even inside another transaction, where the savepoint then makes no use
    // of it.
    if (objc == 4 && Kob_LookupIndex(interp, objv[2], kTransactionKinds, sizeof(TransactionKind), "transaction type", 0,
                                     &kind) != KOB_OK) {
        return KOB_ERROR;
    }
    // Autocommit is off while a transaction is open, whoever began it, and SQLite refuses a BEGIN
    // inside one.
    bool isSavepoint = !sqlite3_get_autocommit(db->handle);
    const char* begin = isSavepoint ? kSavepoint.begin : kTransactionKinds[kind].begin;
    if (sqlite3_exec(db->handle, begin, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return FailWithMessage(interp, db->handle);
    }
    // Reached only once the transaction has begun: EndTransaction releases this hold, and it must
    // not end a transaction that never started.
    Kob_Preserve(db);
    Kob_NRAddCallback(interp, EndTransaction, db, isSavepoint ? db : nullptr, nullptr, nullptr);
    return Kob_NREvalObj(interp, objv[objc - 1], 0);
}

void FinalizeCache(Database* db) {
    // A statement that a run holds is not in this list; PutStatementBack finalises it when the
    // database is marked closed.
    for (CachedStatement& statement : db->cache) sqlite3_finalize(statement.stmt);
    db->cache.clear();
}

// Values between the two systems: text, numbers, byte arrays and NULL, in both directions.
#include "sqlite/kobSqliteDb.h"

namespace {

constexpr unsigned char kSurrogateLead = 0xED;

// A surrogate written as three bytes (ED A0..BF xx), as text from UTF-16 may hold it.
int SurrogateAt(std::string_view text, size_t at) {
    // Returns 0 for anything else, including a position too near the end, so callers may ask about
    // at + 3 without checking the length.
    if (at + 2 >= text.size() || static_cast<unsigned char>(text[at]) != kSurrogateLead) return 0;
    auto second = static_cast<unsigned char>(text[at + 1]), third = static_cast<unsigned char>(text[at + 2]);
    // The lead byte alone proves nothing: ED 80..9F begins the ordinary characters U+D000 to
    // U+D7FF.
    if ((second & 0xE0) != 0xA0 || (third & 0xC0) != 0x80) return 0;
    return 0xD000 | (second & 0x3F) << 6 | (third & 0x3F);
}

void AppendFourByteChar(std::string& out, int high, int low) {
    // ED A0 BD ED B8 80 gives the halves D83D and DE00, so code is 10000 + F400 + 200 = 1F600 (all
    // in hex), written as F0 9F 98 80.
    int code = 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
}

// The types of numbers and byte arrays are not registered by name: a value made for the purpose shows them.
const Kob_ObjType* TypeOf(Kob_Obj* sample) {
    Kob_IncrRefCount(sample);
    // The type is read while the sample is held, because dropping the only reference frees it.
    const Kob_ObjType* type = sample->typePtr;
    Kob_DecrRefCount(sample);
    return type;
}

// One function for the values of columns and of arguments, which SQLite reads through different calls.
template <class Source>
Kob_Obj* NewValue(Database* db, const Source& source) {
    switch (source.type()) {
        case SQLITE_INTEGER: return Kob_NewWideIntObj(source.integer());
        case SQLITE_FLOAT: return Kob_NewDoubleObj(source.real());
        // The database's one null value is shared here, not a new object, so callers must not
        // modify what they get.
        case SQLITE_NULL: return db->nullValue;
        case SQLITE_BLOB: {
            // A statement of its own, because the arguments of a call have no fixed order and
            // SQLite wants the pointer fetched before the size.
            const void* bytes = source.blob();
            return Kob_NewByteArrayObj(static_cast<const unsigned char*>(bytes), source.size());
        }
        default: {
            auto text = reinterpret_cast<const char*>(source.text());
            return NewTextValue(text, source.size());
        }
    }
}

// Column and Argument offer NewValue the same calls, so a row and a function argument convert
// alike.
struct Column {
    sqlite3_stmt* stmt;
    int column;
    int type() const { return sqlite3_column_type(stmt, column); }
    sqlite3_int64 integer() const { return sqlite3_column_int64(stmt, column); }
    double real() const { return sqlite3_column_double(stmt, column); }
    const void* blob() const { return sqlite3_column_blob(stmt, column); }
    const unsigned char* text() const { return sqlite3_column_text(stmt, column); }
    int size() const { return sqlite3_column_bytes(stmt, column); }  // after blob() or text()
};

struct Argument {
    sqlite3_value* value;
    int type() const { return sqlite3_value_type(value); }
    sqlite3_int64 integer() const { return sqlite3_value_int64(value); }
    double real() const { return sqlite3_value_double(value); }
    const void* blob() const { return sqlite3_value_blob(value); }
    const unsigned char* text() const { return sqlite3_value_text(value); }
    int size() const { return sqlite3_value_bytes(value); }
};

}  // namespace

std::string_view SqlText(Kob_Obj* value, std::string& storage) {
    Kob_Size length;
    const char* bytes = Kob_GetStringFromObj(value, &length);
    std::string_view text(bytes, length);
    // Without these two bytes there is nothing to convert, and the view is of the value's own
    // string. Otherwise it is of storage, so both value and storage must outlive the result.
    if (text.find('\xC0') == text.npos && text.find(static_cast<char>(kSurrogateLead)) == text.npos) return text;

    storage.clear();
    storage.reserve(text.size());
    for (size_t at = 0; at < text.size(); at++) {
        if (text[at] == '\xC0' && at + 1 < text.size() && text[at + 1] == '\x80') {
            storage += '\0';
            at++;
        } else if (int high = SurrogateAt(text, at), low = SurrogateAt(text, at + 3);
                   high >= 0xD800 && high < 0xDC00 && low >= 0xDC00) {
            AppendFourByteChar(storage, high, low);
            // A pair takes six bytes, five here and one by the loop. A surrogate without its
            // partner falls to the branch below and is copied unchanged.
            at += 5;
        } else {
            storage += text[at];
        }
    }
    return storage;
}

Kob_Obj* NewTextValue(const char* text, size_t length) {
    std::string_view view(text, length);
    if (view.find('\0') == view.npos) return Kob_NewStringObj(text, static_cast<Kob_Size>(length));
    std::string converted;
    converted.reserve(length + 8);
    // The two bytes need an explicit length of 2 or a view of them; the text "a", NUL, "b" becomes
    // 61 C0 80 62.
    for (char byte : view) converted.append(byte ? std::string_view(&byte, 1) : std::string_view("\xC0\x80", 2));
    return Kob_NewStringObj(converted.data(), static_cast<Kob_Size>(converted.size()));
}

bool FileNameText(Kob_Interp* interp, Kob_Obj* value, std::string& name) {
    std::string storage;
    // The assignment copies the text, since storage ends with this function. On refusal name is
    // still set, so callers have to look at the returned value.
    name = SqlText(value, storage);
    if (name.find('\0') == name.npos) return true;
    FailWithText(interp, "a file name cannot hold a NUL character");
    return false;
}

int FailWithText(Kob_Interp* interp, std::string_view text) {
    Kob_SetObjResult(interp, NewTextValue(text.data(), text.size()));
    return KOB_ERROR;
}

int FailWithMessage(Kob_Interp* interp, sqlite3* handle) { return FailWithText(interp, sqlite3_errmsg(handle)); }

int FailWithStatus(Kob_Interp* interp, sqlite3* handle, int status) {
    // The handle's message belongs to this failure only if the handle carries the same status;
    // otherwise the general text for the status is used.
    return sqlite3_errcode(handle) == status ? FailWithMessage(interp, handle)
                                             : FailWithText(interp, sqlite3_errstr(status));
}

void ReadSqlValue(Kob_Obj* value, bool forceBlob, SqlValue& out) {
    // Looked up once, at the first call, and compared by pointer afterwards.
    static const Kob_ObjType* const byteArrayType = TypeOf(Kob_NewByteArrayObj(nullptr, 0));
    static const Kob_ObjType* const intType = TypeOf(Kob_NewWideIntObj(0));
    static const Kob_ObjType* const doubleType = TypeOf(Kob_NewDoubleObj(0));

    // A byte array that also has a text form counts as text, unless the caller forces a blob, as
    // an @name parameter does.
    if (forceBlob || (value->typePtr == byteArrayType && !value->bytes)) {
        Kob_Size length;
        unsigned char* bytes = Kob_GetBytesFromObj(nullptr, value, &length);
        out.kind = SQLITE_BLOB;
        // A forced value that cannot be read as bytes gives its UTF-8 text as the blob. The view
        // may point into out.storage, so out should not be copied or moved while bytes is in use.
        out.bytes = bytes ? std::string_view(reinterpret_cast<char*>(bytes), length) : SqlText(value, out.storage);
        return;
    }
    // Unlike for byte arrays, a text form beside the number makes no difference. If the conversion
    // fails, the value goes on to be bound as text.
    if (value->typePtr == intType && Kob_GetWideIntFromObj(nullptr, value, &out.integer) == KOB_OK) {
        out.kind = SQLITE_INTEGER;
        return;
    }
    if (value->typePtr == doubleType && Kob_GetDoubleFromObj(nullptr, value, &out.real) == KOB_OK) {
        out.kind = SQLITE_FLOAT;
        return;
    }
    out.kind = SQLITE_TEXT;
    out.bytes = SqlText(value, out.storage);
}

Kob_Obj* ColumnValue(Database* db, sqlite3_stmt* stmt, int column) { return NewValue(db, Column{stmt, column}); }
Kob_Obj* ArgumentValue(Database* db, sqlite3_value* argument) { return NewValue(db, Argument{argument}); }

int CallScript(Kob_Interp* interp, Kob_Obj* script, const std::vector<Held>& words) {
    // The words are appended to a duplicate, so the stored script does not grow with each call. As
    // list elements they stay single arguments, even with spaces in them.
    Held command(Kob_DuplicateObj(script));
    for (const Held& word : words) {
        if (Kob_ListObjAppendElement(interp, command, word) != KOB_OK) return KOB_ERROR;
    }
    // Runs the script to its end before returning, unlike the row scripts of eval, so the caller
    // has the result at once.
    return Kob_EvalObjEx(interp, command, 0);
}

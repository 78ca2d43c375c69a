// incrblob: a channel on one value of a table, read and written in place. A blob cannot grow, so that writing stops
// at its end; seeking may go anywhere within it.
//
// The database knows its open blobs. When it is closed first, each loses its handle and fails from then on.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "sqlite/kobSqliteDb.h"

struct Blob {
    Database* db;  // null once the database is gone
    sqlite3_blob* handle;
    sqlite3_int64 offset = 0;
    Kob_Channel channel = nullptr;
    int watched = 0;                // the events that handlers wait for
    Kob_TimerToken readyTimer = 0;  // reports them while any are watched
};

namespace {

void Forget(Blob* blob) {
    if (!blob->db) return;
    auto& blobs = blob->db->blobs;
    blobs.erase(std::remove(blobs.begin(), blobs.end(), blob), blobs.end());
    sqlite3_blob_close(blob->handle);
    blob->db = nullptr;
    blob->handle = nullptr;
}

int BlobClose(void* instanceData, Kob_Interp*, int direction) {
    if (direction) return KOB_EINVAL;
    auto* blob = static_cast<Blob*>(instanceData);
    Kob_DeleteTimerHandler(blob->readyTimer);
    Forget(blob);
    delete blob;
    return 0;
}

// How many bytes from the present offset, at most `count`, lie within the blob; -1 once it is gone.
int Available(Blob* blob, int count, int* error) {
    if (!blob->handle) {
        *error = KOB_EBADF;
        return -1;
    }
    sqlite3_int64 left = sqlite3_blob_bytes(blob->handle) - blob->offset;
    return static_cast<int>(std::clamp<sqlite3_int64>(left, 0, count));
}

int BlobInput(void* instanceData, char* buffer, int count, int* error) {
    auto* blob = static_cast<Blob*>(instanceData);
    int length = Available(blob, count, error);
    if (length <= 0) return length;
    if (sqlite3_blob_read(blob->handle, buffer, length, static_cast<int>(blob->offset)) != SQLITE_OK) {
        *error = KOB_EIO;
        return -1;
    }
    blob->offset += length;
    return length;
}

int BlobOutput(void* instanceData, const char* bytes, int count, int* error) {
    auto* blob = static_cast<Blob*>(instanceData);
    int length = Available(blob, count, error);
    if (length < 0 || count == 0) return length;
    if (length == 0) {
        *error = KOB_ENOSPC;
        return -1;
    }
    if (sqlite3_blob_write(blob->handle, bytes, length, static_cast<int>(blob->offset)) != SQLITE_OK) {
        *error = KOB_EIO;
        return -1;
    }
    blob->offset += length;
    return length;
}

Kob_WideInt BlobSeek(void* instanceData, Kob_WideInt offset, int origin, int* error) {
    auto* blob = static_cast<Blob*>(instanceData);
    if (Available(blob, 0, error) < 0) return -1;
    sqlite3_int64 size = sqlite3_blob_bytes(blob->handle);
    sqlite3_int64 base = origin == KOB_SEEK_START ? 0 : origin == KOB_SEEK_CURRENT ? blob->offset : size;
    if (offset < -base || offset > size - base) {
        *error = KOB_EINVAL;
        return -1;
    }
    return blob->offset = base + offset;
}

// A blob is always ready, so the events watched are reported on every pass of the event loop. The timer is set
// again before the handlers run, for a handler that enters the event loop itself or closes the channel.
void ReportReady(void* clientData) {
    auto* blob = static_cast<Blob*>(clientData);
    blob->readyTimer = Kob_CreateTimerHandler(0, ReportReady, blob);
    Kob_NotifyChannel(blob->channel, blob->watched);
}

void BlobWatch(void* instanceData, int mask) {
    auto* blob = static_cast<Blob*>(instanceData);
    blob->watched = mask & (KOB_READABLE | KOB_WRITABLE);
    if (!blob->watched) {
        Kob_DeleteTimerHandler(std::exchange(blob->readyTimer, 0));
    } else if (!blob->readyTimer) {
        blob->readyTimer = Kob_CreateTimerHandler(0, ReportReady, blob);
    }
}

const Kob_ChannelType kBlobChannelType = {
    .typeName = "incrblob",
    .version = KOB_CHANNEL_VERSION_5,
    .inputProc = BlobInput,
    .outputProc = BlobOutput,
    .watchProc = BlobWatch,
    .close2Proc = BlobClose,
    .wideSeekProc = BlobSeek,
};

std::string NextChannelName() {
    static int count = 0;
    return "incrblob_" + std::to_string(++count);
}

}  // namespace

// incrblob ?-readonly? ?db? table column rowid
int IncrblobMethod(Database* db, Kob_Size objc, Kob_Obj* const objv[]) {
    Kob_Interp* interp = db->interp;
    bool readOnly = objc > 2 && std::strcmp(Kob_GetString(objv[2]), "-readonly") == 0;
    Kob_Size words = objc - 2 - readOnly;
    if (words != 3 && words != 4) {
        Kob_WrongArgs(interp, 2, objv, "?-readonly? ?db? table column rowid");
        return KOB_ERROR;
    }
    Kob_Obj* const* operands = objv + 2 + readOnly;
    Kob_WideInt rowid;
    if (Kob_GetWideIntFromObj(interp, operands[words - 1], &rowid) != KOB_OK) return KOB_ERROR;
    std::string storage, schema = words == 4 ? std::string(SqlText(operands[0], storage)) : "main";
    std::string table(SqlText(operands[words - 3], storage)), column(SqlText(operands[words - 2], storage));

    sqlite3_blob* handle = nullptr;
    if (sqlite3_blob_open(db->handle, schema.c_str(), table.c_str(), column.c_str(), rowid, !readOnly, &handle) !=
        SQLITE_OK) {
        sqlite3_blob_close(handle);
        return FailWithMessage(interp, db->handle);
    }
    auto* blob = new Blob{db, handle};
    std::string name = NextChannelName();
    blob->channel =
        Kob_CreateChannel(&kBlobChannelType, name.c_str(), blob, readOnly ? KOB_READABLE : KOB_READABLE | KOB_WRITABLE);
    db->blobs.push_back(blob);
    Kob_RegisterChannel(interp, blob->channel);
    Kob_SetChannelOption(interp, blob->channel, "-translation", "binary");
    Kob_SetObjResult(interp, Kob_NewStringObj(name.c_str(), -1));
    return KOB_OK;
}

// While the interpreter lives its channels are closed with the database; while it is being deleted they lose their
// handles and wait for the channel table to close them.
void CloseBlobs(Database* db) {
    while (!db->blobs.empty()) {
        Blob* blob = db->blobs.back();
        if (Kob_InterpDeleted(db->interp) || !Kob_IsChannelRegistered(db->interp, blob->channel)) {
            Forget(blob);
        } else {
            Kob_UnregisterChannel(db->interp, blob->channel);
            if (!db->blobs.empty() && db->blobs.back() == blob) Forget(blob);  // another interpreter shares it
        }
    }
}

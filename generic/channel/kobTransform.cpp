// The "transform" layer: one callback, told each operation by name, transforms all that passes through a channel.
//
// The callback gets the command prefix, the operation word and the bytes. What it returns goes where the operation
// calls for: down to the channel below, into the layer's buffer of input, or into the limit on reading. The callback
// may close or pop the layer, or delete its interpreter, so every procedure holds the data and the layer and looks
// again after each call.
#include "channel/kobTransform.h"

#include "base/kobDString.h"
#include "base/kobPreserve.h"
#include "channel/kobIOSeek.h"
#include "channel/kobLayerBelow.h"
#include "interp/kobResult.h"
#include "values/kobByteArray.h"
#include "values/kobListObj.h"
#include "values/kobNumberObj.h"
#include "values/kobStringObj.h"

namespace {

enum class Route { None, Down, Input, Limit };
enum class Keep { Outcome, Nothing };  // whether the callback's interpreter keeps its outcome across the call

struct TransformChannelData {
    Channel* self = nullptr;  // the layer, until it is closed
    ChannelRef selfRef;
    bool readIsFlushed = false;  // "flush/read" has been sent
    bool eofPending = false;     // the channel below has reported the end of its input
    bool nonblocking;
    int watchMask = 0;
    int mode;
    Kob_TimerToken timer = 0;
    Kob_Size maxRead = kDefaultChannelBufferSize;  // the most to read from below at once; negative for no limit
    KobHandle* interp;                             // weak: the interpreter may go first
    ObjRef command;
    ChannelBuffer result;  // transformed input that the reader has not taken

    ~TransformChannelData() { KobHandleRelease(interp); }
};

TransformChannelData& DataOf(void* instanceData) { return *static_cast<TransformChannelData*>(instanceData); }

Channel* Below(const TransformChannelData& data) { return data.self ? data.self->downChanPtr.get() : nullptr; }

// Whether the layer is still open on a live channel below.
bool Stands(const TransformChannelData& data) { return data.self && IsLive(data.self) && IsLive(Below(data)); }

// A driver procedure holds these while it runs.
struct Held {
    explicit Held(TransformChannelData& data) : record(&data), layer(data.self) {}

    Preserved<TransformChannelData> record;
    ChannelRef layer;
};

int SendResult(TransformChannelData& data, Kob_Interp* interp, Route route, Kob_Obj* result) {
    if (route == Route::None) return KOB_OK;
    if (route == Route::Limit) {
        if (auto limit = GetInt(nullptr, result)) data.maxRead = *limit;
        return KOB_OK;
    }
    auto bytes = GetBytes(nullptr, result);
    if (!bytes) {
        if (interp) Kob_AppendResult(interp, "chan transform callback received non-bytes", nullptr);
        return KOB_ERROR;
    }
    if (route == Route::Input) return data.result.append(bytes->chars()) ? KOB_OK : KOB_ERROR;
    Channel* below = Below(data);
    bool written = below && Kob_WriteRaw(below, bytes->chars().data(), bytes->size()) >= 0;
    return written ? KOB_OK : KOB_ERROR;
}

// Runs the callback for an operation, and sends what it returns along the route. A failure sends nothing; its message
// stays in the callback's interpreter unless that keeps its outcome, and goes to `interp` when that is another one.
int ExecuteCallback(TransformChannelData& data, Kob_Interp* interp, const char* operation, std::string_view bytes,
                    Route route, Keep keep) {
    Preserved<Interp> own(static_cast<Interp*>(data.interp->ptr));
    if (!own) return Fail(interp, "the interpreter of the transformation has been deleted");
    ObjRef words(KobListObjCopy(nullptr, data.command));
    ListAppend(words, operation);
    ListAppend(words, NewByteArray(bytes));
    ListView command(words);

    std::optional<SavedState> saved;
    if (keep == Keep::Outcome) saved.emplace(own);
    int code = Kob_EvalObjv(own, command.size(), command.data(), KOB_EVAL_GLOBAL);
    ObjRef result(Kob_GetObjResult(own));
    if (saved) saved->restore(own);
    if (code != KOB_OK) {
        if (interp && interp != own && !saved) Kob_SetObjResult(interp, result);
        return KOB_ERROR;
    }
    if (!saved) Kob_ResetResult(own);
    return SendResult(data, interp, route, result);
}

// Callbacks that are all that a procedure does; those of one that goes on look at the layer again.
int Execute(TransformChannelData& data, const char* operation, Route route, std::string_view bytes = {}) {
    return ExecuteCallback(data, nullptr, operation, bytes, route, Keep::Outcome);
}

bool ExecuteAndStand(TransformChannelData& data, const char* operation, Route route, std::string_view bytes = {}) {
    return Execute(data, operation, route, bytes) == KOB_OK && Stands(data);
}

int TransformOutputProc(void* instanceData, const char* bytes, int count, int* error) {
    TransformChannelData& data = DataOf(instanceData);
    if (count == 0) return 0;
    Held held(data);
    int code = ExecuteCallback(data, nullptr, "write", TextView(bytes, count), Route::Down, Keep::Nothing);
    return code == KOB_OK ? count : FailWithError(error, KOB_EINVAL);
}

// Reads from below once, and has the callback transform what came. Returns 0 or an error number, which is EAGAIN
// when the channel below had nothing yet.
int TransformMore(TransformChannelData& data, Kob_Size wanted) {
    std::string raw(wanted, '\0');
    Kob_Size got = Kob_ReadRaw(Below(data), raw.data(), wanted);
    if (!Stands(data)) return KOB_EINVAL;
    if (got < 0) return Kob_GetErrno();
    if (got > 0)
        return ExecuteAndStand(data, "read", Route::Input, std::string_view(raw).substr(0, got)) ? 0 : KOB_EINVAL;
    data.eofPending = data.readIsFlushed = true;
    return ExecuteAndStand(data, "flush/read", Route::Input) ? 0 : KOB_EINVAL;
}

int TransformInputProc(void* instanceData, char* buffer, int count, int* error) {
    TransformChannelData& data = DataOf(instanceData);
    if (count == 0 || !data.self) return 0;
    Held held(data);
    std::span<char> room(buffer, count);
    Kob_Size delivered = 0;
    while (!room.empty()) {
        delivered += DeliverBuffered(data.result, room);
        if (room.empty()) break;
        if (!ExecuteAndStand(data, "query/maxRead", Route::Limit)) return FailWithError(error, KOB_EINVAL);
        Kob_Size wanted = data.maxRead >= 0 && data.maxRead < SizeOf(room) ? data.maxRead : SizeOf(room);
        if (wanted == 0 || data.eofPending) break;
        int failure = TransformMore(data, wanted);
        if (WouldBlock(failure) && delivered > 0) break;
        if (failure) return FailWithError(error, failure);
        if (data.eofPending && data.result.empty()) break;
    }
    if (delivered == 0) data.eofPending = false;
    return delivered;
}

void CancelTimer(TransformChannelData& data) { Kob_DeleteTimerHandler(std::exchange(data.timer, 0)); }

bool HasInputToReport(const TransformChannelData& data) {
    return (data.watchMask & KOB_READABLE) && !data.result.empty();
}

void ReportBuffered(void* clientData) {
    TransformChannelData& data = DataOf(clientData);
    data.timer = 0;
    if (data.self && HasInputToReport(data)) Kob_NotifyChannel(data.self, KOB_READABLE);
}

// The device below does not know of the buffered input, so a timer reports it.
void TransformWatchProc(void* instanceData, int mask) {
    TransformChannelData& data = DataOf(instanceData);
    Held held(data);
    data.watchMask = mask;
    WatchBelow(Below(data), mask);
    if (!data.self || !HasInputToReport(data)) return CancelTimer(data);
    if (!data.timer) data.timer = Kob_CreateTimerHandler(5, ReportBuffered, &data);
}

int TransformNotifyProc(void* instanceData, int mask) {
    CancelTimer(DataOf(instanceData));
    return mask;
}

int TransformBlockModeProc(void* instanceData, int mode) {
    DataOf(instanceData).nonblocking = mode == KOB_MODE_NONBLOCKING;
    return 0;
}

int TransformSetOptionProc(void* instanceData, Kob_Interp* interp, const char* option, const char* value) {
    return SetOptionBelow(Below(DataOf(instanceData)), interp, option, value);
}

int TransformGetOptionProc(void* instanceData, Kob_Interp* interp, const char* option, Kob_DString* ds) {
    return GetOptionBelow(Below(DataOf(instanceData)), interp, option, ds);
}

int TransformGetHandleProc(void* instanceData, int direction, void** handle) {
    Channel* below = Below(DataOf(instanceData));
    return below ? Kob_GetChannelHandle(below, direction, handle) : KOB_ERROR;
}

void DropInput(TransformChannelData& data) {
    data.result = {};
    data.readIsFlushed = data.eofPending = false;
}

// Only a call that moves the position settles what is pending.
Kob_WideInt TransformWideSeekProc(void* instanceData, Kob_WideInt offset, int origin, int* error) {
    TransformChannelData& data = DataOf(instanceData);
    Held held(data);
    if (!OnlyAsksForPosition(offset, origin)) {
        if (data.mode & KOB_WRITABLE) Execute(data, "flush/write", Route::Down);
        if (data.mode & KOB_READABLE) {
            Execute(data, "clear/read", Route::None);
            DropInput(data);
        }
    }
    if (!Stands(data)) return FailWithError(error, KOB_EINVAL);
    return SeekLayer(Below(data), offset, origin, error);
}

void SendClosingCallbacks(TransformChannelData& data, Kob_Interp* interp) {
    if (data.mode & KOB_WRITABLE) ExecuteCallback(data, interp, "flush/write", {}, Route::Down, Keep::Outcome);
    if ((data.mode & KOB_READABLE) && !std::exchange(data.readIsFlushed, true)) {
        ExecuteCallback(data, interp, "flush/read", {}, Route::Input, Keep::Outcome);
    }
    if (data.mode & KOB_WRITABLE) ExecuteCallback(data, interp, "delete/write", {}, Route::None, Keep::Outcome);
    if (data.mode & KOB_READABLE) ExecuteCallback(data, interp, "delete/read", {}, Route::None, Keep::Outcome);
}

int TransformCloseProc(void* instanceData, Kob_Interp* interp, int direction) {
    if (direction & kBothDirections) return KOB_EINVAL;
    TransformChannelData& data = DataOf(instanceData);
    Held held(data);
    EventuallyDelete(&data);
    CancelTimer(data);
    SendClosingCallbacks(data, interp);
    CancelTimer(data);
    data.self = nullptr;
    data.selfRef.reset();
    data.result = {};
    return 0;
}

constexpr Kob_ChannelType kTransformType = {
    .typeName = "transform",
    .version = KOB_CHANNEL_VERSION_5,
    .inputProc = TransformInputProc,
    .outputProc = TransformOutputProc,
    .setOptionProc = TransformSetOptionProc,
    .getOptionProc = TransformGetOptionProc,
    .watchProc = TransformWatchProc,
    .getHandleProc = TransformGetHandleProc,
    .close2Proc = TransformCloseProc,
    .blockModeProc = TransformBlockModeProc,
    .handlerProc = TransformNotifyProc,
    .wideSeekProc = TransformWideSeekProc,
};

// Takes the layer off again, without telling the callback of directions that it has not set up. The message that
// explains why stays.
int Abandon(Kob_Interp* interp, TransformChannelData& data) {
    data.mode = 0;
    Channel* layer = data.self;
    if (!layer || layer != layer->state->topChanPtr) return KOB_ERROR;
    KeepState kept(interp);
    Kob_UnstackChannel(interp, layer);
    return KOB_ERROR;
}

}  // namespace

int KobChannelTransform(Kob_Interp* interp, Kob_Channel channel, Kob_Obj* callback) {
    if (!channel) return KOB_ERROR;
    if (!ListLength(nullptr, callback)) return Fail(interp, "-command value is not a list");
    DString blocking;
    if (Kob_GetChannelOption(interp, channel, "-blocking", blocking) != KOB_OK) return KOB_ERROR;

    int mode = Kob_GetChannelMode(channel);
    auto* data = new TransformChannelData{
        .nonblocking = View(blocking).starts_with('0'),
        .mode = mode,
        .interp = KobHandlePreserve(static_cast<Interp*>(interp)->handle),
        .command = ObjRef(KobListObjCopy(nullptr, callback)),
    };
    Channel* layer = Kob_StackChannel(interp, &kTransformType, data, mode, channel);
    if (!layer) {
        delete data;
        Kob_AppendResult(interp, "\nfailed to stack channel \"", Kob_GetChannelName(channel), "\"", nullptr);
        return KOB_ERROR;
    }
    data->self = layer;
    data->selfRef = ChannelRef(layer);

    Preserved held(data);
    if (mode & KOB_WRITABLE) {
        if (ExecuteCallback(*data, interp, "create/write", {}, Route::None, Keep::Nothing) != KOB_OK) {
            return Abandon(interp, *data);
        }
    }
    if (mode & KOB_READABLE) {
        if (ExecuteCallback(*data, interp, "create/read", {}, Route::None, Keep::Nothing) != KOB_OK) {
            if (mode & KOB_WRITABLE) ExecuteCallback(*data, interp, "delete/write", {}, Route::None, Keep::Outcome);
            return Abandon(interp, *data);
        }
    }
    return KOB_OK;
}

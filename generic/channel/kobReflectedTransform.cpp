// Transformations whose driver is a script: "chan push" stacks one on a channel, and "chan pop" takes the top one off.
//
// The handler gets the bytes written through the layer and those read from below it, and returns what is to pass on.
// Input that it has returned and the reader has not yet taken waits in the layer's buffer. The handler may pop the
// layer, close the channel or delete its own interpreter during any call; so a procedure preserves the record and the
// layers while it runs, and after each call makes sure that the layer still stands on the channel below.
#include <cstring>

#include "base/kobExitHandlers.h"
#include "base/kobHashTable.h"
#include "base/kobPreserve.h"
#include "channel/kobChannelTable.h"
#include "channel/kobHandlerCall.h"
#include "channel/kobIOErrors.h"
#include "channel/kobIOSeek.h"
#include "channel/kobLayerBelow.h"
#include "channel/kobReflection.h"
#include "values/kobByteArray.h"
#include "values/kobListObj.h"

namespace {

enum Method { Clear, Drain, Finalize, Flush, Initialize, Limit, Read, Write };
constexpr const char* kMethodNames[] = {"clear",  "drain", "finalize", "flush", "initialize",
                                        "limit?", "read",  "write",    nullptr};

constexpr int Bit(Method method) { return 1 << method; }

struct ReflectedTransform {
    Channel* chan = nullptr;  // the layer
    ChannelRef parent;        // the layer below it
    Kob_Interp* interp;       // not to be used once dead
    ObjRef handle;
    ObjRef cmd;
    Kob_TimerToken timer = 0;  // reports buffered input as readable
    int mode = 0;
    bool nonblocking;
    int methods = 0;
    bool readIsDrained = false;
    bool eofPending = false;  // the channel below has reported the end of its input
    bool dead = false;
    ChannelBuffer result;  // input that the handler has returned and the reader has not taken

    bool has(Method method) const { return methods & Bit(method); }
};

ReflectedTransform& RecordOf(void* instanceData) { return *static_cast<ReflectedTransform*>(instanceData); }

// The transformations that each interpreter's handlers serve, by handle.
using TransformMap = HashTable<std::string_view, ReflectedTransform*>;
constexpr const char* kMapKey = "ReflectedTransformMap";

void DeleteMap(void* clientData, Kob_Interp*) {
    std::unique_ptr<TransformMap> map(static_cast<TransformMap*>(clientData));
    for (auto [handle, record] : *map) record->dead = true;
}

TransformMap* FindMap(Kob_Interp* interp) {
    return static_cast<TransformMap*>(Kob_GetAssocData(interp, kMapKey, nullptr));
}

TransformMap& MapOf(Kob_Interp* interp) {
    if (TransformMap* map = FindMap(interp)) return *map;
    auto* map = new TransformMap;
    Kob_SetAssocData(interp, kMapKey, DeleteMap, map);
    return *map;
}

// Whether the layer is open, and still stands where it was stacked.
bool StandsOnParent(const ReflectedTransform& rt) {
    return rt.chan && IsLive(rt.chan) && IsLive(rt.parent) && rt.chan->downChanPtr == rt.parent;
}

MethodOutcome Invoke(ReflectedTransform& rt, Method method, Kob_Obj* argument = nullptr) {
    return CallHandlerMethod(rt.dead ? nullptr : rt.interp, rt.cmd, kMethodNames[method], rt.handle, {argument});
}

// A driver procedure holds these while it runs.
struct Held {
    explicit Held(ReflectedTransform& rt) : record(&rt), layer(rt.chan), parent(rt.parent) {}

    Preserved<ReflectedTransform> record;
    ChannelRef layer;
    ChannelRef parent;
};

// Calls a method. Its result; or null, with the error number, when it failed or took the layer away.
ObjRef Call(ReflectedTransform& rt, Method method, int* error, Kob_Obj* argument = nullptr) {
    MethodOutcome outcome = Invoke(rt, method, argument);
    bool stands = StandsOnParent(rt);
    if (outcome.ok() && stands) return std::move(outcome.value);
    *error = FailOnChannel(
        rt.chan, outcome.ok() ? DriverMessage("chan handler removed the transformation") : outcome.value.get());
    return nullptr;
}

// The bytes that a method has returned; none, with the error number, when the result is something else.
std::optional<ByteView> ResultBytes(ReflectedTransform& rt, Method method, Kob_Obj* result, int* error) {
    auto bytes = GetBytes(nullptr, result);
    if (!bytes) {
        *error = FailOnChannel(rt.chan, DriverMessage(StrFormat("%s delivered nonbyte result", kMethodNames[method])));
    }
    return bytes;
}

// Calls a method and keeps the bytes that it returns as input. Returns 0 or an error number.
int CallForInput(ReflectedTransform& rt, Method method, Kob_Obj* argument = nullptr) {
    int error = 0;
    ObjRef result = Call(rt, method, &error, argument);
    auto bytes = result ? ResultBytes(rt, method, result, &error) : std::nullopt;
    if (!bytes) return error;
    return rt.result.append(bytes->chars()) ? 0 : KOB_ENOMEM;
}

// Calls a method and writes the bytes that it returns to the channel below. Returns 0 or an error number.
int CallForOutput(ReflectedTransform& rt, Method method, Kob_Obj* argument = nullptr) {
    int error = 0;
    ObjRef result = Call(rt, method, &error, argument);
    auto bytes = result ? ResultBytes(rt, method, result, &error) : std::nullopt;
    if (!bytes) return error;
    if (Kob_WriteRaw(rt.parent, bytes->chars().data(), bytes->size()) >= 0) return 0;
    return Kob_GetErrno();
}

int DrainInput(ReflectedTransform& rt) {
    int error = CallForInput(rt, Drain);
    if (!error) rt.readIsDrained = true;
    return error;
}

// Buffered input is dropped even when the handler has no "clear", or it fails.
int ClearInput(ReflectedTransform& rt) {
    int error = 0;
    if (rt.has(Clear)) Call(rt, Clear, &error);
    rt.readIsDrained = rt.eofPending = false;
    rt.result = {};
    return error;
}

int FlushOutput(ReflectedTransform& rt, bool write) {
    if (write) return CallForOutput(rt, Flush);
    int error = 0;
    Call(rt, Flush, &error);
    return error;
}

int TransformOutput(void* instanceData, const char* bytes, int count, int* error) {
    ReflectedTransform& rt = RecordOf(instanceData);
    if (!rt.has(Write)) {
        return FailWithError(error, FailOnChannel(rt.chan, DriverMessage("write not supported by Kob driver")));
    }
    if (count == 0) return 0;
    Held held(rt);
    if (rt.has(Clear)) {
        if (int failure = ClearInput(rt)) return FailWithError(error, failure);
    }
    if (int failure = CallForOutput(rt, Write, NewByteArray(TextView(bytes, count)))) {
        return FailWithError(error, failure);
    }
    return count;
}

// Reads from below once, and has the handler transform what came. Returns 0 or an error number, which is EAGAIN when
// the channel below had nothing yet.
int TransformMore(ReflectedTransform& rt, Kob_Size wanted) {
    std::string raw(wanted, '\0');
    Kob_Size got = Kob_ReadRaw(rt.parent, raw.data(), wanted);
    if (!StandsOnParent(rt)) return FailOnChannel(rt.chan, DriverMessage("the channel below was closed"));
    if (got < 0) return Kob_GetErrno();
    if (got > 0) return CallForInput(rt, Read, NewByteArray(std::string_view(raw).substr(0, got)));
    rt.eofPending = true;
    return rt.has(Drain) ? DrainInput(rt) : 0;
}

// How much to read from below next: what is wanted, unless "limit?" says less. Zero means nothing.
std::optional<Kob_Size> ReadLimit(ReflectedTransform& rt, Kob_Size wanted, int* error) {
    if (!rt.has(Limit)) return wanted;
    ObjRef answer = Call(rt, Limit, error);
    auto limit = answer ? ReadWideResult(rt.interp, rt.chan, answer) : std::nullopt;
    if (!limit) {
        *error = KOB_EINVAL;
        return std::nullopt;
    }
    if (*limit == 0) return 0;
    return *limit > 0 && *limit < wanted ? static_cast<Kob_Size>(*limit) : wanted;
}

// The end of the input below is reported once the buffer holds nothing more.
int TransformInput(void* instanceData, char* buffer, int count, int* error) {
    ReflectedTransform& rt = RecordOf(instanceData);
    if (!rt.has(Read)) {
        return FailWithError(error, FailOnChannel(rt.chan, DriverMessage("read not supported by Kob driver")));
    }
    if (rt.eofPending && rt.result.empty()) {
        rt.eofPending = false;
        return 0;
    }
    Held held(rt);
    rt.readIsDrained = false;
    std::span<char> room(buffer, count);
    Kob_Size delivered = 0;
    while (!room.empty()) {
        delivered += DeliverBuffered(rt.result, room);
        if (room.empty() || rt.eofPending) break;
        auto wanted = ReadLimit(rt, SizeOf(room), error);
        if (!wanted) return -1;
        if (*wanted == 0) break;
        int failure = TransformMore(rt, *wanted);
        if (WouldBlock(failure) && delivered > 0) break;
        if (failure) return FailWithError(error, failure);
        if (rt.eofPending && rt.result.empty()) break;
    }
    if (delivered == 0) rt.eofPending = false;
    return delivered;
}

// Only a call that moves the position settles what is pending.
Kob_WideInt TransformSeekWide(void* instanceData, Kob_WideInt offset, int origin, int* error) {
    ReflectedTransform& rt = RecordOf(instanceData);
    Held held(rt);
    if (!OnlyAsksForPosition(offset, origin)) {
        int failure = ClearInput(rt);
        if (!failure && rt.has(Flush)) failure = FlushOutput(rt, false);
        if (failure) return FailWithError(error, failure);
    }
    return SeekLayer(rt.parent, offset, origin, error);
}

void CancelTimer(ReflectedTransform& rt) { Kob_DeleteTimerHandler(std::exchange(rt.timer, 0)); }

void ReportBuffered(void* clientData) {
    ReflectedTransform& rt = RecordOf(clientData);
    rt.timer = 0;
    Kob_NotifyChannel(rt.chan, KOB_READABLE);
}

// The device below does not know of the buffered input, so a timer reports it.
void TransformWatch(void* instanceData, int mask) {
    ReflectedTransform& rt = RecordOf(instanceData);
    Held held(rt);
    WatchBelow(rt.parent, mask);
    if (!StandsOnParent(rt)) return;
    if ((mask & KOB_READABLE) && !rt.result.empty()) {
        if (!rt.timer) rt.timer = Kob_CreateTimerHandler(0, ReportBuffered, &rt);
    } else {
        CancelTimer(rt);
    }
}

int TransformNotify(void* instanceData, int mask) {
    CancelTimer(RecordOf(instanceData));
    return mask;
}

int TransformBlock(void* instanceData, int mode) {
    RecordOf(instanceData).nonblocking = mode == KOB_MODE_NONBLOCKING;
    return 0;
}

int TransformSetOption(void* instanceData, Kob_Interp* interp, const char* option, const char* value) {
    return SetOptionBelow(RecordOf(instanceData).parent, interp, option, value);
}

int TransformGetOption(void* instanceData, Kob_Interp* interp, const char* option, Kob_DString* ds) {
    return GetOptionBelow(RecordOf(instanceData).parent, interp, option, ds);
}

int TransformGetHandle(void* instanceData, int direction, void** handle) {
    return Kob_GetChannelHandle(RecordOf(instanceData).parent, direction, handle);
}

void Forget(ReflectedTransform& rt) {
    if (rt.dead) return;
    TransformMap* map = FindMap(rt.interp);
    if (map && map->get(Str(rt.handle)) == &rt) map->erase(Str(rt.handle));
}

// What the last drain or flush gives is not lost silently: its failure is the close's, and "finalize" is not called.
int TransformClose(void* instanceData, Kob_Interp* interp, int direction) {
    if (direction & kBothDirections) return KOB_EINVAL;
    ReflectedTransform& rt = RecordOf(instanceData);
    Held held(rt);
    EventuallyDelete(&rt);
    CancelTimer(rt);
    int error = 0;
    if (!KobInThreadExit()) {
        if (rt.has(Drain) && !rt.readIsDrained) error = DrainInput(rt);
        if (!error && rt.has(Flush)) error = FlushOutput(rt, true);
        MethodOutcome finalize = error ? MethodOutcome{KOB_OK, nullptr} : Invoke(rt, Finalize);
        if (!finalize.ok() && interp) Kob_SetChannelErrorInterp(interp, finalize.value);
        if (!finalize.ok()) error = KOB_EINVAL;
    }
    Forget(rt);
    CancelTimer(rt);
    rt.result = {};
    return error;
}

constexpr Kob_ChannelType kTransformType = {
    .typeName = "kobrtransform",
    .version = KOB_CHANNEL_VERSION_5,
    .inputProc = TransformInput,
    .outputProc = TransformOutput,
    .setOptionProc = TransformSetOption,
    .getOptionProc = TransformGetOption,
    .watchProc = TransformWatch,
    .getHandleProc = TransformGetHandle,
    .close2Proc = TransformClose,
    .blockModeProc = TransformBlock,
    .handlerProc = TransformNotify,
    .wideSeekProc = TransformSeekWide,
};

// The mode that the methods leave to the layer; none, with a message, when they do not make a transformation.
std::optional<int> ModeOfMethods(Kob_Interp* interp, Kob_Obj* prefix, int methods, int mode) {
    auto lacks = [&](Method method) { return !(methods & Bit(method)); };
    if (lacks(Finalize) || lacks(Initialize))
        return FailHandler(interp, prefix, "does not support all required methods");
    if (lacks(Read)) mode &= ~KOB_READABLE;
    if (lacks(Write)) mode &= ~KOB_WRITABLE;
    if (!mode) return FailHandler(interp, prefix, "makes the channel inaccessible");
    if (!lacks(Drain) && lacks(Read)) return FailHandler(interp, prefix, "supports \"drain\" but not \"read\"");
    if (!lacks(Flush) && lacks(Write)) return FailHandler(interp, prefix, "supports \"flush\" but not \"write\"");
    return mode;
}

uint32_t transformCounter = 0;

}  // namespace

// chan push channel cmdprefix
int KobChanPushObjCmd(void*, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 3) return Usage(interp, 1, objv, "channel cmdprefix");
    int mode;
    Kob_Channel channel = Kob_GetChannel(interp, CStr(objv[1]), &mode);
    if (!channel) return KOB_ERROR;
    ChannelRef parent(Kob_GetTopChannel(channel));
    auto words = ListLength(interp, objv[2]);
    if (!words) return KOB_ERROR;
    if (*words == 0) return Fail(interp, "chan handler command prefix is empty");

    auto rt = std::make_unique<ReflectedTransform>(ReflectedTransform{
        .parent = parent,
        .interp = interp,
        .handle = ObjRef(ObjFormat("rt%u", transformCounter++)),
        .cmd = ObjRef(KobListObjCopy(nullptr, objv[2])),
        .nonblocking = !parent->state->isBlocking(),
    });
    MethodOutcome initialize = Invoke(*rt, Initialize, DecodeEventMask(mode));
    if (!initialize.ok()) return UnmarshallErrorResult(interp, initialize.value);
    auto methods = ReadMethodList(interp, objv[2], initialize.value, kMethodNames);
    auto layerMode = methods ? ModeOfMethods(interp, objv[2], *methods, mode) : std::nullopt;
    if (!layerMode) return KOB_ERROR;
    if (!IsLive(parent) || parent != parent->state->topChanPtr) {
        return Fail(interp, "channel \"%s\" was closed or restacked by the handler", objv[1]);
    }

    Kob_ResetResult(interp);
    rt->methods = *methods;
    rt->mode = *layerMode;
    Channel* layer = Kob_StackChannel(interp, &kTransformType, rt.get(), rt->mode, parent);
    if (!layer) return KOB_ERROR;
    rt->chan = layer;
    rt->parent = layer->downChanPtr;
    auto [entry, isNew] = MapOf(interp).insert(Str(rt->handle));
    if (!isNew) Panic("KobChanPushObjCmd: duplicate transformation handle");
    entry = rt.release();
    return Succeed(interp, Kob_GetChannelName(layer));
}

// chan pop channel
int KobChanPopObjCmd(void*, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return Usage(interp, 1, objv, "channel");
    Channel* channel = GetChannel(interp, objv[1]);
    return channel ? Kob_UnstackChannel(interp, channel) : KOB_ERROR;
}

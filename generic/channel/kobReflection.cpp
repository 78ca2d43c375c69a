// Channels whose driver is a script: "chan create" makes one, and "chan postevent" lets the script report events.
//
// Each operation of the driver is a method call of the handler (kobHandlerCall.h). The handler may close the channel
// or delete its own interpreter during any call, so a procedure preserves the record for as long as it runs. A record
// whose interpreter has gone is dead: it calls nothing, and every operation fails with the owner-lost error.
#include "channel/kobReflection.h"

#include <climits>
#include <cstring>

#include "base/kobDString.h"
#include "base/kobExitHandlers.h"
#include "base/kobHashTable.h"
#include "base/kobPreserve.h"
#include "channel/kobHandlerCall.h"
#include "channel/kobIOErrors.h"
#include "values/kobByteArray.h"
#include "values/kobListObj.h"
#include "values/kobNumberObj.h"
#include "values/kobStringObj.h"

namespace {

enum Method { Blocking, Cget, Cgetall, Configure, Finalize, Initialize, Read, Seek, Truncate, Watch, Write };
constexpr const char* kMethodNames[] = {"blocking", "cget", "cgetall",  "configure", "finalize", "initialize",
                                        "read",     "seek", "truncate", "watch",     "write",    nullptr};

constexpr int Bit(Method method) { return 1 << method; }

struct ReflectedChannel {
    ChannelRef chan;
    Kob_Interp* interp;  // not to be used once dead
    ObjRef cmd;
    ObjRef name;
    int mode;
    int interest = 0;  // what the handler was last asked to watch
    bool dead = false;
};

ReflectedChannel& RecordOf(void* instanceData) { return *static_cast<ReflectedChannel*>(instanceData); }

// The channels that each interpreter's handlers serve, by name.
using ChannelMap = HashTable<std::string_view, ReflectedChannel*>;
constexpr const char* kMapKey = "ReflectedChannelMap";

void DeleteMap(void* clientData, Kob_Interp*) {
    std::unique_ptr<ChannelMap> map(static_cast<ChannelMap*>(clientData));
    for (auto [name, record] : *map) {
        record->cmd.reset();
        record->dead = true;
    }
}

ChannelMap* FindMap(Kob_Interp* interp) { return static_cast<ChannelMap*>(Kob_GetAssocData(interp, kMapKey, nullptr)); }

ChannelMap& MapOf(Kob_Interp* interp) {
    if (ChannelMap* map = FindMap(interp)) return *map;
    auto* map = new ChannelMap;
    Kob_SetAssocData(interp, kMapKey, DeleteMap, map);
    return *map;
}

MethodOutcome Invoke(ReflectedChannel& rc, Method method, Kob_Obj* first = nullptr, Kob_Obj* second = nullptr) {
    return CallHandlerMethod(rc.dead ? nullptr : rc.interp, rc.cmd, kMethodNames[method], rc.name, {first, second});
}

// A read or write that fails with the message "-N" reports the error number N, one that fails with "EAGAIN" that
// error; any other failure leaves its message.
int ErrorOfFailure(ReflectedChannel& rc, Kob_Obj* message) {
    ObjRef text = MessageText(message);
    if (Str(text) == "EAGAIN") return KOB_EAGAIN;
    auto number = GetInt(nullptr, text);
    if (number && *number < 0 && *number != INT_MIN) return -*number;
    return FailOnChannel(rc.chan, message);
}

int ReflectInput(void* instanceData, char* buffer, int count, int* error) {
    Preserved rc(&RecordOf(instanceData));
    MethodOutcome read = Invoke(*rc, Read, NewInt(count));
    if (!read.ok()) return FailWithError(error, ErrorOfFailure(*rc, read.value));
    auto bytes = GetBytes(nullptr, read.value);
    if (!bytes) return FailWithError(error, FailOnChannel(rc->chan, DriverMessage("read delivered nonbyte result")));
    if (bytes->size() > count) {
        return FailWithError(error, FailOnChannel(rc->chan, DriverMessage("read delivered more than requested")));
    }
    if (!bytes->empty()) memcpy(buffer, bytes->data(), bytes->size());
    return bytes->size();
}

int ReflectOutput(void* instanceData, const char* bytes, int count, int* error) {
    Preserved rc(&RecordOf(instanceData));
    MethodOutcome write = Invoke(*rc, Write, NewByteArray(TextView(bytes, count)));
    auto fail = [&](const char* message) {
        return FailWithError(error, FailOnChannel(rc->chan, DriverMessage(message)));
    };
    if (rc->dead) return fail("Owner lost");
    if (!write.ok()) return FailWithError(error, ErrorOfFailure(*rc, write.value));

    auto written = ReadWideResult(rc->interp, rc->chan, write.value);
    if (!written) return FailWithError(error, KOB_EINVAL);
    if (*written < 0) return fail("write wrote a negative count");
    if (*written == 0 && count > 0) return fail("write wrote nothing");
    if (*written > count) return fail("write wrote more than requested");
    return static_cast<int>(*written);
}

Kob_WideInt ReflectSeekWide(void* instanceData, Kob_WideInt offset, int origin, int* error) {
    Preserved rc(&RecordOf(instanceData));
    MethodOutcome seek = Invoke(*rc, Seek, NewInt(offset), NewString(Text(kSeekOrigins.nameOf(origin))));
    if (!seek.ok()) return FailWithError(error, FailOnChannel(rc->chan, seek.value));
    auto position = ReadWideResult(rc->interp, rc->chan, seek.value);
    if (!position) return FailWithError(error, KOB_EINVAL);
    if (*position < 0) {
        return FailWithError(error, FailOnChannel(rc->chan, DriverMessage("Tried to seek before origin")));
    }
    return *position;
}

// The methods that report success alone.
int ReportFailure(ReflectedChannel& rc, const MethodOutcome& outcome) {
    return outcome.ok() ? 0 : FailOnChannel(rc.chan, outcome.value);
}

int ReflectTruncate(void* instanceData, Kob_WideInt length) {
    Preserved rc(&RecordOf(instanceData));
    return ReportFailure(*rc, Invoke(*rc, Truncate, NewInt(length)));
}

int ReflectBlock(void* instanceData, int mode) {
    Preserved rc(&RecordOf(instanceData));
    return ReportFailure(*rc, Invoke(*rc, Blocking, NewInt(mode == KOB_MODE_BLOCKING)));
}

// What the handler answers is of no consequence.
void ReflectWatch(void* instanceData, int mask) {
    Preserved rc(&RecordOf(instanceData));
    mask &= rc->mode;
    if (mask == rc->interest) return;
    rc->interest = mask;
    Invoke(*rc, Watch, DecodeEventMask(mask));
}

int ReflectGetOption(void* instanceData, Kob_Interp* interp, const char* option, Kob_DString* ds) {
    Preserved rc(&RecordOf(instanceData));
    MethodOutcome got = option ? Invoke(*rc, Cget, NewString(option)) : Invoke(*rc, Cgetall);
    if (!got.ok()) return UnmarshallErrorResult(interp, got.value);
    if (option) {
        KobDStringAppendObj(ds, got.value);
        return KOB_OK;
    }
    auto length = ListLength(interp, got.value);
    if (!length) return KOB_ERROR;
    if (*length % 2) {
        return Fail(interp, "Expected list with even number of elements, got %d element%s instead", *length,
                    *length == 1 ? "" : "s");
    }
    if (!IsEmpty(got.value)) {
        KobDStringAppendView(ds, " ");
        KobDStringAppendObj(ds, got.value);
    }
    return KOB_OK;
}

int ReflectSetOption(void* instanceData, Kob_Interp* interp, const char* option, const char* value) {
    Preserved rc(&RecordOf(instanceData));
    MethodOutcome set = Invoke(*rc, Configure, NewString(option), NewString(value));
    if (!set.ok()) return UnmarshallErrorResult(interp, set.value);
    return KOB_OK;
}

// The record goes once no call is under way any more. At exit the handler is not called.
int ReflectedClose(void* instanceData, Kob_Interp* interp, int direction) {
    if (direction & kBothDirections) return KOB_EINVAL;
    Preserved rc(&RecordOf(instanceData));
    EventuallyDelete(rc.get());
    MethodOutcome finalize = KobInThreadExit() ? MethodOutcome{KOB_OK, nullptr} : Invoke(*rc, Finalize);
    if (!finalize.ok() && interp) Kob_SetChannelErrorInterp(interp, finalize.value);
    if (!rc->dead) {
        ChannelMap* map = FindMap(rc->interp);
        if (map && map->get(Str(rc->name)) == rc.get()) map->erase(Str(rc->name));
    }
    return finalize.ok() ? 0 : KOB_EINVAL;
}

// The optional methods that decide which slots of the type are filled, each a bit of the type's number.
enum Optional { HasBlocking = 1, HasOptions = 2, HasConfigure = 4, HasSeek = 8, HasTruncate = 16, kTypeCount = 32 };

constexpr Kob_ChannelType TypeFor(int optional) {
    return {
        .typeName = "kobrchannel",
        .version = KOB_CHANNEL_VERSION_5,
        .inputProc = ReflectInput,
        .outputProc = ReflectOutput,
        .setOptionProc = optional & HasConfigure ? ReflectSetOption : nullptr,
        .getOptionProc = optional & HasOptions ? ReflectGetOption : nullptr,
        .watchProc = ReflectWatch,
        .close2Proc = ReflectedClose,
        .blockModeProc = optional & HasBlocking ? ReflectBlock : nullptr,
        .wideSeekProc = optional & HasSeek ? ReflectSeekWide : nullptr,
        .truncateProc = optional & HasTruncate ? ReflectTruncate : nullptr,
    };
}

// The channel layer learns from the empty slots that a channel cannot seek, has no options, and so on.
constexpr auto kTypes = [] {
    std::array<Kob_ChannelType, kTypeCount> types{};
    for (int optional = 0; optional < kTypeCount; optional++) types[optional] = TypeFor(optional);
    return types;
}();

const Kob_ChannelType* TypeOfMethods(int methods) {
    int optional = 0;
    if (methods & Bit(Blocking)) optional |= HasBlocking;
    if (methods & Bit(Cget)) optional |= HasOptions;
    if (methods & Bit(Configure)) optional |= HasConfigure;
    if (methods & Bit(Seek)) optional |= HasSeek;
    if (methods & Bit(Truncate)) optional |= HasTruncate;
    return &kTypes[optional];
}

int CheckMethods(Kob_Interp* interp, Kob_Obj* prefix, int methods, int mode) {
    constexpr int kRequired = Bit(Finalize) | Bit(Initialize) | Bit(Watch);
    auto lacks = [&](Method method) { return !(methods & Bit(method)); };
    if ((methods & kRequired) != kRequired) return FailHandler(interp, prefix, "does not support all required methods");
    if ((mode & KOB_READABLE) && lacks(Read)) return FailHandler(interp, prefix, "lacks a \"read\" method");
    if ((mode & KOB_WRITABLE) && lacks(Write)) return FailHandler(interp, prefix, "lacks a \"write\" method");
    if (!lacks(Cget) && lacks(Cgetall)) return FailHandler(interp, prefix, "supports \"cget\" but not \"cgetall\"");
    if (!lacks(Cgetall) && lacks(Cget)) return FailHandler(interp, prefix, "supports \"cgetall\" but not \"cget\"");
    return KOB_OK;
}

uint32_t channelCounter = 0;

}  // namespace

// chan create mode cmdprefix
int KobChanCreateObjCmd(void*, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 3) return Usage(interp, 1, objv, "mode cmdprefix");
    auto mode = EncodeEventMask(interp, "mode", objv[1]);
    if (!mode || !ListLength(interp, objv[2])) return KOB_ERROR;

    ObjRef name(ObjFormat("rc%u", channelCounter++));
    auto rc = std::make_unique<ReflectedChannel>(ReflectedChannel{
        .interp = interp, .cmd = ObjRef(KobListObjCopy(nullptr, objv[2])), .name = name, .mode = *mode});
    MethodOutcome initialize = Invoke(*rc, Initialize, DecodeEventMask(*mode));
    if (!initialize.ok()) return UnmarshallErrorResult(interp, initialize.value);
    auto methods = ReadMethodList(interp, objv[2], initialize.value, kMethodNames);
    if (!methods || CheckMethods(interp, objv[2], *methods, *mode) != KOB_OK) return KOB_ERROR;

    Kob_ResetResult(interp);
    Kob_Channel channel = Kob_CreateChannel(TypeOfMethods(*methods), CStr(name), rc.get(), *mode);
    rc->chan = ChannelRef(channel);
    Kob_RegisterChannel(interp, channel);
    auto [entry, isNew] = MapOf(interp).insert(Str(name));
    if (!isNew) Panic("KobChanCreateObjCmd: duplicate channel names");
    entry = rc.release();
    return Succeed(interp, Kob_GetChannelName(channel));
}

// chan postevent channel eventspec
int KobChanPostEventObjCmd(void*, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 3) return Usage(interp, 1, objv, "channel eventspec");
    ChannelMap* map = FindMap(interp);
    ReflectedChannel* rc = map ? map->get(Str(objv[1])) : nullptr;
    if (!rc) {
        return Fail(interp, {"KOB", "LOOKUP", "CHANNEL", objv[1]}, "can not find reflected channel named \"%s\"",
                    objv[1]);
    }
    if (!rc->chan->typePtr || rc->chan->typePtr->watchProc != ReflectWatch) {
        Panic("KobChanPostEventObjCmd: channel is not a reflected channel");
    }
    if (rc->interp != interp) Panic("KobChanPostEventObjCmd: postevent accepted for call from outside interpreter");

    auto events = EncodeEventMask(interp, "event", objv[2]);
    if (!events) return KOB_ERROR;
    if (!*events) return Fail(interp, "bad event list: is empty");
    if (*events & ~rc->interest) {
        return Fail(interp, "tried to post events channel \"%s\" is not interested in", objv[1]);
    }
    Kob_NotifyChannel(rc->chan, *events);
    Kob_ResetResult(interp);
    return KOB_OK;
}

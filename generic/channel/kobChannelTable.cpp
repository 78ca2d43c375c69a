#include "channel/kobChannelTable.h"

#include "base/kobHashTable.h"
#include "base/kobPlatform.h"
#include "channel/kobIOClose.h"
#include "channel/kobIOEvents.h"
#include "values/kobListObj.h"

namespace {

// Only a kind that has had a channel is filled again when that is closed.
enum class StdStatus { Absent = -1, NotAsked = 0, Present = 1 };

struct StdChannel {
    int kind;
    const char* name;
    Channel* channel = nullptr;
    StdStatus status = StdStatus::NotAsked;
};

StdChannel stdChannels[] = {{KOB_STDIN, "stdin"}, {KOB_STDOUT, "stdout"}, {KOB_STDERR, "stderr"}};

template <class Test>
StdChannel* FindStd(Test test) {
    for (StdChannel& slot : stdChannels) {
        if (test(slot)) return &slot;
    }
    return nullptr;
}

StdChannel* StdOfKind(int kind) {
    return FindStd([&](const StdChannel& slot) { return slot.kind == kind; });
}

StdChannel* StdOfLayer(const Channel* layer) {
    return FindStd([&](const StdChannel& slot) { return slot.channel == layer; });
}

StdChannel* StdOfState(const ChannelState& state) {
    return FindStd([&](const StdChannel& slot) { return slot.channel && slot.channel->state == &state; });
}

// The name under which a channel is registered, which for a standard one is that of its device.
std::string_view RegisteredName(std::string_view name) {
    StdChannel* slot = FindStd([&](const StdChannel& candidate) { return name == candidate.name; });
    Channel* channel = slot ? Kob_GetStdChannel(slot->kind) : nullptr;
    return channel ? channel->state->channelName : name;
}

// From names to bottom layers.
using ChannelTable = HashTable<std::string_view, Channel*>;
constexpr const char* kTableKey = "kobIO";

ChannelTable* FindTable(Kob_Interp* interp) {
    return static_cast<ChannelTable*>(Kob_GetAssocData(interp, kTableKey, nullptr));
}

bool Holds(const ChannelTable* table, const ChannelState& state) {
    return table && table->get(state.channelName) == state.bottomChanPtr;
}

void Withdraw(Kob_Interp* interp, ChannelTable& table, ChannelState& state) {
    table.erase(state.channelName);
    state.epoch++;
    DeleteEventScripts(state, interp);
}

int CloseUnlessHeld(Kob_Interp* interp, ChannelState& state) {
    if (state.refCount > 0 || state.has(CHANNEL_CLOSED)) return KOB_OK;
    return Kob_Close(interp, state.bottomChanPtr);
}

// Closing one channel may run scripts that close others, hence the copy of the table.
void DeleteTable(void* clientData, Kob_Interp* interp) {
    std::unique_ptr<ChannelTable> table(static_cast<ChannelTable*>(clientData));
    std::vector<ChannelRef> channels;
    for (auto [name, channel] : *table) channels.emplace_back(channel);
    for (const ChannelRef& channel : channels) {
        ChannelState& state = *channel->state;
        if (!Holds(table.get(), state)) continue;
        Withdraw(interp, *table, state);
        state.refCount--;
        CloseUnlessHeld(interp, state);
    }
}

ChannelTable& TableOf(Kob_Interp* interp) {
    if (ChannelTable* table = FindTable(interp)) return *table;
    auto* table = new ChannelTable;
    Kob_SetAssocData(interp, kTableKey, DeleteTable, table);
    if (Kob_IsSafe(interp)) return *table;
    for (const StdChannel& slot : stdChannels) {
        if (Channel* channel = Kob_GetStdChannel(slot.kind)) Kob_RegisterChannel(interp, channel);
    }
    return *table;
}

// The caller holds the channel.
bool Detach(Kob_Interp* interp, ChannelState& state) {
    if (interp) {
        ChannelTable* table = FindTable(interp);
        if (!Holds(table, state)) return false;
        Withdraw(interp, *table, state);
    }
    state.refCount--;
    return true;
}

// The internal form of a "channel" value, shared by its duplicates.
struct ResolvedName {
    ChannelRef channel;
    Kob_Interp* interp;
    uint32_t epoch;
    int refCount = 1;
};

void FreeChannelInternalRep(Kob_Obj* value) {
    auto* resolved = Rep<ResolvedName>(value);
    if (--resolved->refCount == 0) delete resolved;
}

void DupChannelInternalRep(Kob_Obj* source, Kob_Obj* copy) {
    Rep<ResolvedName>(source)->refCount++;
    SetRep(copy, *source->typePtr, Rep<ResolvedName>(source));
}

const Kob_ObjType channelValueType = {"channel", FreeChannelInternalRep, DupChannelInternalRep};

KOB_NOINLINE Channel* ResolveName(Kob_Interp* interp, Kob_Obj* name) {
    Channel* channel = Kob_GetChannel(interp, CStr(name), nullptr);
    if (channel) {
        SetRep(name, channelValueType, new ResolvedName{ChannelRef(channel), interp, channel->state->epoch});
    } else if (HasType(name, channelValueType)) {
        DropInternalRep(name);
    }
    return channel;
}

}  // namespace

Kob_Channel Kob_GetStdChannel(int kind) {
    StdChannel* slot = StdOfKind(kind);
    if (!slot) return nullptr;
    if (slot->status == StdStatus::NotAsked) {
        slot->status = StdStatus::Absent;
        if (Channel* channel = KobGetDefaultStdChannel(kind)) {
            Kob_SetStdChannel(channel, kind);
            Kob_RegisterChannel(nullptr, channel);
        }
    }
    return slot->channel;
}

void Kob_SetStdChannel(Kob_Channel channel, int kind) {
    StdChannel* slot = StdOfKind(kind);
    if (!slot) return;
    if (slot->channel) slot->channel->state->epoch++;
    slot->channel = channel;
    slot->status = channel ? StdStatus::Present : StdStatus::Absent;
    if (channel && kind == KOB_STDERR) SetProfile(*channel->state, KOB_ENCODING_PROFILE_REPLACE);
}

int Kob_IsStandardChannel(Kob_Channel channel) { return StdOfState(*channel->state) != nullptr; }

void FillClosedStdChannel(Channel* channel) {
    StdChannel* slot =
        FindStd([](const StdChannel& each) { return !each.channel && each.status == StdStatus::Present; });
    if (!slot) return;
    channel->state->channelName = slot->name;
    Kob_SetStdChannel(channel, slot->kind);
    Kob_RegisterChannel(nullptr, channel);
}

void LetGoOfStdChannel(ChannelState& state) {
    StdChannel* slot = state.refCount <= 1 ? StdOfState(state) : nullptr;
    if (!slot) return;
    state.refCount = 0;
    slot->channel = nullptr;
}

void ForgetStdLayer(Channel* layer) {
    while (StdChannel* slot = StdOfLayer(layer)) slot->channel = layer->downChanPtr;
}

void Kob_RegisterChannel(Kob_Interp* interp, Kob_Channel channel) {
    ChannelState& state = *channel->state;
    if (interp) {
        auto [entry, isNew] = TableOf(interp).insert(state.channelName);
        if (!isNew && entry != state.bottomChanPtr) Panic("Kob_RegisterChannel: duplicate channel names");
        if (!isNew) return;
        entry = state.bottomChanPtr;
    }
    state.refCount++;
}

int Kob_UnregisterChannel(Kob_Interp* interp, Kob_Channel channel) {
    ChannelState& state = *channel->state;
    if (state.has(CHANNEL_INCLOSE)) return FailRecursiveClose(interp);
    ChannelRef held = Hold(state);
    if (!Detach(interp, state)) return KOB_OK;
    LetGoOfStdChannel(state);
    return CloseUnlessHeld(interp, state);
}

int Kob_DetachChannel(Kob_Interp* interp, Kob_Channel channel) {
    if (Kob_IsStandardChannel(channel)) return KOB_ERROR;
    ChannelRef held(channel);
    return Detach(interp, *channel->state) ? KOB_OK : KOB_ERROR;
}

int Kob_IsChannelRegistered(Kob_Interp* interp, Kob_Channel channel) {
    return Holds(FindTable(interp), *channel->state);
}

int Kob_IsChannelShared(Kob_Channel channel) { return channel->state->refCount > 1; }

int Kob_IsChannelExisting(const char* name) {
    for (ChannelState* state = FirstChannelState(); state; state = state->nextState) {
        StdChannel* slot = StdOfLayer(state->topChanPtr);
        if (Text(name) == (slot ? Text(slot->name) : Text(state->channelName))) return 1;
    }
    return 0;
}

Kob_Channel Kob_GetChannel(Kob_Interp* interp, const char* name, int* mode) {
    Channel* channel = TableOf(interp).get(RegisteredName(name));
    if (!channel) return Fail(interp, {"KOB", "LOOKUP", "CHANNEL", name}, "can not find channel named \"%s\"", name);
    if (mode) *mode = channel->state->mode();
    return channel;
}

Channel* GetChannel(Kob_Interp* interp, Kob_Obj* name) {
    if (HasType(name, channelValueType)) [[likely]] {
        const ResolvedName& known = *Rep<ResolvedName>(name);
        if (known.interp == interp && known.epoch == known.channel->state->epoch) return known.channel;
    }
    return ResolveName(interp, name);
}

int Kob_GetChannelNames(Kob_Interp* interp) { return Kob_GetChannelNamesEx(interp, nullptr); }

int Kob_GetChannelNamesEx(Kob_Interp* interp, const char* pattern) {
    if (!interp) return KOB_OK;
    ChannelTable& table = TableOf(interp);
    Kob_Obj* names = NewList();
    if (pattern && !strpbrk(pattern, "*[?\\") && !Text(pattern).starts_with("std")) {
        if (table.contains(pattern)) ListAppend(names, pattern);
        return Succeed(interp, names);
    }
    for (auto [key, channel] : table) {
        StdChannel* slot = StdOfLayer(channel->state->topChanPtr);
        const char* name = slot ? slot->name : Kob_GetChannelName(channel);
        if (!pattern || Kob_StringCaseMatch(name, pattern, false)) ListAppend(names, name);
    }
    return Succeed(interp, names);
}

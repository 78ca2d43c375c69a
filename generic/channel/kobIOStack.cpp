// Stacking transformations on a channel, and taking them off again.
#include "channel/kobIOErrors.h"
#include "channel/kobIOEvents.h"
#include "channel/kobIOInput.h"
#include "channel/kobIOOutput.h"

namespace {

// Each layer calls the one below it, on the machine's stack.
constexpr int kMaxLayers = 1000;

int CountLayers(const ChannelState& state) {
    int count = 0;
    for (Channel* layer = state.topChanPtr; layer; layer = layer->downChanPtr) count++;
    return count;
}

// What was written so far has to go the old way. A copy in progress does not prevent that.
bool FlushBeforeRestacking(ChannelState& state) {
    return CheckChannel(state, KOB_WRITABLE | CHANNEL_RAW_ACCESS) && FlushChannel(nullptr, state) == 0 && IsLive(state);
}

Failure FailToFlush(Kob_Interp* interp, const ChannelState& state) {
    return Fail(interp, "could not flush channel \"%s\"", state.channelName);
}

// What the top layer has read ahead becomes the first thing that the layer above it reads.
void PushBackInput(ChannelState& state) {
    ChannelBuffer& pushedBack = state.topChanPtr->pushedBack;
    if (!state.input.append(pushedBack.view())) PanicTooLarge();
    pushedBack = std::move(state.input);
    ReconsiderInput(state);
}

}  // namespace

Kob_Channel Kob_StackChannel(Kob_Interp* interp, const Kob_ChannelType* type, void* instanceData, int mode,
                             Kob_Channel channel) {
    ChannelRef held(channel);
    ChannelState& state = *channel->state;
    const std::string& name = state.channelName;
    if (!IsLive(state)) return Fail(interp, "couldn't find state for channel \"%s\"", name);
    mode &= state.mode();
    if (!mode) return Fail(interp, "reading and writing both disallowed for channel \"%s\"", name);
    if (CountLayers(state) >= kMaxLayers) return Fail(interp, "too many transformations on channel \"%s\"", name);
    if (state.has(KOB_WRITABLE) && !FlushBeforeRestacking(state)) {
        state.pendingMessage.reset();
        return FailToFlush(interp, state);
    }
    if (state.has(KOB_READABLE)) PushBackInput(state);

    Channel* below = state.topChanPtr;
    auto* layer =
        new Channel{.state = &state, .instanceData = instanceData, .typePtr = type, .downChanPtr = ChannelRef(below)};
    state.topChanPtr = below->upChanPtr = layer;
    state.flags = (state.flags & ~kBothDirections) | mode;
    SendThreadAction(layer, KOB_CHANNEL_THREAD_INSERT);
    return layer;
}

int Kob_UnstackChannel(Kob_Interp* interp, Kob_Channel channel) {
    ChannelState& state = *channel->state;
    ChannelRef top(state.topChanPtr);
    if (!top->downChanPtr) return state.refCount > 0 ? KOB_OK : Kob_Close(interp, top);
    if (state.has(KOB_WRITABLE) && !FlushBeforeRestacking(state)) {
        return KobChanCaughtErrorBypass(interp, top) ? Failure() : FailToFlush(interp, state);
    }
    if (!IsLive(top) || top != state.topChanPtr) return FailInvalidChannel(interp);

    ConsumeInput(state, state.input.size());
    ReconsiderInput(state);
    SendThreadAction(top, KOB_CHANNEL_THREAD_REMOVE);
    state.topChanPtr = top->downChanPtr;
    state.topChanPtr->upChanPtr = nullptr;
    state.flags = (state.flags & ~kBothDirections) | state.creationMode;

    int error = top->typePtr->close2Proc(top->instanceData, interp, 0);
    RetireLayer(top);
    UpdateInterest(state);
    if (!error) return KOB_OK;
    return KobChanCaughtErrorBypass(interp, top) ? Failure() : FailWithErrorText(interp, error);
}

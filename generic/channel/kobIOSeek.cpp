#include "channel/kobIOSeek.h"

#include "channel/kobIOInput.h"
#include "channel/kobIOOptions.h"
#include "channel/kobIOOutput.h"
#include "values/kobPosixError.h"

namespace {

// A transformation offers to seek whether or not the device below it can.
bool EveryLayerSeeks(const ChannelState& state) {
    for (Channel* layer = state.topChanPtr; layer; layer = layer->downChanPtr) {
        if (!IsLive(layer) || !layer->typePtr->wideSeekProc) return false;
    }
    return true;
}

Kob_WideInt SeekTop(ChannelState& state, Kob_WideInt offset, int origin) {
    int error = 0;
    Kob_WideInt position = SeekLayer(state.topChanPtr, offset, origin, &error);
    return position < 0 ? FailWithErrno(error) : position;
}

bool CheckSeekable(ChannelState& state) {
    if (!CheckChannel(state, kBothDirections)) return false;
    if (state.topChanPtr->typePtr->wideSeekProc) return true;
    Kob_SetErrno(KOB_EINVAL);
    return false;
}

// The buffered input is still good when the driver refuses to move.
Kob_WideInt FlushAndSeek(ChannelState& state, Kob_WideInt offset, int origin) {
    if (FlushChannel(nullptr, state) != 0) return -1;
    Kob_WideInt position = SeekTop(state, offset, origin);
    if (position < 0) return -1;
    DiscardInput(state);
    ForgetEndOfInput(state);
    state.flags &= ~INPUT_SAW_CR;
    return position;
}

}  // namespace

Kob_WideInt SeekLayer(Channel* layer, Kob_WideInt offset, int origin, int* error) {
    if (IsLive(layer) && layer->typePtr->wideSeekProc) {
        return layer->typePtr->wideSeekProc(layer->instanceData, offset, origin, error);
    }
    *error = KOB_EINVAL;
    return -1;
}

void GiveBackInput(ChannelState& state) {
    int64_t unread = UnreadByteCount(state);
    if (unread == 0 || !EveryLayerSeeks(state)) return;
    if (SeekTop(state, -unread, KOB_SEEK_CURRENT) >= 0) DiscardInput(state);
    state.pendingMessage.reset();
}

Kob_WideInt Kob_Tell(Kob_Channel channel) {
    ChannelRef held(channel);
    ChannelState& state = *channel->state;
    if (!CheckSeekable(state)) return -1;
    Kob_WideInt position = SeekTop(state, 0, KOB_SEEK_CURRENT);
    if (position < 0) return -1;
    int64_t unread = UnreadByteCount(state);
    bool overflows = __builtin_add_overflow(position, unread > 0 ? -unread : OutputByteCount(state), &position);
    return overflows ? FailWithErrno(KOB_EOVERFLOW) : position;
}

Kob_WideInt Kob_Seek(Kob_Channel channel, Kob_WideInt offset, int origin) {
    ChannelRef held(channel);
    ChannelState& state = *channel->state;
    if (!CheckSeekable(state)) return -1;
    if (!state.input.empty() && HasOutput(state)) return FailWithErrno(KOB_EFAULT);
    if (origin == KOB_SEEK_CURRENT && __builtin_sub_overflow(offset, UnreadByteCount(state), &offset)) {
        return FailWithErrno(KOB_EINVAL);
    }
    if (state.isBlocking()) return FlushAndSeek(state, offset, origin);

    if (SwitchBlockMode(nullptr, state, KOB_MODE_BLOCKING) != KOB_OK) return -1;
    Kob_WideInt position = FlushAndSeek(state, offset, origin);
    ScopedValue keptMessage(state.pendingMessage, nullptr);
    int error = Kob_GetErrno();
    if (SwitchBlockMode(nullptr, state, KOB_MODE_NONBLOCKING) != KOB_OK) return -1;
    return position < 0 ? FailWithErrno(error) : position;
}

int Kob_TruncateChannel(Kob_Channel channel, Kob_WideInt length) {
    ChannelRef held(channel);
    ChannelState& state = *channel->state;
    int error = KOB_EINVAL;
    if (IsLive(channel) && channel->typePtr->truncateProc && state.has(KOB_WRITABLE)) {
        GiveBackInput(state);
        if (IsLive(channel) && channel->typePtr->wideSeekProc && FlushChannel(nullptr, state) != 0) return KOB_ERROR;
        if (IsLive(channel)) error = channel->typePtr->truncateProc(channel->instanceData, length);
    }
    if (!error) return KOB_OK;
    Kob_SetErrno(error);
    return KOB_ERROR;
}

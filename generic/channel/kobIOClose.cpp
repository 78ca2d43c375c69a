#include "channel/kobIOClose.h"

#include <algorithm>

#include "channel/kobChannelTable.h"
#include "channel/kobIOCopy.h"
#include "channel/kobIOErrors.h"
#include "channel/kobIOEvents.h"
#include "channel/kobIOInput.h"
#include "channel/kobIOOptions.h"
#include "channel/kobIOOutput.h"
#include "values/kobStringObj.h"

namespace {

void MoveMessageToInterp(Kob_Interp* interp, ObjRef& message) {
    if (interp && message) Kob_SetChannelErrorInterp(interp, message);
    message.reset();
}

int CallCloseProc(Kob_Interp* interp, Channel* layer, int direction) {
    return IsLive(layer) ? layer->typePtr->close2Proc(layer->instanceData, interp, direction) : 0;
}

// An error from the background flush comes first, then one from the last flush, then the driver's.
int CloseOutcome(Kob_Interp* interp, ChannelState& state, int flushError, int closeError) {
    if (state.deferredError) {
        state.pendingMessage.reset();
        MoveMessageToInterp(interp, state.deferredMessage);
    }
    int error = state.deferredError ? std::exchange(state.deferredError, 0) : flushError ? flushError : closeError;
    if (error) Kob_SetErrno(error);
    return error;
}

void RunCloseCallbacks(ChannelState& state) {
    while (!state.closeCallbacks.empty()) {
        CloseCallback callback = state.closeCallbacks.back();
        state.closeCallbacks.pop_back();
        callback.proc(callback.clientData);
    }
}

// Everything that comes before the driver hears of the close. Returns 0, or why the encoding could not be finished.
int PrepareToClose(Kob_Interp* interp, ChannelState& state) {
    state.flags |= CHANNEL_INCLOSE;
    StopCopies(state);
    int error = 0;
    if (IsLive(state) && state.has(KOB_WRITABLE) && !FinishOutputEncoding(state)) {
        error = Kob_GetErrno();
        MoveMessageToInterp(interp, state.pendingMessage);
    }
    Kob_ClearChannelHandlers(state.topChanPtr);
    RunCloseCallbacks(state);
    state.flags &= ~CHANNEL_INCLOSE;
    return error;
}

// Returns 0 or an error number.
int FlushAndClose(Kob_Interp* interp, ChannelState& state) {
    int readSideError = CallCloseProc(interp, state.topChanPtr, KOB_READABLE);
    if (readSideError == KOB_EINVAL || readSideError == KOB_ENOTCONN) readSideError = 0;
    state.flags |= CHANNEL_CLOSED;

    // Neither a device that is gone nor one whose own write handler closes the channel can take any more.
    bool canFlush = IsLive(state) && !state.has(CHANNEL_WRITING);
    if (!canFlush) DiscardOutput(state);
    int error = canFlush ? FlushChannel(interp, state) : CloseDevice(interp, state, 0);
    UpdateInterest(state);
    return error ? error : readSideError;
}

int CloseWriteSide(Kob_Interp* interp, ChannelState& state) {
    bool isUnderWay = state.has(BG_FLUSH_SCHEDULED | CHANNEL_CLOSEDWRITE);
    state.flags |= CHANNEL_CLOSEDWRITE;
    return isUnderWay ? 0 : FlushChannel(interp, state);
}

int ReportClose(Kob_Interp* interp, ChannelState& state, int error) {
    if (KobChanCaughtErrorBypass(interp, state.bottomChanPtr)) {
        Kob_SetErrno(error ? error : KOB_EINVAL);
        return KOB_ERROR;
    }
    if (!error) return KOB_OK;
    Kob_SetErrno(error);
    if (interp && IsEmpty(Kob_GetObjResult(interp))) return FailWithErrorText(interp, error);
    return KOB_ERROR;
}

// The records stay for the interpreters that hold them.
void MakeDefunct(ChannelState& state) {
    Kob_ClearChannelHandlers(state.topChanPtr);
    for (ChannelRef layer(state.topChanPtr); layer; layer = layer->downChanPtr) {
        CallCloseProc(nullptr, layer, 0);
        layer->instanceData = nullptr;
    }
    state.flags |= CHANNEL_DEFUNCT;
    state.encoding.reset();
}

bool AwaitsShutdown(const ChannelState& state) {
    return IsLive(state) && (!state.has(CHANNEL_INCLOSE | CHANNEL_CLOSED) || state.has(BG_FLUSH_SCHEDULED));
}

// What a non-blocking device does not take at once is lost.
void ShutDown(ChannelState& state, bool waitForOutput) {
    state.flags &= ~BG_FLUSH_SCHEDULED;
    StopCopies(state);
    if (waitForOutput && !state.isBlocking()) SwitchBlockMode(nullptr, state, KOB_MODE_BLOCKING);
    if (Kob_IsStandardChannel(state.topChanPtr)) state.refCount--;
    if (state.refCount > 0) {
        if (state.has(KOB_WRITABLE)) FinishOutputEncoding(state);
        FlushChannel(nullptr, state);
    } else {
        Kob_Close(nullptr, state.topChanPtr);
    }
    DiscardOutput(state);
    if (!IsLive(state)) return;
    if (state.refCount > 0) return MakeDefunct(state);
    CloseDevice(nullptr, state, 0);
}

}  // namespace

Failure FailRecursiveClose(Kob_Interp* interp) {
    return Fail(interp, "illegal recursive call to close through close-handler of channel");
}

Failure FailSideNotOpen(Kob_Interp* interp, int direction) {
    return Fail(interp, "Half-close of %s-side not possible, side not opened or already closed",
                kDirections.nameOf(direction));
}

int CloseDevice(Kob_Interp* interp, ChannelState& state, int flushError) {
    if (HasOutput(state)) Panic("KobFlush, closed channel: queued output left");
    ChannelRef top(state.topChanPtr);
    if (!top->typePtr) return flushError;
    state.flags &= ~(BG_FLUSH_SCHEDULED | CHANNEL_WRITING);
    DiscardInput(state);
    MoveMessageToInterp(interp, state.pendingMessage);
    CutChannel(top);
    int error = CloseOutcome(interp, state, flushError, CallCloseProc(interp, top, 0));
    CancelInputTimer(state);
    RetireLayer(top);

    Channel* lower = top->downChanPtr;
    if (!lower) {
        for (auto* buffer : {&state.input, &state.spareInBuffer, &state.partialLine.text, &state.curOut}) *buffer = {};
        state.encoding.reset();
        return error;
    }
    state.topChanPtr = lower;
    lower->upChanPtr = nullptr;
    SpliceChannel(lower);
    return Kob_Close(interp, lower) == KOB_OK || error ? error : Kob_GetErrno();
}

int CloseDirection(Kob_Interp* interp, ChannelState& state, int direction, int flushError) {
    if (direction == KOB_READABLE) {
        DiscardInput(state);
    } else {
        if (HasOutput(state)) Panic("ClosechanHalf, closed write-side of channel: queued output left");
        MoveMessageToInterp(interp, state.pendingMessage);
    }
    int closeError = CallCloseProc(nullptr, state.topChanPtr, direction);
    if (closeError) {
        state.flags &= ~CHANNEL_CLOSEDWRITE;
    } else {
        state.flags &= ~direction;
        state.creationMode &= ~direction;
    }
    // With nobody to tell now, an error of the background flush waits for the next operation.
    return interp ? CloseOutcome(interp, state, flushError, closeError) : flushError ? flushError : closeError;
}

int Kob_Close(Kob_Interp* interp, Kob_Channel channel) {
    if (!channel) return KOB_OK;
    ChannelState& state = *channel->state;
    ChannelRef held = Hold(state);
    LetGoOfStdChannel(state);
    if (state.refCount > 0) Panic("called Kob_Close on channel with refCount > 0");
    if (state.has(CHANNEL_INCLOSE)) return FailRecursiveClose(interp);

    int stickyError = PrepareToClose(interp, state);
    int code = ReportClose(interp, state, FlushAndClose(interp, state));
    return stickyError ? FailWithErrorText(interp, stickyError) : code;
}

int Kob_CloseEx(Kob_Interp* interp, Kob_Channel channel, int direction) {
    direction &= kBothDirections;
    if (!channel || !direction) return Kob_Close(interp, channel);
    ChannelRef held(channel);
    ChannelState& state = *channel->state;
    if (!IsLive(channel)) return FailInvalidChannel(interp);

    const Kob_ChannelType& type = *channel->typePtr;
    if (direction == kBothDirections)
        return Fail(interp, "double-close of channels not supported by %ss", type.typeName);
    if (!type.close2Proc) return Fail(interp, "half-close of channels not supported by %ss", type.typeName);
    if (channel != state.topChanPtr) return Fail(interp, "half-close not applicable to stack of transformations");
    if (!state.has(direction)) return FailSideNotOpen(interp, direction);
    if (state.has(CHANNEL_INCLOSE)) return FailRecursiveClose(interp);

    int error = direction == KOB_READABLE ? CloseDirection(interp, state, direction, 0) : CloseWriteSide(interp, state);
    return ReportClose(interp, state, error);
}

void Kob_CreateCloseHandler(Kob_Channel channel, Kob_CloseProc* proc, void* clientData) {
    channel->state->closeCallbacks.push_back({proc, clientData});
}

void Kob_DeleteCloseHandler(Kob_Channel channel, Kob_CloseProc* proc, void* clientData) {
    auto& callbacks = channel->state->closeCallbacks;
    auto newest = std::find(callbacks.rbegin(), callbacks.rend(), CloseCallback{proc, clientData});
    if (newest != callbacks.rend()) callbacks.erase(newest.base() - 1);
}

void KobFinalizeIOSubsystem(bool waitForOutput) {
    // The scripts behind one channel may close others, and open new ones.
    std::vector<ChannelRef> channels;
    do {
        channels.clear();
        for (ChannelState* state = FirstChannelState(); state; state = state->nextState) {
            if (AwaitsShutdown(*state)) channels.push_back(Hold(*state));
        }
        for (const ChannelRef& channel : channels) {
            if (AwaitsShutdown(*channel->state)) ShutDown(*channel->state, waitForOutput);
        }
    } while (!channels.empty());
}

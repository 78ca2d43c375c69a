/*
 * Decides what a driver has to watch and passes on what it reports. Each change of handlers
 * recomputes interestMask, from which ApplyInterest derives the mask for the driver, with a timer
 * standing in for the device while unread input is buffered. An event enters through
 * Kob_NotifyChannel, passes the transformations above its layer, may serve a background flush, and
 * then reaches the handlers. Event scripts are handlers as well, each with its EventScriptRecord
 * as client data. Handlers and drivers can run scripts that close the channel, so references are
 * held around those calls.
 */
#include "channel/kobIOEvents.h"

#include <algorithm>

#include "base/kobPreserve.h"
#include "channel/kobIOCopy.h"
#include "channel/kobIOInput.h"
#include "channel/kobIOOutput.h"
#include "values/kobPosixError.h"

namespace {

// The device will not report these bytes again.
bool HasInputToReport(const ChannelState& state) {
    // CHANNEL_NEED_MORE_DATA means that the last read could make nothing of the buffered bytes.
    // Reporting them again would only keep the event loop busy until more arrive.
    return (state.interestMask & KOB_READABLE) && !state.has(CHANNEL_NEED_MORE_DATA) && UnreadByteCount(state) > 0;
}

void ReportBufferedInput(void* clientData) {
    ChannelState& state = *static_cast<ChannelState*>(clientData);
    ChannelRef held = Hold(state);
    // The timer that has fired is spent. A 0 here lets ApplyInterest create the next one.
    state.timer = 0;
    if (!HasInputToReport(state)) return UpdateInterest(state);
    // Set again first, for a handler that enters the event loop itself.
    state.timer = Kob_CreateTimerHandler(0, ReportBufferedInput, &state);
    Kob_NotifyChannel(state.topChanPtr, KOB_READABLE);
}

void NoteChangedHandlers(ChannelState& state) {
    ChannelRef held = Hold(state);
    state.interestMask = 0;
    // Built anew from all handlers, since another one may still want a bit that the changed
    // handler gave up.
    for (const ChannelHandler& handler : state.handlers) state.interestMask |= handler.mask;
    UpdateInterest(state);
}

auto FindHandler(Channel* channel, Kob_ChannelProc* proc, void* clientData) {
    return std::ranges::find_if(channel->state->handlers, [&](const ChannelHandler& handler) {
        return handler.chanPtr == channel && handler.proc == proc && handler.clientData == clientData;
    });
}

// Newest first. The place is kept as a serial number, so that a handler may create and delete any others.
void CallHandlers(ChannelState& state, int mask) {
    // Handlers are appended with rising serials, so the list is sorted for the search. With 3, 5
    // and 8 the calls go 8, 5, 3, and if 8 deletes 5, the next is 3. A handler created meanwhile
    // has a higher serial and is not called in this round.
    for (uint64_t serial = state.lastHandlerSerial + 1;;) {
        auto called = std::ranges::lower_bound(state.handlers, serial, {}, &ChannelHandler::serial);
        if (called == state.handlers.begin()) return;
        // A copy, since the call may erase the entry or make the list move.
        ChannelHandler handler = called[-1];
        serial = handler.serial;
        if (handler.mask & mask) handler.proc(handler.clientData, handler.mask & mask);
    }
}

// What is left of an event after the transformations above the layer have seen it.
int PassUpwards(ChannelRef layer, int mask) {
    while (mask && layer->upChanPtr) {
        layer = layer->upChanPtr;
        // A transformation may clear bits that it deals with itself, and an empty mask ends the
        // event. A layer without a handlerProc lets it through unchanged.
        if (IsLive(layer) && layer->typePtr->handlerProc) mask = layer->typePtr->handlerProc(layer->instanceData, mask);
    }
    return mask;
}

auto FindEventScript(ChannelState& state, Kob_Interp* interp, int direction) {
    return std::ranges::find_if(
        state.eventScripts, [&](const auto& record) { return record->interp == interp && record->mask == direction; });
}

}  // namespace

void ApplyInterest(ChannelState& state) {
    if (!IsLive(state)) return;
    SavedErrno saved;
    int mask = state.interestMask;
    // A background flush needs the writable event even if no handler asks for it.
    if (state.has(BG_FLUSH_SCHEDULED)) mask |= KOB_WRITABLE;
    if (HasInputToReport(state)) {
        // The timer reports reading in place of the device until the buffered input is used up.
        mask &= ~(KOB_READABLE | KOB_EXCEPTION);
        if (!state.timer) state.timer = Kob_CreateTimerHandler(0, ReportBufferedInput, &state);
    }
    // Remembered so that HasInterest still lets one more call through when the last interest has
    // gone, to tell the driver to stop watching.
    state.watchedMask = mask;
    state.topChanPtr->typePtr->watchProc(state.topChanPtr->instanceData, mask);
}

void CancelInputTimer(ChannelState& state) { Kob_DeleteTimerHandler(std::exchange(state.timer, 0)); }

void Kob_CreateChannelHandler(Kob_Channel channel, int mask, Kob_ChannelProc* proc, void* clientData) {
    ChannelState& state = *channel->state;
    // The same channel, procedure and client data mean the same handler. Only its mask changes,
    // and it keeps its serial and so its turn.
    if (auto handler = FindHandler(channel, proc, clientData); handler != state.handlers.end()) {
        handler->mask = mask;
    } else {
        state.handlers.push_back({channel, proc, clientData, mask, ++state.lastHandlerSerial});
    }
    NoteChangedHandlers(state);
}

void Kob_DeleteChannelHandler(Kob_Channel channel, Kob_ChannelProc* proc, void* clientData) {
    ChannelState& state = *channel->state;
    auto handler = FindHandler(channel, proc, clientData);
    // An unknown handler is ignored. Await depends on this if a copy is ended before its new
    // handler exists.
    if (handler == state.handlers.end()) return;
    state.handlers.erase(handler);
    NoteChangedHandlers(state);
}

void Kob_ClearChannelHandlers(Kob_Channel channel) {
    ChannelRef held(channel);
    ChannelState& state = *channel->state;
    // Ending copies deletes their handlers, which can set the input timer again, so the timer is
    // cancelled after this.
    StopCopies(state);
    CancelInputTimer(state);
    state.handlers.clear();
    state.interestMask = 0;
    state.eventScripts.clear();
}

void Kob_NotifyChannel(Kob_Channel channel, int mask) {
    ChannelRef held(channel);
    ChannelState& state = *channel->state;
    mask = PassUpwards(held, mask);
    if (!mask) return;
    if (state.has(BG_FLUSH_SCHEDULED) && (mask & KOB_WRITABLE)) {
        // A flush that succeeds uses up the writable event. After a failed one the handlers still
        // get it.
        if (FlushChannel(nullptr, state, FlushMode::Background) == 0) mask &= ~KOB_WRITABLE;
    }
    CallHandlers(state, mask);
    UpdateInterest(state);
}

Kob_Obj* GetEventScript(ChannelState& state, Kob_Interp* interp, int direction) {
    auto found = FindEventScript(state, interp, direction);
    return found == state.eventScripts.end() ? nullptr : (*found)->script.get();
}

void SetEventScript(ChannelState& state, Kob_Interp* interp, int direction, Kob_Obj* script) {
    Channel* channel = state.bottomChanPtr;
    auto found = FindEventScript(state, interp, direction);
    if (found == state.eventScripts.end()) {
        if (!script) return;
        state.eventScripts.push_back(
            std::make_unique<EventScriptRecord>(EventScriptRecord{channel, interp, direction, ObjRef(script)}));
        // The handler keeps the address of the record, which stays the same when the vector grows
        // because each record is allocated on its own.
        Kob_CreateChannelHandler(channel, direction, KobChannelEventScriptInvoker, state.eventScripts.back().get());
    } else if (script) {
        (*found)->script = script;
    } else {
        // The record leaves the list before its handler is deleted, since that can run a script,
        // but it lives on until the handler no longer points to it.
        std::unique_ptr<EventScriptRecord> record = std::move(*found);
        state.eventScripts.erase(found);
        Kob_DeleteChannelHandler(channel, KobChannelEventScriptInvoker, record.get());
    }
}

void DeleteEventScripts(ChannelState& state, Kob_Interp* interp) {
    for (int direction : {KOB_READABLE, KOB_WRITABLE}) SetEventScript(state, interp, direction, nullptr);
}

void KobChannelEventScriptInvoker(void* clientData, int) {
    // A copy, since the script may delete its own record.
    EventScriptRecord record = *static_cast<EventScriptRecord*>(clientData);
    Preserved interp(record.interp);
    ChannelRef channel(record.chanPtr);
    int code = Kob_EvalObjEx(interp, record.script, KOB_EVAL_GLOBAL);
    if (code == KOB_OK) return;
    // A failing script is removed before the error is reported, or it would fail again at the next
    // event.
    SetEventScript(*channel->state, interp, record.mask, nullptr);
    Kob_BackgroundException(interp, code);
}

// Making channels, the list of those that are open, and the life of their records.
#include "channel/kobChannel.h"

#include "channel/kobChannelTable.h"
#include "channel/kobIOErrors.h"
#include "values/kobListObj.h"

namespace {

// Channels are built as a layer record plus a shared state, and every state is linked into one
// list whose head is this pointer. Creation checks the driver type, fills both records, then
// splices the state in, which tells the drivers of its layers; cutting it out tells them again. A
// layer's memory goes once it is both retired and unreferenced, whichever happens last. Operations
// first pass through the check here, which turns the condition of the state into an errno.
ChannelState* firstState = nullptr;

// A bad driver type panics here, before anything is allocated. The input and output procedures are
// demanded only for the directions in the mode, so a read-only channel may lack outputProc.
void CheckChannelType(const Kob_ChannelType& type, int mode) {
    const char* name = type.typeName;
    if (!name) Panic("channel does not have a type name");
    if (type.version != KOB_CHANNEL_VERSION_5) Panic("channel type %s must be version KOB_CHANNEL_VERSION_5", name);
    if (!type.close2Proc) Panic("channel type %s must define close2Proc", name);
    if ((mode & KOB_READABLE) && !type.inputProc) {
        Panic("channel type %s must define inputProc when used for reader channel", name);
    }
    if ((mode & KOB_WRITABLE) && !type.outputProc) {
        Panic("channel type %s must define outputProc when used for writer channel", name);
    }
    if (!type.watchProc) Panic("channel type %s must define watchProc", name);
}

// Only the bottom layer, which has nothing below it, owns the state. Deleting a higher layer drops
// its reference to the one below, which may free that one in turn.
void FreeLayer(Channel* layer) {
    if (!layer->downChanPtr) delete layer->state;
    delete layer;
}

void TellEveryLayer(const ChannelState& state, int action) {
    for (Channel* layer = state.bottomChanPtr; layer; layer = layer->upChanPtr) SendThreadAction(layer, action);
}

// Why the channel may not be used, or 0.
int Obstacle(ChannelState& state, int directions) {
    // A deferred error comes first, even for raw access, and is reported once: the exchange clears
    // it and its message becomes the pending one.
    if (state.deferredError) {
        state.pendingMessage = std::move(state.deferredMessage);
        return std::exchange(state.deferredError, 0);
    }
    bool raw = directions & CHANNEL_RAW_ACCESS;
    // Raw access excuses a closed channel but not a wrong direction. One matching direction is
    // enough.
    if ((state.has(CHANNEL_CLOSED) && !raw) || !(state.mode() & directions)) return KOB_EACCES;
    // A copy blocks only its own side: with csPtrR set, reading gives KOB_EBUSY while writing
    // passes.
    bool busy = (state.csPtrR && (directions & KOB_READABLE)) || (state.csPtrW && (directions & KOB_WRITABLE));
    if (busy && !raw) return KOB_EBUSY;
    return IsLive(state) ? 0 : KOB_EINVAL;
}

}  // namespace

Kob_Channel Kob_CreateChannel(const Kob_ChannelType* type, const char* name, void* instanceData, int mode) {
    CheckChannelType(*type, mode);
    auto* state = new ChannelState;
    auto* channel = new Channel{.state = state, .instanceData = instanceData, .typePtr = type};
    state->channelName = Text(name);
    state->flags = state->creationMode = mode;
    // This must precede the splice, which reaches the layers through bottomChanPtr.
    state->topChanPtr = state->bottomChanPtr = channel;
    state->encoding = KobSystemEncoding();

    SpliceChannel(channel);
    FillClosedStdChannel(channel);
    return channel;
}

void KobChannelRelease(Channel* layer) {
    if (layer->refCount <= 0) Panic("Channel released more than preserved");
    // An open layer stays even at count zero, because RetireLayer will free it. If it was retired
    // while held once, this release takes the count from 1 to 0 and frees it.
    if (--layer->refCount == 0 && !layer->typePtr) FreeLayer(layer);
}

// The caller must hold a reference if it uses the layer afterwards.
void RetireLayer(Channel* layer) {
    ForgetStdLayer(layer);
    layer->typePtr = nullptr;
    layer->instanceData = nullptr;
    if (layer->refCount == 0) FreeLayer(layer);
}

void SetProfile(ChannelState& state, int profile) {
    for (Converter* converter : {&state.inputConverter, &state.outputConverter}) {
        // Only the profile bits are replaced; other flags, such as KOB_ENCODING_START, survive.
        converter->flags = (converter->flags & ~KOB_ENCODING_PROFILE_MASK) | profile;
    }
}

bool CheckChannelFully(ChannelState& state, int directions) {
    if (int error = Obstacle(state, directions)) [[unlikely]] {
        Kob_SetErrno(error);
        return false;
    }
    // The mask drops CHANNEL_RAW_ACCESS, so a raw read clears the flag too, but a request for both
    // directions does not.
    if ((directions & kBothDirections) == KOB_READABLE) state.flags &= ~CHANNEL_NEED_MORE_DATA;
    return true;
}

Failure FailInvalidChannel(Kob_Interp* interp) {
    Kob_SetErrno(KOB_EINVAL);
    return Fail(interp, "unable to access channel: invalid channel");
}

ChannelState* FirstChannelState() { return firstState; }

void SpliceChannel(Channel* channel) {
    ChannelState* state = channel->state;
    if (state->nextState) Panic("SpliceChannel: trying to add channel used in different list");
    state->nextState = std::exchange(firstState, state);
    if (state->nextState) state->nextState->previousState = state;
    TellEveryLayer(*state, KOB_CHANNEL_THREAD_INSERT);
}

void CutChannel(Channel* channel) {
    ChannelState* state = channel->state;
    // The link is whichever pointer should lead to this state: the predecessor's nextState, or the
    // list head when there is none. One assignment then unlinks either case.
    ChannelState*& link = state->previousState ? state->previousState->nextState : firstState;
    if (link != state) Panic("FlushChannel: damaged channel list");
    link = state->nextState;
    if (link) link->previousState = state->previousState;
    // Cleared links let the state be spliced in again.
    state->nextState = state->previousState = nullptr;
    TellEveryLayer(*state, KOB_CHANNEL_THREAD_REMOVE);
}

void SendThreadAction(Channel* layer, int action) {
    if (IsLive(layer) && layer->typePtr->threadActionProc)
        layer->typePtr->threadActionProc(layer->instanceData, action);
}

int Kob_GetChannelHandle(Kob_Channel channel, int direction, void** handle) {
    // Whichever layer is passed, the bottom one is asked. On failure the message is stored on the
    // channel and the handle is left unwritten.
    Channel* bottom = channel->state->bottomChanPtr;
    if (IsLive(bottom) && bottom->typePtr->getHandleProc) {
        return bottom->typePtr->getHandleProc(bottom->instanceData, direction, handle);
    }
    Kob_Obj* text = ObjFormat("channel \"%s\" does not support OS handles", bottom->state->channelName);
    Kob_SetChannelError(bottom, NewList({text}));
    return KOB_ERROR;
}

const char* Kob_GetChannelName(Kob_Channel channel) { return channel->state->channelName.c_str(); }
// Null once the layer is retired.
const Kob_ChannelType* Kob_GetChannelType(Kob_Channel channel) { return channel->typePtr; }
void* Kob_GetChannelInstanceData(Kob_Channel channel) { return channel->instanceData; }
int Kob_GetChannelMode(Kob_Channel channel) { return channel->state->mode(); }
Kob_ThreadId Kob_GetChannelThread(Kob_Channel) { return Kob_GetCurrentThread(); }
Kob_Channel Kob_GetStackedChannel(Kob_Channel layer) { return layer->downChanPtr; }
Kob_Channel Kob_GetTopChannel(Kob_Channel channel) { return channel->state->topChanPtr; }

const char* Kob_ChannelName(const Kob_ChannelType* type) { return type->typeName; }
int Kob_ChannelVersion(const Kob_ChannelType* type) { return type->version; }
Kob_DriverInputProc* Kob_ChannelInputProc(const Kob_ChannelType* type) { return type->inputProc; }
Kob_DriverOutputProc* Kob_ChannelOutputProc(const Kob_ChannelType* type) { return type->outputProc; }
// CheckChannelType does not insist on this procedure, so the answer may be null.
Kob_DriverSetOptionProc* Kob_ChannelSetOptionProc(const Kob_ChannelType* type) { return type->setOptionProc; }
Kob_DriverGetOptionProc* Kob_ChannelGetOptionProc(const Kob_ChannelType* type) { return type->getOptionProc; }
Kob_DriverWatchProc* Kob_ChannelWatchProc(const Kob_ChannelType* type) { return type->watchProc; }
Kob_DriverGetHandleProc* Kob_ChannelGetHandleProc(const Kob_ChannelType* type) { return type->getHandleProc; }
Kob_DriverClose2Proc* Kob_ChannelClose2Proc(const Kob_ChannelType* type) { return type->close2Proc; }
Kob_DriverBlockModeProc* Kob_ChannelBlockModeProc(const Kob_ChannelType* type) { return type->blockModeProc; }
Kob_DriverFlushProc* Kob_ChannelFlushProc(const Kob_ChannelType* type) { return type->flushProc; }
Kob_DriverHandlerProc* Kob_ChannelHandlerProc(const Kob_ChannelType* type) { return type->handlerProc; }
Kob_DriverWideSeekProc* Kob_ChannelWideSeekProc(const Kob_ChannelType* type) { return type->wideSeekProc; }
Kob_DriverThreadActionProc* Kob_ChannelThreadActionProc(const Kob_ChannelType* type) { return type->threadActionProc; }
Kob_DriverTruncateProc* Kob_ChannelTruncateProc(const Kob_ChannelType* type) { return type->truncateProc; }

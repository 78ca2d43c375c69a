// A copy either converts, reading characters and writing them again, or, where that could not change a byte, moves
// whole buffers. In the background it takes one step for each event, and waits for one channel at a time, so that it
// never reads faster than it writes.
#include "channel/kobIOCopy.h"

#include <algorithm>

#include "base/kobPreserve.h"
#include "channel/kobIOErrors.h"
#include "channel/kobIOInput.h"
#include "channel/kobIOOptions.h"
#include "channel/kobIOOutput.h"
#include "values/kobListObj.h"
#include "values/kobStringObj.h"

// While a copy runs, the input's csPtrR and the output's csPtrW both point to its CopyState and
// share a single reference, which StopCopy takes over and drops.
struct CopyState {
    ChannelRef input, output;
    int readFlags, writeFlags;  // as they were before the copy
    Kob_WideInt toRead;         // negative for all
    Kob_Interp* interp;
    ObjRef callback;  // none for a copy in the foreground
    bool movesBytes;

    Kob_WideInt total = 0;
    bool inputEnded = false;
    int error = 0;
    std::string errorMessage;
    int awaited = 0;  // the direction of the channel that has the copy's handler
    // Set only when there is nothing to read, so that the callback still comes from the event
    // loop.
    Kob_TimerToken timer = 0;
    int refCount = 1;  // the channels' together, and one for each step in progress

    ChannelState& in() const { return *input->state; }
    ChannelState& out() const { return *output->state; }
    // StopCopy clears csPtrR, so this tells after a call that may have run a script whether the
    // copy was ended meanwhile. The object outlives that only while a CopyRef holds it.
    bool isRunning() const { return in().csPtrR == this; }
    bool isComplete() const { return toRead == 0 || inputEnded; }
};

namespace {

void ReleaseCopy(CopyState* copy) {
    if (--copy->refCount == 0) delete copy;
}

using CopyRef = Ref<CopyState, ReleaseCopy>;

void CopyEventProc(void* clientData, int mask);
void StopWithInterp(void* clientData, Kob_Interp* interp);

// A count is in characters while raw moves count bytes, so a limited copy needs a binary encoding
// on both sides. Ten characters of a two-byte encoding, for example, have to be decoded, since
// NextAmount would otherwise stop after ten bytes.
bool CanMoveBytes(const ChannelState& in, const ChannelState& out, Kob_WideInt count) {
    if (in.inEofChar || in.inputTranslation != KOB_TRANSLATE_LF || out.outputTranslation != KOB_TRANSLATE_LF)
        return false;
    if (in.encoding != out.encoding) return false;
    return HasBinaryEncoding(in) || (count < 0 && in.inputConverter.profile() == KOB_ENCODING_PROFILE_KOB8 &&
                                     out.inputConverter.profile() == KOB_ENCODING_PROFILE_KOB8);
}

// Makes the channel's blocking mode that of the flags.
int AdoptBlockMode(Kob_Interp* interp, ChannelState& state, int flags) {
    if (!((state.flags ^ flags) & CHANNEL_NONBLOCKING)) return KOB_OK;
    return SwitchBlockMode(interp, state, flags & CHANNEL_NONBLOCKING ? KOB_MODE_NONBLOCKING : KOB_MODE_BLOCKING);
}

// Waits for the input to be readable, for the output to be writable, or with 0 for neither.
void Await(CopyState& copy, int direction) {
    auto channelFor = [&](int side) { return side == KOB_READABLE ? copy.input.get() : copy.output.get(); };
    // The new direction is recorded before any handler changes, because those calls can run a
    // script that ends the copy and so comes back here with 0.
    int previous = std::exchange(copy.awaited, direction);
    if (previous == direction) return;
    if (previous) Kob_DeleteChannelHandler(channelFor(previous), CopyEventProc, &copy);
    // If such a nested call has set awaited to 0, creating the handler now would leave it with a
    // pointer to a copy that is over.
    if (direction && copy.awaited == direction) {
        Kob_CreateChannelHandler(channelFor(direction), direction, CopyEventProc, &copy);
    }
}

void StopCopy(CopyState& copy) {
    if (!copy.isRunning()) return;
    // Takes over the reference of the two channel pointers, which keeps the copy alive to the end
    // of this function even if no step holds it.
    CopyRef channelsShare = CopyRef::Adopt(&copy);
    // The pointers go first. What follows can run scripts, and a second StopCopy from there has to
    // return at the check above.
    copy.in().csPtrR = nullptr;
    copy.out().csPtrW = nullptr;
    Kob_DeleteTimerHandler(copy.timer);
    if (copy.callback) Kob_RemoveInterpDeleteCallback(copy.interp, StopWithInterp, &copy);
    // Only the buffering bits go back. The rest of writeFlags is a snapshot from the start, and
    // would wipe out marks that the channel has gained since.
    copy.out().flags = (copy.out().flags & ~kBufferingFlags) | (copy.writeFlags & kBufferingFlags);
    AdoptBlockMode(nullptr, copy.in(), copy.readFlags);
    AdoptBlockMode(nullptr, copy.out(), copy.writeFlags);
    Await(copy, 0);
}

void StopWithInterp(void* clientData, Kob_Interp*) { StopCopy(*static_cast<CopyState*>(clientData)); }

// Records errno as the copy's failure on one side.
void FailCopy(CopyState& copy, int direction) {
    ChannelState& state = direction == KOB_READABLE ? copy.in() : copy.out();
    // Taken out of the channel even when it is not used, so that a later error there does not
    // report it. A copy that moves bytes describes the error number instead.
    ObjRef driverMessage = std::move(state.pendingMessage);
    copy.error = Kob_GetErrno();
    ObjRef reason =
        driverMessage && !copy.movesBytes ? MessageText(driverMessage) : ObjRef(NewString(Kob_ErrnoMsg(copy.error)));
    copy.errorMessage =
        StrFormat("error %s \"%s\": %s", direction == KOB_READABLE ? "reading" : "writing", state.channelName, reason);
}

// FailCopy reads errno, so it has to follow the failed CheckChannel directly.
bool TakeDeferredError(CopyState& copy, ChannelState& state, int direction) {
    if (!state.deferredError || CheckChannel(state, direction | CHANNEL_RAW_ACCESS)) return false;
    FailCopy(copy, direction);
    return true;
}

// An unlimited copy keeps its negative toRead. A limited one counts down, from 10 to 6 after 4
// characters, and isComplete takes 0 as done. A step handles no more than NextAmount, so this does
// not fall below 0.
void Count(CopyState& copy, Kob_Size count) {
    copy.total += count;
    if (copy.toRead > 0) copy.toRead -= count;
}

// One step handles at most one input buffer. With a bufSize of 4096, a copy of 10000 asks for
// 4096, 4096 and 1808.
Kob_Size NextAmount(const CopyState& copy) {
    Kob_Size most = copy.in().bufSize;
    return copy.toRead < 0 ? most : static_cast<Kob_Size>(std::min<Kob_WideInt>(copy.toRead, most));
}

// The two kinds of step return whether the input had all that was asked of it.
bool CopyChars(CopyState& copy) {
    ChannelState& in = copy.in();
    Kob_Size wanted = NextAmount(copy);
    ObjRef text(NewObj());
    // A blocking input may return early with what has arrived, so that a foreground copy passes
    // data on without waiting for a full buffer.
    Kob_Size count = DoReadChars(in, text, wanted, in.isBlocking(), false);
    // A blocking read fails as a whole at malformed input, though the text holds what came before
    // it. Those characters are written and counted first, and the next step meets the fault with
    // nothing in front of it.
    if (count < 0 && Kob_GetErrno() == KOB_EILSEQ && !IsEmpty(text)) count = CharLength(text);
    if (!copy.isRunning()) return false;

    if (count < 0) {
        FailCopy(copy, KOB_READABLE);
    } else if (count > 0 && WriteValue(copy.out(), text) < 0) {
        FailCopy(copy, KOB_WRITABLE);
    } else {
        Count(copy, count);
        copy.inputEnded = Kob_Eof(copy.input);
    }
    return count == wanted;
}

// The whole buffer changes hands without copying if all of it is wanted, and MoveBytes relies on
// the input being empty afterwards. Otherwise the front part is copied and consumed.
ChannelBuffer TakeInputBuffer(ChannelState& in, Kob_Size count) {
    ReconsiderInput(in);
    if (count == in.input.size()) return std::move(in.input);
    ChannelBuffer part(count);
    part.add(static_cast<Kob_Size>(in.input.view().copy(part.insertPoint(), count)));
    ConsumeInput(in, count);
    return part;
}

bool MoveBytes(CopyState& copy) {
    ChannelState& in = copy.in();
    // GetInput also returns an error when no data is there yet. CHANNEL_BLOCKED tells that case
    // from a real failure.
    if (in.input.empty() && GetInput(in) != 0 && !in.has(CHANNEL_BLOCKED)) FailCopy(copy, KOB_READABLE);
    if (copy.error || !copy.isRunning()) return false;

    if (Kob_Size count = std::min(in.input.size(), NextAmount(copy))) {
        ChannelState& out = copy.out();
        // What was written earlier has to enter the queue ahead of the moved bytes.
        if (!out.curOut.empty()) out.outQueue.pushBack(std::move(out.curOut));
        out.outQueue.pushBack(TakeInputBuffer(in, count));
        if (FlushChannel(nullptr, out) == 0) {
            Count(copy, count);
        } else {
            FailCopy(copy, KOB_WRITABLE);
        }
    }
    // The device may be at its end while the buffer still holds bytes for the next step.
    copy.inputEnded = in.input.empty() && in.has(CHANNEL_EOF);
    return !in.input.empty() || !in.has(CHANNEL_BLOCKED);
}

bool Step(CopyState& copy) {
    // This comes before the test for completeness, so that a copy which only waits for its output
    // to drain still hears of a failed background flush.
    if (TakeDeferredError(copy, copy.in(), KOB_READABLE) || TakeDeferredError(copy, copy.out(), KOB_WRITABLE))
        return false;
    if (copy.isComplete()) return false;
    return copy.movesBytes ? MoveBytes(copy) : CopyChars(copy);
}

int CopyInForeground(CopyState& copy) {
    while (!copy.error && !copy.isComplete() && copy.isRunning()) Step(copy);
    // The copy was ended from outside, for example by StopCopies, and left no error of its own. A
    // closed input is blamed, else the output.
    if (!copy.isRunning() && !copy.error) {
        Kob_SetErrno(KOB_EINVAL);
        FailCopy(copy, copy.in().has(CHANNEL_CLOSED) ? KOB_READABLE : KOB_WRITABLE);
    }
    StopCopy(copy);
    if (!copy.error) return copy.interp ? Succeed(copy.interp, copy.total) : KOB_OK;
    FailWithErrorText(copy.interp, copy.error);
    return Fail(copy.interp, "%s", copy.errorMessage);
}

void FinishInBackground(CopyState& copy) {
    Preserved interp(copy.interp);
    // The copy ends before its callback runs, so that the script finds both channels free for
    // another one.
    StopCopy(copy);
    if (Kob_InterpDeleted(interp)) return;
    // The words are added to a duplicate, which leaves the callback itself unchanged. A callback
    // "done" becomes "done 4096", with the message as a further word after an error.
    ObjRef command(Kob_DuplicateObj(copy.callback));
    int code = Kob_ListObjAppendElement(interp, command, ObjRef(NewInt(copy.total)));
    if (code == KOB_OK && copy.error) ListAppend(command, copy.errorMessage);
    if (code == KOB_OK) code = Kob_EvalObjEx(interp, command, KOB_EVAL_GLOBAL);
    if (code != KOB_OK) Kob_BackgroundException(interp, code);
}

void CopyEventProc(void* clientData, int) {
    // A reference of its own, since the step may end the copy and drop that of the channels.
    CopyRef copy(static_cast<CopyState*>(clientData));
    bool inputKeepsUp = Step(*copy);
    if (!copy->isRunning()) return;

    // An output that goes back to blocking would leave what it has not written yet lying until the next flush.
    bool isFlushing = copy->out().has(BG_FLUSH_SCHEDULED);
    bool mustDrain = isFlushing && !(copy->writeFlags & CHANNEL_NONBLOCKING);
    if (copy->error || (copy->isComplete() && !mustDrain)) return FinishInBackground(*copy);
    // While full reads keep coming, the copy stays with the writable event and spares itself a
    // change of handlers. After a short read it goes back to waiting for input.
    bool keepsWriting = inputKeepsUp && copy->awaited == KOB_WRITABLE;
    Await(*copy, isFlushing || keepsWriting ? KOB_WRITABLE : KOB_READABLE);
}

void StartInBackground(CopyState& copy) {
    Kob_AddInterpDeleteCallback(copy.interp, StopWithInterp, &copy);
    if (copy.toRead != 0) return Await(copy, KOB_READABLE);
    // With nothing to read no channel event is sure to come, so a timer of 0 makes the one call
    // that finishes the copy.
    copy.timer = Kob_CreateTimerHandler(
        0, [](void* clientData) { CopyEventProc(clientData, 0); }, &copy);
}

// Scripts behind the drivers run while the modes change, so that this has to be asked before and after.
int CheckAvailable(Kob_Interp* interp, const ChannelState& in, const ChannelState& out) {
    if (!IsLive(in) || !IsLive(out) || in.has(CHANNEL_CLOSED) || out.has(CHANNEL_CLOSED)) {
        return FailInvalidChannel(interp);
    }
    // Only the sides in use count: a channel may be the input of one copy and the output of
    // another.
    if (in.csPtrR || out.csPtrW) return Fail(interp, "channel \"%s\" is busy", (in.csPtrR ? in : out).channelName);
    return KOB_OK;
}

}  // namespace

int KobCopyChannel(Kob_Interp* interp, Kob_Channel input, Kob_Channel output, Kob_WideInt count, Kob_Obj* callback) {
    ChannelState& in = *input->state;
    ChannelState& out = *output->state;
    if (CheckAvailable(interp, in, out) != KOB_OK) return KOB_ERROR;
    // The flags are saved before any mode changes. Without an interpreter the callback is dropped,
    // and the copy runs in the foreground.
    CopyRef copy = CopyRef::Adopt(new CopyState{Hold(in), Hold(out), in.flags, out.flags, count, interp,
                                                ObjRef(interp ? callback : nullptr), CanMoveBytes(in, out, count)});

    int blockMode = copy->callback ? CHANNEL_NONBLOCKING : 0;
    if (AdoptBlockMode(interp, in, blockMode) != KOB_OK) return KOB_ERROR;
    if (AdoptBlockMode(interp, out, blockMode) != KOB_OK || CheckAvailable(interp, in, out) != KOB_OK) {
        AdoptBlockMode(nullptr, in, copy->readFlags);
        return KOB_ERROR;
    }
    // Unbuffered output leaves at each step, so that BG_FLUSH_SCHEDULED shows CopyEventProc
    // whether the output keeps up.
    out.flags = (out.flags & ~kBufferingFlags) | CHANNEL_UNBUFFERED;
    // With this mark left set, HasInputToReport would hold back input that is buffered already,
    // and a background copy could wait in vain.
    in.flags &= ~CHANNEL_NEED_MORE_DATA;
    in.csPtrR = out.csPtrW = CopyRef(copy).release();

    if (copy->movesBytes && HasOutput(out) && FlushChannel(nullptr, out) != 0) FailCopy(*copy, KOB_WRITABLE);
    if (!copy->callback) return CopyInForeground(*copy);
    // Nothing will be read after a failed flush. The 0 sends StartInBackground to its timer, and
    // the callback gets the error from there.
    if (copy->error) copy->toRead = 0;
    if (copy->isRunning()) StartInBackground(*copy);
    return KOB_OK;
}

// If a channel is copied to itself, both pointers name the same copy, and the first call clears
// the second pointer too.
void StopCopies(ChannelState& state) {
    if (state.csPtrR) StopCopy(*state.csPtrR);
    if (state.csPtrW) StopCopy(*state.csPtrW);
}

// This is a snapshot from the start of the copy, so marks set since then, such as CHANNEL_EOF, are
// not in it.
int FlagsWithoutCopy(const ChannelState& state) {
    return state.csPtrR ? state.csPtrR->readFlags : state.csPtrW ? state.csPtrW->writeFlags : state.flags;
}

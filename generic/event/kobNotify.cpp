// The generic half of the event loop: the queue, the sources that fill it, and the step that serves it.
//
// Whatever is called from here may queue and delete events and sources, and enter the loop again.

#include "event/kobNotify.h"

#include <algorithm>
#include <vector>

#include "base/kobPlatform.h"
#include "base/kobTime.h"
#include "event/kobTimer.h"

namespace {

// Keeps the queue of events and runs the steps that fill and empty it. Kob_DoOneEvent offers what
// is queued, lets the sources bound the wait through Kob_SetMaxBlockTime, waits through the
// installed hook or the platform, and lets the sources queue what they find before it offers the
// queue again. Kob_ServiceAll goes through the sources without waiting and serves until nothing
// more is handled. Both share `loop`, and set its service mode to KOB_SERVICE_NONE while they
// serve, so that a nested Kob_ServiceAll returns at once.
constexpr int kPositionBits = 3;

class EventQueue {
public:
    bool empty() const { return !first_; }

    void add(Kob_Event* event, int position) {
        switch (position & kPositionBits) {
            case KOB_QUEUE_TAIL: return InsertAfter(last_, event);
            case KOB_QUEUE_HEAD: return InsertAfter(nullptr, event);
            // Events queued here keep their own order: with A waiting, x and then y give x, y, A,
            // because y goes in after the mark that x left. Without a mark the event becomes the
            // first.
            case KOB_QUEUE_FRONT: return InsertAfter(std::exchange(frontRunEnd_, event), event);
            default: return;
        }
    }

    void removeIf(Kob_EventDeleteProc* predicate, void* clientData) {
        Kob_Event* previous = nullptr;
        // After a removal `previous` stays where it is, since its link already leads to the
        // following event.
        while (Kob_Event* event = LinkAfter(previous)) {
            if (predicate(event, clientData) == 1) {
                RemoveAfter(previous);
            } else {
                previous = event;
            }
        }
    }

    // Offers the events in turn until one is handled. Those without a procedure are running further up the stack.
    bool serveOne(int flags) {
        // Reading `next` after an offer relies on Offer answering true for a deleted event, which
        // ends the loop before freed memory is read.
        for (Kob_Event* event = first_; event; event = event->next) {
            if (event->proc && Offer(event, flags)) return true;
        }
        return false;
    }

private:
    // An event whose procedure is running; null once it has been deleted under it.
    struct Running {
        Kob_Event* event;
        Running* outer;
    };

    // Returns the link itself, so that inserting and removing need no separate case for the first
    // event.
    Kob_Event*& LinkAfter(Kob_Event* previous) { return previous ? previous->next : first_; }

    void InsertAfter(Kob_Event* previous, Kob_Event* event) {
        event->next = std::exchange(LinkAfter(previous), event);
        if (!event->next) last_ = event;
    }

    void RemoveAfter(Kob_Event* previous) {
        Kob_Event* event = LinkAfter(previous);
        LinkAfter(previous) = event->next;
        if (last_ == event) last_ = previous;
        if (frontRunEnd_ == event) frontRunEnd_ = previous;
        // Tells an Offer further up the stack that its event is gone, so that it leaves the freed
        // memory alone when the procedure returns.
        for (Running* running = running_; running; running = running->outer) {
            if (running->event == event) running->event = nullptr;
        }
        Kob_Free(event);
    }

    // Runs the procedure with `proc` set to null, which makes a nested serveOne pass over this
    // event. A procedure that declines is put back, so the event keeps its place and can be
    // offered again.
    bool Offer(Kob_Event* event, int flags) {
        Running running = {event, running_};
        ScopedValue innermost(running_, &running);
        Kob_EventProc* proc = std::exchange(event->proc, nullptr);
        bool handled = proc(event, flags);
        if (!running.event) return true;

        if (handled) {
            // The procedure may have queued or deleted neighbours, so the predecessor has to be
            // looked up afresh.
            Kob_Event* previous = nullptr;
            while (LinkAfter(previous) != event) previous = LinkAfter(previous);
            RemoveAfter(previous);
        } else {
            event->proc = proc;
        }
        return handled;
    }

    Kob_Event* first_ = nullptr;
    Kob_Event* last_ = nullptr;
    Kob_Event* frontRunEnd_ = nullptr;
    Running* running_ = nullptr;
};

struct EventSource {
    Kob_EventSourceProc* setupProc;
    Kob_EventSourceProc* checkProc;
    void* clientData;

    bool operator==(const EventSource&) const = default;
};

struct EventThreadData {
    EventQueue queue;
    std::vector<EventSource> sources;  // the newest last
    std::optional<Kob_Time> blockTime;
    bool inTraversal = false;  // sources are being set up, and the block time is not final
    int serviceMode = KOB_SERVICE_NONE;
    bool initialized = false;
    void* notifierData = nullptr;
};

constinit EventThreadData loop;
Kob_NotifierProcs hooks;

bool HasQueue(Kob_ThreadId thread) { return loop.initialized && thread == Kob_GetCurrentThread(); }

const Kob_Time* BlockTime() { return loop.blockTime ? &*loop.blockTime : nullptr; }

int WithDefaultEvents(int flags) { return flags & KOB_ALL_EVENTS ? flags : flags | KOB_ALL_EVENTS; }

// Goes from the newest source to the oldest by index, and calls through a copy, because a
// procedure may change the vector. If five sources shrink to two during the first call,
// `remaining` becomes min(4, 2) = 2 and the index stays in range.
void CallSources(Kob_EventSourceProc* EventSource::*which, int flags) {
    for (size_t remaining = loop.sources.size(); remaining > 0;
         remaining = std::min(remaining - 1, loop.sources.size())) {
        EventSource source = loop.sources[remaining - 1];
        if (source.*which) (source.*which)(source.clientData, flags);
    }
}

bool ServeAsyncHandlers() {
    if (!Kob_AsyncReady()) return false;
    Kob_AsyncInvoke(nullptr, KOB_OK);
    return true;
}

int WaitForSources(int flags) {
    // A zero time stays in force while the sources are set up, since Kob_SetMaxBlockTime replaces
    // it only by a smaller one. An empty one sets no limit.
    loop.blockTime = flags & KOB_DONT_WAIT ? std::optional(Kob_Time{}) : std::nullopt;
    loop.inTraversal = true;
    CallSources(&EventSource::setupProc, flags);
    loop.inTraversal = false;
    return Kob_WaitForEvent(BlockTime());
}

template <class Proc>
void ClearIfDispatcher(Proc*& hook, Proc* dispatcher) {
    // A hook that is the dispatching function itself would call itself without end. Null selects
    // the platform's function instead.
    if (hook == dispatcher) hook = nullptr;
}

template <class Proc>
Proc* HookOr(Proc* hook, Proc* platform) {
    return hook ? hook : platform;
}

}  // namespace

void Kob_SetNotifier(const Kob_NotifierProcs* procs) {
    hooks = *procs;
    ClearIfDispatcher(hooks.setTimerProc, Kob_SetTimer);
    ClearIfDispatcher(hooks.waitForEventProc, Kob_WaitForEvent);
    ClearIfDispatcher(hooks.createFileHandlerProc, Kob_CreateFileHandler);
    ClearIfDispatcher(hooks.deleteFileHandlerProc, Kob_DeleteFileHandler);
    ClearIfDispatcher(hooks.initNotifierProc, Kob_InitNotifier);
    ClearIfDispatcher(hooks.finalizeNotifierProc, Kob_FinalizeNotifier);
    ClearIfDispatcher(hooks.alertNotifierProc, Kob_AlertNotifier);
    ClearIfDispatcher(hooks.serviceModeHookProc, Kob_ServiceModeHook);
}

void Kob_SetTimer(const Kob_Time* interval) { HookOr(hooks.setTimerProc, KobpSetTimer)(interval); }
int Kob_WaitForEvent(const Kob_Time* interval) { return HookOr(hooks.waitForEventProc, KobpWaitForEvent)(interval); }
void Kob_DeleteFileHandler(int descriptor) { HookOr(hooks.deleteFileHandlerProc, KobpDeleteFileHandler)(descriptor); }
void* Kob_InitNotifier() { return HookOr(hooks.initNotifierProc, KobpInitNotifier)(); }
void Kob_FinalizeNotifier(void* clientData) { HookOr(hooks.finalizeNotifierProc, KobpFinalizeNotifier)(clientData); }
void Kob_AlertNotifier(void* clientData) { HookOr(hooks.alertNotifierProc, KobpAlertNotifier)(clientData); }
void Kob_ServiceModeHook(int mode) { HookOr(hooks.serviceModeHookProc, KobpServiceModeHook)(mode); }

void Kob_CreateFileHandler(int descriptor, int mask, Kob_FileProc* proc, void* clientData) {
    HookOr(hooks.createFileHandlerProc, KobpCreateFileHandler)(descriptor, mask, proc, clientData);
}

void KobInitNotifier() {
    if (loop.initialized) return;
    loop.notifierData = Kob_InitNotifier();
    loop.initialized = true;
}

void KobFinalizeNotifier() {
    if (!loop.initialized) return;
    // The events go while the notifier still exists; clearing `initialized` last lets
    // KobInitNotifier start over.
    loop.queue.removeIf([](Kob_Event*, void*) { return 1; }, nullptr);
    Kob_FinalizeNotifier(loop.notifierData);
    loop.initialized = false;
}

void Kob_QueueEvent(Kob_Event* event, int position) { loop.queue.add(event, position); }

// Takes over the event in either case: one for another thread, or one that comes before the
// notifier exists, is freed here.
void Kob_ThreadQueueEvent(Kob_ThreadId thread, Kob_Event* event, int position) {
    if (!HasQueue(thread)) return Kob_Free(event);
    // Emptiness has to be tested before the event is added, and the alert comes after, so that the
    // woken loop finds the event.
    bool alert = (position & KOB_QUEUE_ALERT_IF_EMPTY) && loop.queue.empty();
    loop.queue.add(event, position);
    if (alert) Kob_AlertNotifier(loop.notifierData);
}

void Kob_ThreadAlert(Kob_ThreadId thread) {
    if (HasQueue(thread)) Kob_AlertNotifier(loop.notifierData);
}

void Kob_DeleteEvents(Kob_EventDeleteProc* predicate, void* clientData) { loop.queue.removeIf(predicate, clientData); }

void Kob_CreateEventSource(Kob_EventSourceProc* setup, Kob_EventSourceProc* check, void* clientData) {
    loop.sources.push_back({setup, check, clientData});
}

// Removes one registration that matches in all three fields, the newest if there are several.
void Kob_DeleteEventSource(Kob_EventSourceProc* setup, Kob_EventSourceProc* check, void* clientData) {
    auto newest = std::find(loop.sources.rbegin(), loop.sources.rend(), EventSource{setup, check, clientData});
    // The base of a reverse iterator lies one past its element, hence the step back.
    if (newest != loop.sources.rend()) loop.sources.erase(newest.base() - 1);
}

int Kob_GetServiceMode() { return loop.serviceMode; }

int Kob_SetServiceMode(int mode) {
    int previous = std::exchange(loop.serviceMode, mode);
    Kob_ServiceModeHook(mode);
    return previous;
}

// Can only shorten the wait: requests for 50, 20 and 80 ms leave 20. Outside a traversal nobody is
// about to read the result, so it goes to the timer immediately.
void Kob_SetMaxBlockTime(const Kob_Time* interval) {
    if (!loop.blockTime || *interval < *loop.blockTime) loop.blockTime = *interval;
    if (!loop.inTraversal) Kob_SetTimer(BlockTime());
}

int Kob_ServiceEvent(int flags) { return ServeAsyncHandlers() || loop.queue.serveOne(WithDefaultEvents(flags)); }

int Kob_DoOneEvent(int flags) {
    if (ServeAsyncHandlers()) return 1;
    flags = WithDefaultEvents(flags);
    ScopedValue mode(loop.serviceMode, KOB_SERVICE_NONE);
    // Idle callbacks alone need neither the queue nor a wait.
    if ((flags & KOB_ALL_EVENTS) == KOB_IDLE_EVENTS) return KobServiceIdle();

    for (;;) {
        if (Kob_ServiceEvent(flags)) return 1;
        int waited = WaitForSources(flags);
        // A negative answer from the wait ends the step with nothing done.
        if (waited < 0) return 0;
        CallSources(&EventSource::checkProc, flags);
        // Idle callbacks get their turn only when no async handler ran and no queued event was
        // handled.
        if (Kob_ServiceEvent(flags) || ((flags & KOB_IDLE_EVENTS) && KobServiceIdle())) return 1;
        if (waited != 0 || (flags & KOB_DONT_WAIT)) return waited;
    }
}

int Kob_ServiceAll() {
    if (loop.serviceMode == KOB_SERVICE_NONE) return 0;
    loop.serviceMode = KOB_SERVICE_NONE;
    ServeAsyncHandlers();

    // Stays set while events are served, so that requests for a shorter wait are gathered and the
    // timer is set once, at the end.
    loop.inTraversal = true;
    loop.blockTime.reset();
    CallSources(&EventSource::setupProc, KOB_ALL_EVENTS);
    CallSources(&EventSource::checkProc, KOB_ALL_EVENTS);
    while (Kob_ServiceEvent(0)) continue;
    KobServiceIdle();

    Kob_SetTimer(BlockTime());
    loop.inTraversal = false;
    loop.serviceMode = KOB_SERVICE_ALL;
    return 1;
}

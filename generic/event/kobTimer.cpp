// Timers and idle callbacks, which together are one event source.
//
// Timers wait in a binary heap, ordered by their time and then by their age. A pass over either kind runs only what
// existed when it began, so that a handler which renews itself cannot starve the rest of the loop.

#include "event/kobTimer.h"

#include <algorithm>
#include <vector>

#include "base/kobCommon.h"
#include "base/kobHashTable.h"
#include "base/kobTime.h"

// Runs timers once they are due and idle callbacks when the loop has nothing else to do.
// TimerSetupProc limits the wait to the earliest timer, TimerCheckProc queues a single event when
// that timer is due, and TimerHandlerEventProc then runs the due handlers; KobServiceIdle is
// called by the loop directly. The table in TimerQueue owns the timers, and its heap points into
// the table. Idle callbacks form a ring in order of age, stamped with a generation that marks
// where a pass ends.
struct IdleHandler {
    Kob_IdleProc* proc;
    void* clientData;
    uint64_t generation;
    IdleHandler* previous;
    IdleHandler* next;
};

namespace {

struct TimerHandler {
    Kob_Time time;
    uint64_t serial;  // its low half is the token
    Kob_TimerProc* proc;
    void* clientData;
    size_t heapIndex;

    bool firesBefore(const TimerHandler& other) const {
        return time != other.time ? time < other.time : serial < other.serial;
    }
};

class TimerQueue {
public:
    TimerHandler* first() const { return heap_.empty() ? nullptr : heap_[0]; }
    uint64_t lastSerial() const { return lastSerial_; }

    Kob_TimerToken add(Kob_Time time, Kob_TimerProc* proc, void* clientData) {
        Kob_TimerToken token;
        // Tokens repeat once the low half of the serial wraps. Serial 0x100000000 would give token
        // 0 and is skipped; 0x100000001 gives token 1, unless an old timer still holds it.
        do {
            token = static_cast<Kob_TimerToken>(++lastSerial_);
        } while (token == 0 || byToken_.contains(token));

        // The heap keeps this address, so an entry must not move while the table grows.
        TimerHandler* timer = &(byToken_[token] = {time, lastSerial_, proc, clientData});
        heap_.push_back(timer);
        Settle(timer, heap_.size() - 1);
        return token;
    }

    void remove(Kob_TimerToken token) {
        TimerHandler* timer = byToken_.find(token);
        if (!timer) return;
        TimerHandler* last = heap_.back();
        heap_.pop_back();
        // The last timer fills the gap. It may come from another branch of the heap, so Settle has
        // to be able to move it either way.
        if (last != timer) Settle(last, timer->heapIndex);
        byToken_.erase(token);
    }

    void clear() {
        heap_.clear();
        byToken_.clear();
    }

private:
    void Place(TimerHandler* timer, size_t index) {
        heap_[index] = timer;
        timer->heapIndex = index;
    }

    // Moves a hole up or down the heap to where the timer belongs.
    void Settle(TimerHandler* timer, size_t hole) {
        // The parent of slot 5 is (5 - 1) / 2 = 2, whose children are slots 5 and 6.
        for (; hole > 0 && timer->firesBefore(*heap_[(hole - 1) / 2]); hole = (hole - 1) / 2) {
            Place(heap_[(hole - 1) / 2], hole);
        }
        for (size_t child; (child = 2 * hole + 1) < heap_.size(); hole = child) {
            if (child + 1 < heap_.size() && heap_[child + 1]->firesBefore(*heap_[child])) child++;
            if (!heap_[child]->firesBefore(*timer)) break;
            Place(heap_[child], hole);
        }
        Place(timer, hole);
    }

    HashTable<Kob_TimerToken, TimerHandler> byToken_;
    std::vector<TimerHandler*> heap_;
    uint64_t lastSerial_ = 0;
};

TimerQueue timers;
bool timerEventPending;
bool sourceExists;

// The anchor of a ring: its `next` is the oldest callback.
constinit IdleHandler idleRing = {.previous = &idleRing, .next = &idleRing};
uint64_t idleGeneration;

constexpr Kob_Time kNoTime = {};

bool HasIdleCallbacks() { return idleRing.next != &idleRing; }

void TimerSetupProc(void*, int flags) {
    bool wantsTimers = flags & KOB_TIMER_EVENTS;
    // An event that is already queued must not wait for the next timer, so the block time becomes
    // zero.
    if (((flags & KOB_IDLE_EVENTS) && HasIdleCallbacks()) || (wantsTimers && timerEventPending)) {
        Kob_SetMaxBlockTime(&kNoTime);
    } else if (wantsTimers && timers.first()) {
        // An overdue timer would give a negative wait, which is raised to zero.
        Kob_Time wait = std::max(timers.first()->time - CurrentTime(), kNoTime);
        Kob_SetMaxBlockTime(&wait);
    }
}

bool FirstTimerIsDue() { return timers.first() && timers.first()->time <= CurrentTime(); }

int TimerHandlerEventProc(Kob_Event*, int flags) {
    if (!(flags & KOB_TIMER_EVENTS)) return 0;
    // Cleared before the handlers run, so that a handler that enters the loop again can have
    // another timer event queued.
    timerEventPending = false;
    // A timer created by a handler has a later serial and ends the pass when it comes first, even
    // if older ones are due behind it. The setup call below then asks for a zero wait.
    for (uint64_t newest = timers.lastSerial(); FirstTimerIsDue() && timers.first()->serial <= newest;) {
        // Copied and removed before the call: removal frees the entry, and a nested loop must not
        // run the same timer twice.
        TimerHandler timer = *timers.first();
        timers.remove(static_cast<Kob_TimerToken>(timer.serial));
        timer.proc(timer.clientData);
    }
    TimerSetupProc(nullptr, KOB_TIMER_EVENTS);
    return 1;
}

void TimerCheckProc(void*, int flags) {
    if (!(flags & KOB_TIMER_EVENTS) || timerEventPending || !FirstTimerIsDue()) return;
    timerEventPending = true;
    // The memory comes from Kob_Alloc because the queue releases events with Kob_Free.
    Kob_QueueEvent(new (Kob_Alloc(sizeof(Kob_Event))) Kob_Event{TimerHandlerEventProc}, KOB_QUEUE_TAIL);
}

void TimerExitProc(void*) {
    Kob_DeleteEventSource(TimerSetupProc, TimerCheckProc, nullptr);
    timers.clear();
    sourceExists = timerEventPending = false;
}

void InitTimer() {
    // Registers the source and the exit handler once; TimerExitProc resets the flag, so a later
    // timer registers them again.
    if (std::exchange(sourceExists, true)) return;
    Kob_CreateEventSource(TimerSetupProc, TimerCheckProc, nullptr);
    Kob_CreateThreadExitHandler(TimerExitProc, nullptr);
}

}  // namespace

Kob_TimerToken KobCreateAbsoluteTimerHandler(const Kob_Time* time, Kob_TimerProc* proc, void* clientData) {
    InitTimer();
    Kob_TimerToken token = timers.add(*time, proc, clientData);
    // A loop that is not in a traversal has its timer set from here, so the new timer is noticed
    // without another setup pass.
    TimerSetupProc(nullptr, KOB_ALL_EVENTS);
    return token;
}

Kob_TimerToken Kob_CreateTimerHandler(int milliseconds, Kob_TimerProc* proc, void* clientData) {
    Kob_Time time = AddMilliseconds(CurrentTime(), milliseconds);
    return KobCreateAbsoluteTimerHandler(&time, proc, clientData);
}

void Kob_DeleteTimerHandler(Kob_TimerToken token) { timers.remove(token); }

IdleHandler* KobCreateIdleHandler(Kob_IdleProc* proc, void* clientData) {
    InitTimer();
    auto* handler = new IdleHandler{proc, clientData, idleGeneration, idleRing.previous, &idleRing};
    handler->previous->next = handler;
    idleRing.previous = handler;
    Kob_SetMaxBlockTime(&kNoTime);
    return handler;
}

// The handler must still be in the ring: its pointer is dead once it has run or been cancelled.
// The anchor spares any test for null neighbours.
void KobDeleteIdleHandler(IdleHandler* handler) {
    handler->previous->next = handler->next;
    handler->next->previous = handler->previous;
    delete handler;
}

void Kob_DoWhenIdle(Kob_IdleProc* proc, void* clientData) { KobCreateIdleHandler(proc, clientData); }

// Removes every matching callback, not just the first, and steps on before the current one is
// freed.
void Kob_CancelIdleCall(Kob_IdleProc* proc, void* clientData) {
    for (IdleHandler* next = idleRing.next; next != &idleRing;) {
        IdleHandler* handler = std::exchange(next, next->next);
        if (handler->proc == proc && handler->clientData == clientData) KobDeleteIdleHandler(handler);
    }
}

int KobServiceIdle() {
    if (!HasIdleCallbacks()) return 0;
    // If the generation is 7, callbacks stamped up to 7 run, and those they queue are stamped 8
    // and stay for a later pass. The front is read anew each time because a callback may cancel
    // others.
    for (uint64_t newest = idleGeneration++; HasIdleCallbacks() && idleRing.next->generation <= newest;) {
        IdleHandler handler = *idleRing.next;
        KobDeleteIdleHandler(idleRing.next);
        handler.proc(handler.clientData);
    }
    if (HasIdleCallbacks()) Kob_SetMaxBlockTime(&kNoTime);
    return 1;
}

// The platform's half of the event loop: a handler for each descriptor, and the wait that turns readiness into events.

#include <new>
#include <vector>

#include "base/kobHashTable.h"
#include "base/kobPlatform.h"
#include "base/kobTime.h"
#include "dos/runtime/dosMachine.h"

namespace {

struct FileHandler {
    int mask;
    int readyMask;  // seen by the last wait and not yet delivered; while it is not 0, an event is queued
    Kob_FileProc* proc;
    void* clientData;
    size_t watchIndex;
};

struct FileHandlerEvent {
    Kob_Event header;
    int descriptor;
};

struct NotifierThreadData {
    HashTable<int, FileHandler> handlers;
    std::vector<DosWatch> watches;  // the newest last; those of deleted handlers stay until the next wait
};

constexpr int kDeleted = -1;

NotifierThreadData notifier;

int FileHandlerEventProc(Kob_Event* event, int flags) {
    if (!(flags & KOB_FILE_EVENTS)) return 0;
    FileHandler* handler = notifier.handlers.find(reinterpret_cast<FileHandlerEvent*>(event)->descriptor);
    int mask = handler ? std::exchange(handler->readyMask, 0) & handler->mask : 0;
    if (mask) handler->proc(handler->clientData, mask);
    return 1;
}

void DropDeletedWatches() {
    if (!std::erase_if(notifier.watches, [](const DosWatch& watch) { return watch.descriptor == kDeleted; })) return;
    size_t index = 0;
    for (const DosWatch& watch : notifier.watches) notifier.handlers.find(watch.descriptor)->watchIndex = index++;
}

void NoteReady(const DosWatch& watch) {
    if (std::exchange(notifier.handlers.find(watch.descriptor)->readyMask, watch.ready)) return;
    auto* event = new (Kob_Alloc(sizeof(FileHandlerEvent))) FileHandlerEvent{{FileHandlerEventProc}, watch.descriptor};
    Kob_QueueEvent(&event->header, KOB_QUEUE_TAIL);
}

}  // namespace

void* KobpInitNotifier() { return &notifier; }

void KobpCreateFileHandler(int descriptor, int mask, Kob_FileProc* proc, void* clientData) {
    if (descriptor < 0) return;
    if (SizeOf(notifier.watches) > 2 * notifier.handlers.size()) DropDeletedWatches();
    auto [handler, isNew] = notifier.handlers.insert(descriptor);
    if (isNew) {
        handler.watchIndex = notifier.watches.size();
        notifier.watches.push_back({descriptor});
    }
    handler.mask = notifier.watches[handler.watchIndex].wanted = mask;
    handler.proc = proc;
    handler.clientData = clientData;
}

void KobpDeleteFileHandler(int descriptor) {
    FileHandler* handler = notifier.handlers.find(descriptor);
    if (!handler) return;
    notifier.watches[handler->watchIndex].descriptor = kDeleted;
    notifier.handlers.erase(descriptor);
}

int KobpWaitForEvent(const Kob_Time* interval) {
    if (!interval && notifier.handlers.empty()) return -1;
    DropDeletedWatches();
    Kob_Time limit = interval ? KobpScaleTime(*interval) : Kob_Time{};
    DosSelect(notifier.watches, interval ? &limit : nullptr);
    for (auto watch = notifier.watches.rbegin(); watch != notifier.watches.rend(); ++watch) {
        if (watch->ready) NoteReady(*watch);
    }
    return 0;
}

int KobpWaitForFile(int descriptor, int mask, int timeout) {
    DosWatch watch = {descriptor, mask};
    Kob_Time now = CurrentTime();
    Kob_Time end = AddMilliseconds(now, timeout);
    do {
        Kob_Time limit = end - now;
        DosSelect({&watch, 1}, timeout < 0 ? nullptr : &limit);
        now = CurrentTime();
    } while (!watch.ready && (timeout < 0 || (timeout > 0 && now < end)));
    return watch.ready;
}

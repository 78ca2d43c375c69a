// Asynchronous handlers: marked at any moment, run at the next safe one.

#include "event/kobAsync.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "kob.h"

// Keeps a list of handlers that are marked ready and later run by Kob_AsyncInvoke. Marking sets
// the handler's own flag and then asyncReady, which pollers watch, and alerts the thread. While
// handlers run, asyncReady stays 0, so a nested Kob_AsyncInvoke returns at once.
struct AsyncHandler {
    Kob_AsyncProc* proc;
    void* clientData;
    volatile bool ready = false;
};

namespace {

constinit std::vector<std::unique_ptr<AsyncHandler>> handlers;  // the oldest first
int asyncReady;
volatile bool asyncActive;

AsyncHandler* FirstReady() {
    auto found = std::find_if(handlers.begin(), handlers.end(), [](const auto& handler) { return handler->ready; });
    return found == handlers.end() ? nullptr : found->get();
}

}  // namespace

Kob_AsyncHandler Kob_AsyncCreate(Kob_AsyncProc* proc, void* clientData) {
    // The list owns the handler; its address stays valid as the list grows.
    return handlers.emplace_back(new AsyncHandler{proc, clientData}).get();
}

void Kob_AsyncDelete(Kob_AsyncHandler handler) {
    std::erase_if(handlers, [&](const auto& candidate) { return candidate.get() == handler; });
}

void KobFinalizeAsync() { handlers.clear(); }

// While handlers are being run, the scan that follows each of them finds the mark.
void Kob_AsyncMark(Kob_AsyncHandler handler) {
    handler->ready = true;
    if (asyncActive) return;
    asyncReady = 1;
    Kob_ThreadAlert(Kob_GetCurrentThread());
}

int Kob_AsyncMarkFromSignal(Kob_AsyncHandler handler) {
    Kob_AsyncMark(handler);
    return 1;
}

int Kob_AsyncReady() { return asyncReady; }
int* KobGetAsyncReadyPtr() { return &asyncReady; }

int Kob_AsyncInvoke(Kob_Interp* interp, int code) {
    if (!asyncReady) return code;
    asyncReady = 0;
    asyncActive = true;
    if (!interp) code = KOB_OK;
    // Each search starts afresh from the oldest, so handlers may create or delete others.
    while (AsyncHandler* handler = FirstReady()) {
        // Cleared before the call, so that a mark made during it runs the handler again.
        handler->ready = false;
        code = handler->proc(handler->clientData, interp, code);
    }
    asyncActive = false;
    return code;
}

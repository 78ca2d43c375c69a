// The three lists of exit handlers: the process's, the thread's, and the late ones.

#include "base/kobExitHandlers.h"

#include <utility>

namespace {

class ExitHandlers {
public:
    void add(Kob_ExitProc* proc, void* clientData) { first_ = new ExitHandler{proc, clientData, first_}; }

    void remove(Kob_ExitProc* proc, void* clientData) {
        ExitHandler** link = &first_;
        while (*link && !((*link)->proc == proc && (*link)->clientData == clientData)) link = &(*link)->next;
        if (*link) delete std::exchange(*link, (*link)->next);
    }

    void run() {
        started_ = true;
        while (first_) {
            ExitHandler handler = *first_;
            delete std::exchange(first_, handler.next);
            handler.proc(handler.clientData);
        }
    }

    bool empty() const { return !first_; }
    bool started() const { return started_; }

private:
    struct ExitHandler {
        Kob_ExitProc* proc;
        void* clientData;
        ExitHandler* next;
    };

    ExitHandler* first_ = nullptr;
    bool started_ = false;
};

constinit ExitHandlers processHandlers;
constinit ExitHandlers threadHandlers;
constinit ExitHandlers lateHandlers;

}  // namespace

void Kob_CreateExitHandler(Kob_ExitProc* proc, void* clientData) { processHandlers.add(proc, clientData); }
void Kob_DeleteExitHandler(Kob_ExitProc* proc, void* clientData) { processHandlers.remove(proc, clientData); }
void KobInvokeExitHandlers() { processHandlers.run(); }
bool KobHasExitHandlers() { return !processHandlers.empty(); }
int KobInExit() { return processHandlers.started(); }

void Kob_CreateThreadExitHandler(Kob_ExitProc* proc, void* clientData) { threadHandlers.add(proc, clientData); }
void Kob_DeleteThreadExitHandler(Kob_ExitProc* proc, void* clientData) { threadHandlers.remove(proc, clientData); }
void KobInvokeThreadExitHandlers() { threadHandlers.run(); }
int KobInThreadExit() { return threadHandlers.started(); }

void KobCreateLateExitHandler(Kob_ExitProc* proc, void* clientData) { lateHandlers.add(proc, clientData); }
void KobInvokeLateExitHandlers() { lateHandlers.run(); }

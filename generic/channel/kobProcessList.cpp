#include "channel/kobProcessList.h"

#include "base/kobExitHandlers.h"
#include "base/kobHashTable.h"
#include "base/kobPlatform.h"
#include "values/kobListObj.h"

bool kobAutopurge = true;

namespace {

struct ProcessRecord {
    ProcessOutcome outcome;
    bool handedOut = false;
};

struct ProcessList {
    HashTable<Kob_Pid, ProcessRecord> records;
    std::vector<Kob_Pid> detached;
};

ProcessList* processList = nullptr;

ProcessList& Processes() {
    if (processList) return *processList;
    KobCreateLateExitHandler([](void*) { delete std::exchange(processList, nullptr); }, nullptr);
    return *(processList = new ProcessList);
}

ProcessOutcome FailedWait() {
    int error = Kob_GetErrno();
    const char* reason =
        error == KOB_ECHILD ? "child process lost (is SIGCHLD ignored or trapped?)" : Kob_ErrnoMsg(error);
    return {ProcessStatus::Error, error, ObjRef(ObjFormat("error waiting for process to exit: %s", reason)),
            ObjRef(NewList({NewString("POSIX"), NewString(Kob_ErrnoId()), NewString(reason)}))};
}

ProcessOutcome WaitForChild(Kob_Pid pid, int options) {
    int status = 0;
    Kob_Pid ended = KobpWaitForPid(pid, &status, options);
    if (ended == 0) return {};
    if (ended == -1) return FailedWait();
    if (int signal = SignalOf(status)) {
        const char* reason = Kob_SignalMsg(signal);
        return {ProcessStatus::Signaled, signal, ObjRef(ObjFormat("child killed: %s", reason)),
                ObjRef(NewList(
                    {NewString("CHILDKILLED"), NewInt(pid), NewString(Kob_SignalId(signal)), NewString(reason)}))};
    }
    int code = ExitCodeOf(status);
    if (code == 0) return {ProcessStatus::Exited};
    return {ProcessStatus::Exited, code, ObjRef(NewString("child process exited abnormally")),
            ObjRef(NewList({NewString("CHILDSTATUS"), NewInt(pid), NewInt(code)}))};
}

// Returns whether the child has an outcome.
bool Refresh(Kob_Pid pid, ProcessRecord& record, int options) {
    if (record.outcome.status == ProcessStatus::Unchanged) record.outcome = WaitForChild(pid, options);
    return record.outcome.status != ProcessStatus::Unchanged;
}

}  // namespace

void KobProcessCreated(Kob_Pid pid) { Processes().records[pid] = {}; }

ProcessOutcome KobProcessWait(Kob_Pid pid, int options) {
    ProcessRecord* record = Processes().records.find(pid);
    if (!record) return WaitForChild(pid, options);
    if (record->handedOut || !Refresh(pid, *record, options)) return {};
    ProcessOutcome outcome = record->outcome;
    record->handedOut = true;
    if (kobAutopurge) PurgeProcess(pid);
    return outcome;
}

std::vector<Kob_Pid> KnownProcesses() {
    std::vector<Kob_Pid> pids;
    for (auto [pid, record] : Processes().records) pids.push_back(pid);
    return pids;
}

std::optional<ProcessOutcome> QueryProcess(Kob_Pid pid, int options) {
    if (kobAutopurge) PurgeProcess(pid);
    ProcessRecord* record = Processes().records.find(pid);
    if (!record) return std::nullopt;
    Refresh(pid, *record, options);
    return record->outcome;
}

void PurgeProcess(Kob_Pid pid) {
    const ProcessRecord* record = Processes().records.find(pid);
    if (record && record->handedOut) Processes().records.erase(pid);
}

void Kob_DetachPids(Kob_Size count, const Kob_Pid pids[]) {
    std::vector<Kob_Pid>& detached = Processes().detached;
    detached.insert(detached.end(), pids, pids + count);
}

void Kob_ReapDetachedProcs() {
    std::erase_if(Processes().detached, [](Kob_Pid pid) {
        const ProcessRecord* record = Processes().records.find(pid);
        if (record && record->handedOut) return true;
        ProcessOutcome outcome = KobProcessWait(pid, kWaitNoHang);
        return outcome.status == ProcessStatus::Error ? outcome.code == KOB_ECHILD
                                                      : outcome.status != ProcessStatus::Unchanged;
    });
}

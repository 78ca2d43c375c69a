// Per-thread data and synchronisation objects. With one thread, a key simply holds its block.

#include "base/kobThreadData.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using SyncObjects = std::vector<void**>;

constinit SyncObjects dataKeys;

}  // namespace

void* Kob_GetThreadData(Kob_ThreadDataKey* key, Kob_Size size) {
    if (!*key) {
        size_t bytes = static_cast<size_t>(std::max(size, 1));
        *key = memset(Kob_Alloc(bytes), 0, bytes);
        dataKeys.push_back(key);
    }
    return *key;
}

void KobFinalizeThreadData() {
    for (Kob_ThreadDataKey* key : dataKeys) {
        Kob_Free(*key);
        *key = nullptr;
    }
    dataKeys = SyncObjects();
}

// Mutexes and conditions are never made, so there is nothing to finalise.
void Kob_MutexFinalize(Kob_Mutex*) {}
void Kob_ConditionFinalize(Kob_Condition*) {}

void Kob_SyncNoop1() {}
void Kob_SyncNoop2() {}
void Kob_SyncNoop3() {}
void Kob_SyncNoop4() {}

int Kob_CreateThread(Kob_ThreadId*, Kob_ThreadCreateProc*, void*, size_t, int) { return KOB_ERROR; }

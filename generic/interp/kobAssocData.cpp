// Data that packages hang on an interpreter, and get back to clean up when it goes.
#include "interp/kobAssocData.h"

#include "base/kobFormat.h"

namespace {

void DeleteEntry(Interp* interp, Kob_HashEntry* entry) {
    using Table = decltype(interp->assocData);
    AssocData data = Table::ValueOf(entry);
    Table::EraseEntry(entry);
    if (data.deleteProc) data.deleteProc(data.clientData, interp);
}

}  // namespace

void Kob_SetAssocData(Interp* interp, const char* name, Kob_InterpDeleteProc* deleteProc, void* clientData) {
    interp->assocData[name] = {deleteProc, clientData};
}

void* Kob_GetAssocData(Interp* interp, const char* name, Kob_InterpDeleteProc** deleteProc) {
    const AssocData* data = interp->assocData.find(name);
    if (data && deleteProc) *deleteProc = data->deleteProc;
    return data ? data->clientData : nullptr;
}

void Kob_DeleteAssocData(Interp* interp, const char* name) {
    if (Kob_HashEntry* entry = interp->assocData.findEntry(name)) DeleteEntry(interp, entry);
}

void KobDeleteAllAssocData(Interp* interp) {
    while (Kob_HashEntry* entry = interp->assocData.firstEntry()) DeleteEntry(interp, entry);
}

void Kob_AddInterpDeleteCallback(Interp* interp, Kob_InterpDeleteProc* proc, void* clientData) {
    static uint32_t nextKey = 0;
    interp->assocData[StrFormat("Assoc Data Key #%d", nextKey++)] = {proc, clientData};
}

void Kob_RemoveInterpDeleteCallback(Interp* interp, Kob_InterpDeleteProc* proc, void* clientData) {
    for (auto [name, data] : interp->assocData) {
        if (data.deleteProc != proc || data.clientData != clientData) continue;
        interp->assocData.erase(name);
        return;
    }
}

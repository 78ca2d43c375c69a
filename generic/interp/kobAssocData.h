// An interpreter's associated data, beyond what kob.h offers.
#pragma once

#include "interp/kobInterp.h"

// For the teardown: calls every delete procedure, those of entries that are added meanwhile too.
void KobDeleteAllAssocData(Interp* interp);

// The interpreter's one T, kept under the name T::kKey. It is made on first use and deleted with the interpreter.
template <class T>
T& AssocRecord(Interp* interp) {
    if (void* record = Kob_GetAssocData(interp, T::kKey, nullptr)) return *static_cast<T*>(record);
    T* record = new T;
    Kob_SetAssocData(
        interp, T::kKey, [](void* data, Interp*) { delete static_cast<T*>(data); }, record);
    return *record;
}

// The registry in which extensions find value types by name.
#include "base/kobHashTable.h"
#include "values/kobObj.h"

namespace {

using TypeTable = HashTable<std::string_view, const Kob_ObjType*>;
TypeTable* registry = nullptr;

TypeTable& Registry() {
    if (!registry) registry = new TypeTable;
    return *registry;
}

}  // namespace

void Kob_RegisterObjType(const Kob_ObjType* type) { Registry()[type->name] = type; }

const Kob_ObjType* Kob_GetObjType(const char* name) { return Registry().get(name); }

int Kob_AppendAllObjTypes(Kob_Interp* interp, Kob_Obj* list) {
    Kob_Size length;
    if (Kob_ListObjLength(interp, list, &length) != KOB_OK) return KOB_ERROR;
    for (auto [name, type] : Registry()) Kob_ListObjAppendElement(nullptr, list, NewString(name));
    return KOB_OK;
}

void KobFinalizeObjects() {
    delete std::exchange(registry, nullptr);
    KobForgetFreeObjs();
}

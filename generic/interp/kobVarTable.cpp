// Tables of variables. A variable and its hash entry are one record, which outlives the entry while links refer to it.
#include "interp/kobArray.h"

namespace {

// Keeps variables in hash tables where a variable and its entry are one allocation, shared through
// refCount. The entry itself counts as one reference, so removal drops the name, sets
// VAR_DEAD_HASH and frees the record only if no other reference is left. Clean-up follows the same
// counts: a dead record goes at 0, and one still in its table leaves it at 1.
Kob_HashEntry* VarKeyAllocEntry(Kob_HashTable*, const void* key) {
    auto* record = new VarInHash{.var = {.flags = VAR_IN_HASHTABLE, .refCount = 1}};
    record->entry.clientData = record;
    record->entry.key.objPtr = static_cast<Kob_Obj*>(const_cast<void*>(key));
    IncrRef(record->entry.key.objPtr);
    return &record->entry;
}

// The cast to the whole record needs var to stay the first member of VarInHash.
void FreeRecord(Var* var) { delete reinterpret_cast<VarInHash*>(var); }

void VarKeyFreeEntry(Kob_HashEntry* entry) {
    Var* var = VarTable::VarOfEntry(entry);
    DecrRef(std::exchange(entry->key.objPtr, nullptr));
    var->flags |= VAR_DEAD_HASH;
    if (--var->refCount == 0) FreeRecord(var);
}

constexpr Kob_HashKeyType kVarKeyType = {
    KOB_HASH_KEY_TYPE_VERSION, KOB_HASH_KEY_DIRECT_COMPARE, HashObjKey, CompareObjKeys, VarKeyAllocEntry,
    VarKeyFreeEntry,
};

// A variable with a value or a trace stays, as does one outside a table. An undefined one with a
// link to it has a count of 2 and stays too.
void CleanupOne(Var* var) {
    if (var->isDefined() || (var->flags & (VAR_IN_HASHTABLE | VAR_ALL_TRACES)) != VAR_IN_HASHTABLE) return;
    if (var->has(VAR_DEAD_HASH)) {
        if (var->refCount == 0) FreeRecord(var);
    } else if (var->refCount == 1) {
        TableOf(var)->remove(var);
    }
}

}  // namespace

VarTable::VarTable(Namespace* owner, Var* array) : nsPtr(owner), arrayPtr(array) {
    Kob_InitCustomHashTable(&entries, KOB_CUSTOM_PTR_KEYS, &kVarKeyType);
}

VarTable::~VarTable() { Kob_DeleteHashTable(&entries); }

Var* VarTable::create(Kob_Obj* name, bool* isNew) {
    std::string_view text = Str(name);
    uint32_t hash = HashText(text);
    Kob_HashEntry* entry = FindObjEntry(&entries, text, hash);
    if (isNew) *isNew = entry == nullptr;
    if (!entry) {
        entry = VarKeyAllocEntry(&entries, name);
        KobLinkHashEntry(&entries, entry, hash);
    }
    return VarOfEntry(entry);
}

void VarTable::remove(Var* var) {
    // Searches step past the entry while it is still linked; afterwards its place in the table is
    // gone.
    if (arrayPtr && arrayPtr->has(VAR_SEARCH_ACTIVE)) KobStepSearchesPast(var);
    removals++;
    KobUnlinkHashEntry(EntryOf(var));
    VarKeyFreeEntry(EntryOf(var));
}

void KobInitVarHashTable(VarTable* uninitialised, Namespace* owner) { new (uninitialised) VarTable(owner); }

Var* KobVarHashCreateVarByText(VarTable* table, const char* name, int* isNew) {
    bool created;
    Var* var = table->create(ObjRef(NewString(name)), &created);
    if (isNew) *isNew = created;
    return var;
}

void KobCleanupVar(Var* var, Var* array) {
    CleanupOne(var);
    if (array) CleanupOne(array);
}

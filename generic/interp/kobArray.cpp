// Element tables, the lookup of elements, and searches.
#include "interp/kobArray.h"

namespace {

KOB_COLD VarRef FailElement(Interp* interp, const VarRef& ref, int flags, const char* operation, const char* reason) {
    if (flags & KOB_LEAVE_ERR_MSG) {
        FailVar(interp, ref, flags, operation, reason, {"KOB", "LOOKUP", "VARNAME", KobVarRefName(interp, ref)});
    }
    return {};
}

// Why a variable that is no array cannot be used as one; null when it can become one.
const char* WhyNoArray(const Var* var, VarCreate create) {
    if (var->isDefined() || var->has(VAR_ARRAY_ELEMENT)) return "variable isn't array";
    if (!Creates(create, VarCreate::Variable)) return "no such variable";
    return var->has(VAR_DEAD_HASH) ? "upvar refers to variable in deleted namespace" : nullptr;
}

Var* CreateElement(Var* array, Kob_Obj* name) {
    bool isNew;
    Var* element = array->table->create(name, &isNew);
    if (isNew) {
        element->flags |= VAR_ARRAY_ELEMENT;
        if (array->has(VAR_SEARCH_ACTIVE)) KobEndArraySearches(array);
    }
    return element;
}

// Makes an undefined variable an empty array.
ArrayTable* InitArrayVar(Var* var) {
    VarTable* home = TableOf(var);
    var->flags = (var->flags & ~VAR_LINK) | VAR_ARRAY;
    return var->table = new ArrayTable(home ? home->nsPtr : nullptr, var);
}

}  // namespace

ArrayTable::~ArrayTable() { KobSetArrayDefault(this, nullptr); }

int KobMakeArray(Interp* interp, const VarRef& ref, const char* operation) {
    if (ref.var->isArray()) return KOB_OK;
    if (const char* reason = WhyNoArray(ref.var, VarCreate::Variable)) {
        return FailVar(interp, ref, KOB_LEAVE_ERR_MSG, operation, reason, {"KOB", "WRITE", "ARRAY"});
    }
    InitArrayVar(ref.var);
    return KOB_OK;
}

VarRef KobLookupArrayElement(Interp* interp, Var* array, Kob_Obj* arrayName, Kob_Obj* element, int flags,
                             const char* operation, VarCreate create, Kob_Size index) {
    VarRef ref{nullptr, array, arrayName, element, index};
    if (!array->isArray()) [[unlikely]] {
        if (const char* reason = WhyNoArray(array, create)) return FailElement(interp, ref, flags, operation, reason);
        InitArrayVar(array);
    }

    if (Creates(create, VarCreate::Element) || (create == VarCreate::TracedElement && array->has(KOB_TRACE_READS))) {
        ref.var = CreateElement(array, element);
    } else if (ref.var = array->table->find(element); !ref.var) {
        FailVar(interp, ref, flags, operation, "no such element in array", {"KOB", "LOOKUP", "ELEMENT", element});
    }
    return ref;
}

void KobSetArrayDefault(ArrayTable* table, Kob_Obj* valueOrNull) {
    if (valueOrNull) valueOrNull->refCount += 2;
    if (Kob_Obj* old = std::exchange(table->defaultValue, valueOrNull)) {
        KobDecrRefCountNoFree(old);
        DecrRef(old);
    }
}

std::vector<ObjRef> KobCollectArrayElementNames(Var* array) {
    std::vector<ObjRef> names;
    if (!array || !array->isArray()) return names;
    names.reserve(array->table->size());
    for (Var* element : *array->table) {
        if (element->isDefined()) names.emplace_back(NameOf(element));
    }
    return names;
}

Var* ArraySearch::peek() {
    while (!pending || !pending->isDefined()) {
        pending = VarTable::VarOfEntry(Kob_NextHashEntry(&position));
        if (!pending) break;
    }
    return pending;
}

Var* ArraySearch::take() {
    peek();
    return std::exchange(pending, nullptr);
}

ArraySearch* KobStartArraySearch(Var* array, Kob_Obj* arrayName, bool ownedByLoop) {
    ArrayTable* table = array->table;
    auto* search = new ArraySearch{.varPtr = array, .nextPtr = table->searches, .ownedByLoop = ownedByLoop};
    search->id = table->searches ? table->searches->id + 1 : 1;
    search->name = ObjFormat("s-%d-%s", search->id, arrayName);
    search->pending = VarTable::VarOfEntry(Kob_FirstHashEntry(&table->entries, &search->position));
    table->searches = search;
    array->flags |= VAR_SEARCH_ACTIVE;
    return search;
}

void KobEndArraySearch(ArraySearch* search) {
    Var* array = std::exchange(search->varPtr, nullptr);
    ArraySearch** link = &array->table->searches;
    while (*link != search) link = &(*link)->nextPtr;
    *link = search->nextPtr;

    if (!array->table->searches) array->flags &= ~VAR_SEARCH_ACTIVE;
    if (!search->ownedByLoop) delete search;
}

void KobEndArraySearches(Var* array) {
    // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDelete): each call unlinks the search that it ends
    while (array->has(VAR_SEARCH_ACTIVE)) KobEndArraySearch(array->table->searches);
}

void KobStepSearchesPast(Var* element) {
    Kob_HashEntry* entry = EntryOf(element);
    for (ArraySearch* search = OwningArray(element)->table->searches; search; search = search->nextPtr) {
        if (search->pending == element) search->pending = nullptr;
        if (search->position.nextEntryPtr == entry) search->position.nextEntryPtr = entry->nextPtr;
    }
}

// Arrays: the table of elements, its default value, and the searches that walk it while scripts run.
#pragma once

#include <vector>

#include "interp/kobVar.h"

struct ArraySearch;

struct ArrayTable : VarTable {
    using VarTable::VarTable;
    ~ArrayTable();

    Kob_Obj* defaultValue = nullptr;  // what a missing element reads as; two references are held
    ArraySearch* searches = nullptr;  // newest first; the array has VAR_SEARCH_ACTIVE while there are any
};

// Leaves an array as it is and makes an undefined variable an empty one; anything else is an error.
int KobMakeArray(Interp* interp, const VarRef& ref, const char* operation = "array set");

// The element `element` of a variable that was found as `arrayName`, or as compiled local `index`.
VarRef KobLookupArrayElement(Interp* interp, Var* array, Kob_Obj* arrayName, Kob_Obj* element, int flags,
                             const char* operation, VarCreate create, Kob_Size index = -1);

void KobSetArrayDefault(ArrayTable* table, Kob_Obj* valueOrNull);

// The names of the elements that have a value, in the table's order; none for anything but an array.
std::vector<ObjRef> KobCollectArrayElementNames(Var* array);

// A walk over the elements. Adding or unsetting an element, or unsetting the array, ends every search of it.
struct ArraySearch {
    ObjRef name;  // "s-ID-ARRAY"
    int32_t id;
    Var* varPtr;  // the array; null once the search has ended
    Kob_HashSearch position;
    Var* pending;  // fetched but not yet returned
    ArraySearch* nextPtr;
    bool ownedByLoop;  // ending it does not free it: a loop does, which has to learn that it ended

    // The next element that has a value, or null at the end.
    Var* peek();
    Var* take();
};

ArraySearch* KobStartArraySearch(Var* array, Kob_Obj* arrayName, bool ownedByLoop);
void KobEndArraySearch(ArraySearch* search);
void KobEndArraySearches(Var* array);

// Moves the searches that are about to visit an element past it, before it leaves its table.
void KobStepSearchesPast(Var* element);

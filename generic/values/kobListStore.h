// The making and placing of list stores, for the units that implement lists.
#pragma once

#include "values/kobListObj.h"

// Where a new store keeps its spare slots: it has none, or they are where the next insertions are expected.
enum class SpareRoom { None, Back, MostlyBack, BothEnds, MostlyFront };

// An empty store that nobody holds yet, placed for `count` elements. Null, with a message, when there is no such store.
ListStore* AttemptNewStore(Kob_Interp* interp, Kob_WideInt count, SpareRoom room = SpareRoom::None);

// The same without spare slots, panicking instead.
ListStore* NewStore(Kob_WideInt count);

// Gives the store of a list, which nothing else holds, room for `count` slots.
int GrowStore(Kob_Interp* interp, Kob_Obj* list, Kob_Size count);

// Adds elements behind the used part of a store that has room for them.
inline void FillStore(ListStore* store, ObjSpan elements) {
    Kob_Obj** slot = store->slots() + store->firstUsed + store->numUsed;
    store->numUsed += SizeOf(elements);
    for (Kob_Obj* element : elements) IncrRef(*slot++ = element);
}

// Makes the used part of the store the internal form of a value.
void InstallStore(Kob_Obj* value, ListStore* store);

// Makes a list see `length` slots of its store from `start` on.
void SetListWindow(Kob_Obj* list, Kob_Size start, Kob_Size length);

// The elements of a value that IsList and is unshared, in a store of its own: it may change them. Its text is dropped.
std::span<Kob_Obj*> EditableElements(Kob_Obj* list);

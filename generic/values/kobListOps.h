// What the list commands and the list instructions both do. Series and other list-like types are served through their
// own operations wherever they have them.
//
// A result is null after an error. Where it is a plain pointer it is an operand, an element or a fresh value: take a
// reference before dropping the operands. An unshared list operand may be changed in place and returned.
#pragma once

#include "values/kobListObj.h"

Failure FailIndexOutOfRange(Kob_Interp* interp, Text index);

// The element; a new empty value when the index is out of range.
Kob_Obj* ListElementOrEmpty(Kob_Interp* interp, Kob_Obj* list, Kob_Size index);

// `lindex` with a path of indices, and with one argument that is an index or a list of them.
ObjRef KobLindexFlat(Kob_Interp* interp, Kob_Obj* list, ObjSpan indices);
ObjRef KobLindexList(Kob_Interp* interp, Kob_Obj* list, Kob_Obj* indexArg);

// `lset` likewise; a null element removes the one at the path. A failure changes nothing.
ObjRef KobLsetFlat(Kob_Interp* interp, Kob_Obj* list, ObjSpan indices, Kob_Obj* element);
ObjRef KobLsetList(Kob_Interp* interp, Kob_Obj* list, Kob_Obj* indexArg, Kob_Obj* element);

// Replaces one element of an unshared list.
int KobListObjSetElement(Kob_Interp* interp, Kob_Obj* list, Kob_Size index, Kob_Obj* element);

// The slot of an element that may be changed in place, in an unshared value; null when that does not apply.
KOB_INLINE Kob_Obj** ElementSlot(Kob_Obj* list, Kob_WideInt index) {
    if (!IsList(list) || Rep<ListStore>(list)->refCount != 1) return nullptr;
    std::span<Kob_Obj*> slots = ElementsOf(list);
    if (static_cast<Kob_WideUInt>(index) >= slots.size()) return nullptr;
    return &slots[index];
}

// The common case of `lset`, for an unshared value; false when it does not apply.
KOB_INLINE bool TrySetElement(Kob_Obj* list, Kob_WideInt index, Kob_Obj* element) {
    Kob_Obj** slot = ElementSlot(list, index);
    if (!slot) return false;
    IncrRef(element);
    DecrRef(std::exchange(*slot, element));
    DropStringRep(list);
    return true;
}

// The elements from `first` to `last`, both clamped to the list. The first form always makes a plain list.
Kob_Obj* KobListObjRange(Kob_Interp* interp, Kob_Obj* list, Kob_Size first, Kob_Size last);
Kob_Obj* ListRange(Kob_Interp* interp, Kob_Obj* list, Kob_Size first, Kob_Size last);

// `lreplace`, and `linsert` when `last` is null. "end" is the last element, or with `endIsLast` false the place after
// it.
Kob_Obj* ListReplaceRange(Kob_Interp* interp, Kob_Obj* list, Kob_Obj* first, Kob_Obj* last, bool endIsLast,
                          ObjSpan insertions);

// Without the elements at the indices, which must lie in the list and may repeat. They are sorted on the way.
Kob_Obj* ListRemove(Kob_Interp* interp, Kob_Obj* list, std::span<Kob_Size> indices);

Kob_Obj* ListConcat(Kob_Interp* interp, Kob_Obj* head, Kob_Obj* tail);
Kob_Obj* ListReverse(Kob_Interp* interp, Kob_Obj* list);

// The `in` operator.
std::optional<bool> ListContains(Kob_Interp* interp, Kob_Obj* list, Kob_Obj* candidate);

// Changing lists: appending, replacing and narrowing to a range.
//
// A store that only one value holds is changed where it is, by moving whichever side of the change is shorter. When
// that side has no room, or others hold the store, the elements go to a new one with room where the change was. So any
// run of changes at the ends takes amortised constant time for each.
#include <algorithm>
#include <cstring>

#include "base/kobSmallVector.h"
#include "values/kobDictObj.h"
#include "values/kobListOps.h"
#include "values/kobListStore.h"

namespace {

// Up to this length, moving or copying the elements is cheaper than making a span.
constexpr Kob_Size kShortList = 12;

// `count` elements from `first` on give way to the insertions.
struct Splice {
    Kob_Size first;
    Kob_Size count;
    ObjSpan insertions;

    Kob_Size growth() const { return SizeOf(insertions) - count; }
};

ListStore* StoreOf(const Kob_Obj* list) { return Rep<ListStore>(list); }
Kob_Size LengthOf(const Kob_Obj* list) { return SizeOf(ElementsOf(list)); }
Kob_Size StartOf(const Kob_Obj* list) {
    return static_cast<Kob_Size>(ElementsOf(list).data() - StoreOf(list)->slots());
}

void ReleaseSlots(ListStore* store, Kob_Size from, Kob_Size to) {
    for (Kob_Size i = from; i < to; i++) DecrRef(store->slots()[i]);
}

void MoveSlots(ListStore* store, Kob_Size from, Kob_Size count, Kob_Size distance) {
    if (distance != 0) memmove(store->slots() + from + distance, store->slots() + from, count * sizeof(Kob_Obj*));
}

void SetUsedPart(Kob_Obj* list, Kob_Size start, Kob_Size length) {
    ListStore* store = StoreOf(list);
    store->firstUsed = length > 0 ? start : 0;
    store->numUsed = length;
    SetListWindow(list, store->firstUsed, length);
}

// Lets go of the elements outside a window on a store that only this list holds.
void TrimStore(Kob_Obj* list, Kob_Size start, Kob_Size length) {
    ListStore* store = StoreOf(list);
    ReleaseSlots(store, store->firstUsed, start);
    ReleaseSlots(store, start + length, store->firstUsed + store->numUsed);
    SetUsedPart(list, start, length);
}

// Whether the list has its store to itself. If so, the used part is from now on just what the list sees.
bool ClaimStore(Kob_Obj* list) {
    if (StoreOf(list)->refCount > 1) return false;
    if (LengthOf(list) != StoreOf(list)->numUsed) TrimStore(list, StartOf(list), LengthOf(list));
    return true;
}

bool LiesInStore(ObjSpan elements, ListStore* store) {
    auto offset = reinterpret_cast<uintptr_t>(elements.data()) - reinterpret_cast<uintptr_t>(store->slots());
    return offset < store->numAllocated * sizeof(Kob_Obj*);
}

bool WouldWaste(const ListStore* store, Kob_Size length) {
    return store->numAllocated > 4 * kShortList && length < store->numAllocated / 4;
}

SpareRoom RoomAfter(Kob_Obj* list, const Splice& splice) {
    Kob_Size length = LengthOf(list);
    if (length + splice.growth() <= kShortList) return SpareRoom::Back;
    if (splice.first + splice.count == length) return StartOf(list) > 0 ? SpareRoom::MostlyBack : SpareRoom::Back;
    return splice.first == 0 ? SpareRoom::MostlyFront : SpareRoom::BothEnds;
}

int SpliceIntoNewStore(Kob_Interp* interp, Kob_Obj* list, const Splice& splice) {
    ObjSpan elements = ElementsOf(list);
    ListStore* store = AttemptNewStore(interp, SizeOf(elements) + splice.growth(), RoomAfter(list, splice));
    if (!store) return KOB_ERROR;
    FillStore(store, elements.first(splice.first));
    FillStore(store, splice.insertions);
    FillStore(store, elements.subspan(splice.first + splice.count));
    InstallStore(list, store);
    return KOB_OK;
}

// For a claimed store. False when the side that should move has no room to.
bool SpliceInPlace(Kob_Obj* list, const Splice& splice) {
    ListStore* store = StoreOf(list);
    Kob_Size start = store->firstUsed;
    Kob_Size length = store->numUsed;
    Kob_Size growth = splice.growth();
    Kob_Size tail = length - splice.first - splice.count;
    bool moveHead = splice.first < tail && length > kShortList;
    if (growth > (moveHead ? start : store->numAllocated - start - length)) return false;

    // What is removed may own the array of insertions, so it goes last.
    SmallVector<Kob_Obj*> removed(ObjSpan(store->slots() + start + splice.first, splice.count));
    if (moveHead) {
        MoveSlots(store, start, splice.first, -growth);
        start -= growth;
    } else {
        MoveSlots(store, start + length - tail, tail, growth);
    }
    Kob_Obj** slot = store->slots() + start + splice.first;
    for (Kob_Obj* element : splice.insertions) IncrRef(*slot++ = element);
    SetUsedPart(list, start, length + growth);
    for (Kob_Obj* element : removed) DecrRef(element);
    return true;
}

// Looks for a store among nested values, and gives up with "it may be there" once that has cost more than a copy.
struct StoreSearch {
    static constexpr int kMaxDepth = 16;

    const ListStore* wanted;
    Kob_Size budget;

    bool mayFindIn(ObjSpan values, int depth = 0) {
        return std::ranges::any_of(values, [&](Kob_Obj* value) { return mayFindIn(value, depth); });
    }

    bool mayFindIn(Kob_Obj* value, int depth) {
        if (--budget < 0 || depth > kMaxDepth) return true;
        if (IsList(value)) {
            ListStore* store = StoreOf(value);
            return store == wanted || mayFindIn(ObjSpan(store->slots() + store->firstUsed, store->numUsed), depth + 1);
        }
        if (!IsDict(value)) return false;
        for (auto [key, entry] : DictView(Rep<Dict>(value))) {
            if (mayFindIn({{key, entry}}, depth + 1)) return true;
        }
        return false;
    }
};

// Where there are free slots in front, every holder of the store has a span and so cannot see them being filled. But a
// store that came to hold itself would never be freed.
bool PrependToSharedStore(Kob_Obj* list, ObjSpan insertions) {
    ListStore* store = StoreOf(list);
    Kob_Size count = SizeOf(insertions);
    Kob_Size length = LengthOf(list);
    if (StartOf(list) != store->firstUsed || store->firstUsed < count) return false;
    if (StoreSearch{store, length}.mayFindIn(insertions)) return false;

    store->firstUsed -= count;
    store->numUsed += count;
    Kob_Obj** slot = store->slots() + store->firstUsed;
    for (Kob_Obj* element : insertions) IncrRef(*slot++ = element);
    SetListWindow(list, store->firstUsed, length + count);
    return true;
}

// A span keeps the whole store alive, so it has to be a good part of it.
bool MeritsSpan(const ListStore* store, Kob_Size count) {
    return count > kShortList && count >= store->numUsed / 2 &&
           count >= store->numAllocated / 2 - store->numAllocated / 8;
}

void CopyRangeToNewStore(Kob_Obj* list, Kob_Size first, Kob_Size count) {
    ListStore* store = NewStore(count);
    FillStore(store, ElementsOf(list).subspan(first, count));
    InstallStore(list, store);
}

void Narrow(Kob_Obj* list, Kob_Size first, Kob_Size count) {
    ListStore* store = StoreOf(list);
    if (store->refCount == 1 && !WouldWaste(store, count)) {
        TrimStore(list, StartOf(list) + first, count);
    } else if (count == store->numUsed || MeritsSpan(store, count)) {
        SetListWindow(list, StartOf(list) + first, count);
    } else {
        CopyRangeToNewStore(list, first, count);
    }
}

// A list that has only ever grown at its end goes on doing so by reallocation.
bool GrowsAtEndOnly(Kob_Obj* list, const Splice& splice) {
    const ListStore* store = StoreOf(list);
    return store->firstUsed == 0 && splice.first == store->numUsed;
}

int ApplySplice(Kob_Interp* interp, Kob_Obj* list, const Splice& splice) {
    Kob_Size length = LengthOf(list);
    if (splice.growth() > LIST_MAX - length) return FailListTooLong(interp);
    if (splice.insertions.empty() && (splice.first == 0 || splice.first + splice.count == length)) {
        Narrow(list, splice.first == 0 ? splice.count : 0, length - splice.count);
        return KOB_OK;
    }

    Kob_Size newLength = length + splice.growth();
    if (LiesInStore(splice.insertions, StoreOf(list)) || !ClaimStore(list)) {
        if (splice.first == 0 && splice.count == 0 && PrependToSharedStore(list, splice.insertions)) return KOB_OK;
    } else if (newLength >= length || !WouldWaste(StoreOf(list), newLength)) {
        bool mustGrow = newLength > StoreOf(list)->numAllocated && GrowsAtEndOnly(list, splice);
        if (mustGrow && GrowStore(interp, list, newLength) != KOB_OK) return KOB_ERROR;
        if (SpliceInPlace(list, splice)) return KOB_OK;
    }
    return SpliceIntoNewStore(interp, list, splice);
}

int SpliceList(Kob_Interp* interp, Kob_Obj* list, const Splice& splice) {
    bool changes = splice.count > 0 || !splice.insertions.empty();
    if (changes && ApplySplice(interp, list, splice) != KOB_OK) return KOB_ERROR;
    DropStringRep(list);
    return KOB_OK;
}

}  // namespace

std::span<Kob_Obj*> EditableElements(Kob_Obj* list) {
    if (StoreOf(list)->refCount > 1) CopyRangeToNewStore(list, 0, LengthOf(list));
    DropStringRep(list);
    return ElementsOf(list);
}

int KobListObjAppendElements(Kob_Interp* interp, Kob_Obj* list, ObjSpan elements) {
    RequireUnshared(list, "KobListObjAppendElements");
    if (list->bytes == kobEmptyString && !list->typePtr && !elements.empty()) {
        ListStore* store = AttemptNewStore(interp, SizeOf(elements), SpareRoom::Back);
        if (!store) return KOB_ERROR;
        InstallStore(list, store);
    } else if (ConvertToList(interp, list) != KOB_OK) {
        return KOB_ERROR;
    }
    if (elements.empty() && IsCanonicalList(list)) return KOB_OK;
    return SpliceList(interp, list, {LengthOf(list), 0, elements});
}

int Kob_ListObjAppendElement(Kob_Interp* interp, Kob_Obj* list, Kob_Obj* element) {
    return ListAppend(interp, list, element);
}

int Kob_ListObjAppendList(Kob_Interp* interp, Kob_Obj* list, Kob_Obj* elements) {
    RequireUnshared(list, "Kob_ListObjAppendList");
    auto additions = ListElements(interp, elements);
    return additions ? KobListObjAppendElements(interp, list, *additions) : KOB_ERROR;
}

int Kob_ListObjReplace(Kob_Interp* interp, Kob_Obj* list, Kob_Size first, Kob_Size count, Kob_Size objc,
                       Kob_Obj* const objv[]) {
    RequireUnshared(list, "Kob_ListObjReplace");
    if (auto replace = ReplaceProcOf(list)) return replace(interp, list, first, count, objc, objv);
    if (ConvertToList(interp, list) != KOB_OK) return KOB_ERROR;

    first = std::clamp(first, 0, LengthOf(list));
    count = std::clamp(count, 0, LengthOf(list) - first);
    return SpliceList(interp, list, {first, count, ObjSpan(objv, std::max(objc, 0))});
}

Kob_Obj* KobListObjRange(Kob_Interp* interp, Kob_Obj* list, Kob_Size first, Kob_Size last) {
    if (ConvertToList(interp, list) != KOB_OK) return nullptr;
    first = std::max(first, 0);
    last = std::min(last, LengthOf(list) - 1);

    Kob_Obj* range = IsShared(list) ? KobListObjCopy(nullptr, list) : list;
    if (first <= last) {
        Narrow(range, first, last - first + 1);
    } else {
        Narrow(range, 0, 0);
    }
    DropStringRep(range);
    return range;
}

int KobListObjSetElement(Kob_Interp* interp, Kob_Obj* list, Kob_Size index, Kob_Obj* element) {
    RequireUnshared(list, "KobListObjSetElement");
    if (ConvertToList(interp, list) != KOB_OK) return KOB_ERROR;
    if (index < 0 || index >= LengthOf(list)) return FailIndexOutOfRange(interp, StrFormat("%td", index));
    IncrRef(element);
    DecrRef(std::exchange(EditableElements(list)[index], element));
    return KOB_OK;
}

// The "list" type: its stores and spans, conversion from other forms, and reading. Changes are in kobListEdit.cpp.
#include "values/kobListObj.h"

#include <algorithm>

#include "base/kobAlloc.h"
#include "base/kobListText.h"
#include "values/kobArithSeries.h"
#include "values/kobDictObj.h"
#include "values/kobListStore.h"
#include "values/kobNestedText.h"

namespace {

using StoreRef = Ref<ListStore, ReleaseListStore>;

// Messages give sizes as they are with 32-bit words.
Kob_WideInt ReportedStoreSize(Kob_WideInt count) { return 20 + 4 * count; }

// The elements of a long list may lie anywhere in memory (those of a sorted one do), and dropping each would wait for
// its record and then for its text's block. Fetching both some elements ahead lets those waits overlap.
void FreeElements(std::span<Kob_Obj* const> elements) {
    // With these distances a record is fetched before it is read for its text. Element 16 has its
    // record fetched at step 0, is looked into at step 8 and is dropped at step 16.
    constexpr size_t kRecordsAhead = 16;
    constexpr size_t kTextsAhead = 8;
    // With eight elements or fewer, no element has another eight places ahead of it, so the plain
    // loop does.
    if (elements.size() <= kTextsAhead) {
        for (Kob_Obj* element : elements) DecrRef(element);
        return;
    }
    for (size_t i = 0; i < elements.size(); i++) {
        if (i + kRecordsAhead < elements.size()) __builtin_prefetch(elements[i + kRecordsAhead], 1);
        if (i + kTextsAhead < elements.size()) {
            const Kob_Obj* later = elements[i + kTextsAhead];
            // Only a last reference will free the text, so the others are not worth a fetch. The
            // later element can still be read here, because the store's own reference to it is
            // dropped only when the loop gets there.
            if (later->refCount == 1 && later->bytes) KobPrefetchBlockRecord(later->bytes);
        }
        DecrRef(elements[i]);
    }
}

Failure FailNoStore(Kob_Interp* interp, Kob_WideInt count) {
    return Fail(interp, {"KOB", "MEMORY"}, "list construction failed: unable to alloc %zu bytes",
                ReportedStoreSize(count));
}

size_t BlockBytes(Kob_Size count) { return sizeof(ListStore) + count * sizeof(Kob_Obj*); }

// A new block's slots are as many as its bytes hold, which for a small one may be one more than asked for.
ListStore* AttemptExactBlock(ListStore* store, Kob_Size count) {
    // Null leaves the old block with the caller, which may go on using it, as WithoutWaste does.
    if (store) {
        store = static_cast<ListStore*>(Kob_AttemptRealloc(store, BlockBytes(count)));
        if (store) store->numAllocated = count;
        return store;
    }
    size_t bytes = KobSmallBlockBytes(BlockBytes(count));
    store = static_cast<ListStore*>(KobTakeSmallBlock(bytes));
    // Counted from the rounded size, not from `count`, since FreeListStore works out the size of
    // the block from numAllocated.
    if (store) store->numAllocated = static_cast<Kob_Size>((bytes - sizeof(ListStore)) / sizeof(Kob_Obj*));
    return store;
}

ListStore* AttemptRoomyBlock(ListStore* store, Kob_Size count) {
    constexpr Kob_Size kLeastRequest = 4;
    Kob_Size capacity;
    store = static_cast<ListStore*>(KobAttemptReallocElemsEx(store, std::max(count, kLeastRequest), sizeof(Kob_Obj*),
                                                             sizeof(ListStore), &capacity));
    // The allocator may give more than was asked for, but a store never claims more than LIST_MAX
    // slots, which KobListObjValidate checks.
    if (store) store->numAllocated = std::min(capacity, LIST_MAX);
    return store;
}

// Divides the free slots between the two ends. Of 12 spare ones, 3 go in front for MostlyBack, 6
// for BothEnds and 9 for MostlyFront; otherwise all stay at the back.
Kob_Size SlotsInFront(Kob_Size spare, SpareRoom room) {
    switch (room) {
        case SpareRoom::MostlyBack: return spare / 4;
        case SpareRoom::BothEnds: return spare / 2;
        case SpareRoom::MostlyFront: return spare - spare / 4;
        default: return 0;
    }
}

void ReleaseSpan(ListSpan* span) {
    if (span && --span->refCount == 0) KobGiveSmallBlock(span);
}

// Span and store are counted apart: a duplicate shares both, but SetListWindow may later give one
// of the two lists a span of its own.
void FreeListInternalRep(Kob_Obj* list) {
    ReleaseSpan(SecondRep<ListSpan>(list));
    ReleaseListStore(Rep<ListStore>(list));
}

// Copies no elements. The raised count of the store is what keeps later edits from writing to
// slots that the other list sees. The copy's old representation is overwritten, so it must not own
// one.
void DupListInternalRep(Kob_Obj* source, Kob_Obj* copy) {
    Rep<ListStore>(source)->refCount++;
    if (auto* span = SecondRep<ListSpan>(source)) span->refCount++;
    copy->internalRep = source->internalRep;
    copy->typePtr = &kobListType;
}

void UpdateStringOfList(Kob_Obj* list) {
    auto* store = Rep<ListStore>(list);
    // The flag sits in the store, which several lists may share, so it is set only when this list
    // is the one holder and sees the store without a window.
    if (store->refCount == 1 && !SecondRep<ListSpan>(list)) store->flags |= LISTSTORE_STRING_CANONICAL;
    WriteListText(list, ElementsOf(list));
}

Kob_Size LengthOfList(Kob_Obj* list) { return SizeOf(ElementsOf(list)); }

ListStore* FilledStore(ListStore* store, ObjSpan head, ObjSpan tail) {
    FillStore(store, head);
    FillStore(store, tail);
    return store;
}

Kob_Obj* NewListOf(ListStore* store) {
    Kob_Obj* list = AllocObj(nullptr);
    InstallStore(list, store);
    return list;
}

// Keys and values alternate, so 3 pairs make 6 elements. The doubling is done in 64 bits, which
// lets AttemptNewStore refuse a result that is too long instead of getting one that has wrapped.
StoreRef StoreOfDict(Kob_Interp* interp, Kob_Obj* dict) {
    DictView pairs(Rep<Dict>(dict));
    StoreRef store(AttemptNewStore(interp, 2 * Kob_WideInt{pairs.size()}));
    if (!store) return nullptr;
    for (auto [key, value] : pairs) FillStore(store, {{key, value}});
    return store;
}

StoreRef StoreOfListLike(Kob_Interp* interp, Kob_Obj* value) {
    Kob_Size length = LengthProcOf(value)(value);
    StoreRef store(AttemptNewStore(interp, length));
    for (Kob_Size i = 0; store && i < length; i++) {
        Kob_Obj* element;
        // Returning here destroys the reference to the store, and with it go the elements gathered
        // so far.
        if (IndexProcOf(value)(interp, value, i, &element) != KOB_OK) return nullptr;
        FillStore(store, {&element, 1});
    }
    return store;
}

// The estimate counts the words inside nested elements too, so it can be far too high.
StoreRef WithoutWaste(StoreRef store) {
    constexpr Kob_Size kTolerableWaste = 8;
    if (store->numAllocated - store->numUsed <= kTolerableWaste) return store;
    // Reallocation may move the block, so the reference gives it up first and would not be left
    // with an old address. The count in the header stays as it is, and Adopt takes it over again.
    ListStore* block = store.release();
    // With 40 slots and 3 elements, 37 are spare and the block shrinks to 3. At least one slot has
    // to remain, as KobListObjValidate demands. If shrinking fails, the larger block still serves.
    ListStore* smaller = AttemptExactBlock(block, std::max(block->numUsed, 1));
    return StoreRef::Adopt(smaller ? smaller : block);
}

StoreRef StoreOfText(Kob_Interp* interp, std::string_view text) {
    // The estimate must not be below the real number of elements, as the loop fills the slots
    // without growing the store.
    StoreRef store(AttemptNewStore(interp, KobMaxListLength(text.data(), SizeOf(text), nullptr)));
    if (!store) return nullptr;
    for (ListScanner scanner(interp, text); !scanner.atEnd();) {
        auto found = scanner.next();
        if (!found) return nullptr;
        Kob_Obj* element = NewElementObj(*found);
        FillStore(store, {&element, 1});
    }
    return WithoutWaste(std::move(store));
}

StoreRef StoreOf(Kob_Interp* interp, Kob_Obj* value) {
    // A dict is read pair by pair only while it has no text, because the text may hold more: "a 1
    // a 2" is a list of four elements, but a dict with one pair.
    if (IsDict(value) && !value->bytes) return StoreOfDict(interp, value);
    if (HasType(value, kobPairsDictType)) {
        ObjSpan pairs = PairsDictElements(value);
        StoreRef store(AttemptNewStore(interp, SizeOf(pairs)));
        if (store) FillStore(store, pairs);
        return store;
    }
    return IndexProcOf(value) ? StoreOfListLike(interp, value) : StoreOfText(interp, Str(value));
}

std::optional<ListView> PinListLike(Kob_Interp* interp, Kob_Obj* value) {
    if (HasType(value, kobArithSeriesType)) {
        Kob_Obj* expanded = ExpandedSeries(interp, value);
        return expanded ? std::optional(ListView(expanded)) : std::nullopt;
    }
    Kob_Size count;
    Kob_Obj** elements;
    if (GetElementsProcOf(value)(interp, value, &count, &elements) != KOB_OK) return std::nullopt;
    // The elements are copied into a list that the view holds, so they outlive a change of
    // `value`. For no elements Kob_NewListObj would make a plain empty value without a store,
    // hence the separate empty view.
    return count > 0 ? ListView(ObjRef(Kob_NewListObj(count, elements))) : ListView();
}

}  // namespace

// There is a length procedure here but none for single elements or for the element array, so the
// readers below go to the store itself for those.
const Kob_ObjType kobListType = {
    .name = "list",
    .freeIntRepProc = FreeListInternalRep,
    .dupIntRepProc = DupListInternalRep,
    .updateStringProc = UpdateStringOfList,
    .setFromAnyProc = SetListFromAny,
    .version = KOB_OBJTYPE_WITH_LENGTH,
    .lengthProc = LengthOfList,
};

Failure FailListTooLong(Kob_Interp* interp) {
    return Fail(interp, {"KOB", "MEMORY"}, "max length of a Kob list exceeded");
}

ListStore* AttemptNewStore(Kob_Interp* interp, Kob_WideInt count, SpareRoom room) {
    // Compared in 64 bits, before the count is narrowed to Kob_Size.
    if (count > LIST_MAX) return FailListTooLong(interp);
    auto slots = static_cast<Kob_Size>(std::max<Kob_WideInt>(count, 1));
    ListStore* store = room == SpareRoom::None ? AttemptExactBlock(nullptr, slots) : AttemptRoomyBlock(nullptr, slots);
    if (!store) return FailNoStore(interp, count);
    // If 10 slots are asked for with MostlyBack and 18 come, 8 are spare: the elements start at
    // slot 2 and leave 6 free behind them.
    store->firstUsed = SlotsInFront(store->numAllocated - slots, room);
    // The count starts at zero because whoever takes the store adds its own reference, as
    // InstallStore does.
    store->numUsed = store->refCount = store->flags = 0;
    return store;
}

// For callers that cannot report a failure: it panics and never returns null.
ListStore* NewStore(Kob_WideInt count) {
    if (ListStore* store = AttemptNewStore(nullptr, count)) return store;
    if (count > LIST_MAX) Panic("max length of a Kob list exceeded");
    Panic("list creation failed: unable to alloc %td bytes", ReportedStoreSize(count));
}

// The list must be the store's only holder, since the block may move and only this list's pointer
// is updated. On failure the list keeps its old block.
int GrowStore(Kob_Interp* interp, Kob_Obj* list, Kob_Size count) {
    ListStore* store = AttemptRoomyBlock(Rep<ListStore>(list), count);
    if (!store) return FailNoStore(interp, count);
    list->internalRep.twoPtrValue.ptr1 = store;
    return KOB_OK;
}

void FreeListStore(ListStore* store) {
    // Slots outside the used part hold no references, so they must not be touched.
    FreeElements({store->slots() + store->firstUsed, static_cast<size_t>(store->numUsed)});
    KobGiveSmallBlock(store, BlockBytes(store->numAllocated));
}

void InstallStore(Kob_Obj* value, ListStore* store) {
    store->refCount++;
    SetRep(value, kobListType, store);
    // A list without a span is read from slot 0, so free slots in front call for one even when the
    // whole used part is visible.
    if (store->firstUsed != 0) SetListWindow(value, store->firstUsed, store->numUsed);
}

// `start` counts from the first slot of the block, not from firstUsed. The store's numUsed must be
// up to date before the call, because the need for a span is judged by it.
void SetListWindow(Kob_Obj* list, Kob_Size start, Kob_Size length) {
    bool needsSpan = start != 0 || length != Rep<ListStore>(list)->numUsed;
    auto* span = SecondRep<ListSpan>(list);
    // A span that a duplicate also holds must not be overwritten, or that list's window would move
    // too. This list lets go of it and takes a new one.
    if (span && (!needsSpan || span->refCount > 1)) ReleaseSpan(std::exchange(span, nullptr));
    if (needsSpan) {
        if (!span) span = static_cast<ListSpan*>(KobTakeSmallBlock(sizeof(ListSpan)));
        if (!span) Panic("unable to alloc %zu bytes", sizeof(ListSpan));
        *span = {.spanStart = start, .spanLength = length, .refCount = 1};
    }
    list->internalRep.twoPtrValue.ptr2 = span;
}

WaitingListType kobWaitingListType;

int SetListFromAny(Kob_Interp* interp, Kob_Obj* value) {
    if (IsList(value)) return KOB_OK;
    // Without the first test, a value of no type would match whenever the waiting type is null. If
    // `make` does not leave a list, the general conversion below takes over.
    if (value->typePtr && value->typePtr == kobWaitingListType.type) {
        kobWaitingListType.make(value);
        if (IsList(value)) return KOB_OK;
    }
    // The store is complete before the old representation goes, so the elements can be read from
    // that, and a failure leaves it in place.
    StoreRef store = StoreOf(interp, value);
    if (!store) return KOB_ERROR;
    InstallStore(value, store);
    return KOB_OK;
}

// Types that offer their elements keep their form; anything else not empty is turned into a list
// in place.
std::optional<ListView> PinAnyList(Kob_Interp* interp, Kob_Obj* value) {
    if (value->bytes == kobEmptyString) return ListView();
    if (GetElementsProcOf(value)) return PinListLike(interp, value);
    if (SetListFromAny(interp, value) != KOB_OK) return std::nullopt;
    return ListView(value);
}

Kob_Obj* NewList(ObjSpan elements) { return KobNewListObj2(elements, {}); }

void KobSetListRep(Kob_Obj* value, ObjSpan elements) {
    if (elements.empty()) {
        DropInternalRep(value);
        // The old pointer is overwritten without being freed, so the value must arrive without a
        // text of its own.
        value->bytes = kobEmptyString;
        value->length = 0;
        return;
    }
    ListStore* store = NewStore(SizeOf(elements));
    FillStore(store, elements);
    InstallStore(value, store);
}

// Lists of a few elements are made all the time, so theirs is the shortest road: a kept block, and no span.
Kob_Obj* KobNewListObj2(ObjSpan head, ObjSpan tail) {
    constexpr size_t kFew = 14;
    size_t count = head.size() + tail.size();
    if (count == 0) return NewObj();
    ListStore* store = count <= kFew ? AttemptExactBlock(nullptr, static_cast<Kob_Size>(count)) : nullptr;
    // Reached for longer lists, and also when no small block was to be had; NewStore then tries
    // again and panics if it fails too. The lengths are added in 64 bits so that the sum cannot
    // wrap.
    if (!store) return NewListOf(FilledStore(NewStore(Kob_WideInt{SizeOf(head)} + SizeOf(tail)), head, tail));
    store->firstUsed = store->flags = 0;
    // The list made below is the holder counted here, as InstallStore is not called.
    store->refCount = 1;
    Kob_Obj** slot = store->slots();
    for (Kob_Obj* element : head) IncrRef(*slot++ = element);
    for (Kob_Obj* element : tail) IncrRef(*slot++ = element);
    store->numUsed = static_cast<Kob_Size>(count);
    Kob_Obj* list = AllocObj(&kobListType);
    list->internalRep.twoPtrValue = {store, nullptr};
    return list;
}

Kob_Obj* Kob_NewListObj(Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc <= 0) return NewObj();
    // Without an array, `objc` is only a hint of size: the list is empty but has room for that
    // many elements.
    return objv ? NewList(ObjSpan(objv, objc)) : NewListOf(NewStore(objc));
}

// `order` must name each element exactly once. References are added once per element, whatever
// `order` says, so a repeated or missing index would upset the counts. Elements a b c with order 2
// 0 1 give c a b.
Kob_Obj* NewPermutedList(ObjSpan elements, std::span<const Kob_Size> order) {
    if (order.empty()) return NewObj();
    ListStore* store = NewStore(SizeOf(order));
    for (Kob_Obj* element : elements) IncrRef(element);
    Kob_Obj** slot = store->slots() + store->firstUsed;
    for (Kob_Size index : order) *slot++ = elements[index];
    store->numUsed = SizeOf(order);
    return NewListOf(store);
}

// Unlike Kob_NewListObj without an array, this answers null when the store cannot be had.
Kob_Obj* NewListWithRoom(Kob_Interp* interp, Kob_WideInt count) {
    if (count <= 0) return NewObj();
    ListStore* store = AttemptNewStore(interp, count);
    return store ? NewListOf(store) : nullptr;
}

void Kob_SetListObj(Kob_Obj* value, Kob_Size objc, Kob_Obj* const objv[]) {
    RequireUnshared(value, "Kob_SetListObj");
    // The new list has its own references before the old contents can go, so `objv` may point into
    // the value's own elements.
    KobSetDuplicateObj(value, ObjRef(Kob_NewListObj(objc, objv)));
}

Kob_Obj* KobNewListOfIndices(Kob_Size count, Kob_Size before, Kob_Size after) {
    Kob_WideInt total = Kob_WideInt{before} + count + after;
    if (total == 0) return NewObj();
    ListStore* store = AttemptNewStore(nullptr, total);
    if (!store) return nullptr;
    // Set before filling, as the elements go in from firstUsed on. With count 3, before 2 and
    // after 1, the numbers 0 1 2 land in slots 2 to 4, and InstallStore adds the span.
    store->firstUsed = before;
    for (Kob_Size i = 0; i < count; i++) FillStore(store, {{NewInt(i)}});
    return NewListOf(store);
}

Kob_Obj* KobListObjCopy(Kob_Interp* interp, Kob_Obj* list) {
    if (!IsList(list)) {
        // Lists have a length procedure too, so this applies only after IsList has ruled them out.
        // Other types with one are duplicated in their own form, not expanded.
        if (LengthProcOf(list)) return Kob_DuplicateObj(list);
        if (SetListFromAny(interp, list) != KOB_OK) return nullptr;
    }
    Kob_Obj* copy = AllocObj(nullptr);
    DupListInternalRep(list, copy);
    return copy;
}

int Kob_ListObjLength(Kob_Interp* interp, Kob_Obj* list, Kob_Size* length) {
    if (list->bytes == kobEmptyString) {
        *length = 0;
        return KOB_OK;
    }
    // A conversion changes the type, so the procedure is looked up afresh afterwards; the list
    // type has one.
    if (!LengthProcOf(list) && SetListFromAny(interp, list) != KOB_OK) return KOB_ERROR;
    *length = LengthProcOf(list)(list);
    return KOB_OK;
}

// The array still belongs to the list and no references are added for the caller, so it is good
// only while the list keeps that store.
int Kob_ListObjGetElements(Kob_Interp* interp, Kob_Obj* list, Kob_Size* objc, Kob_Obj*** objv) {
    if (auto getElements = GetElementsProcOf(list)) return getElements(interp, list, objc, objv);
    if (ConvertToList(interp, list) != KOB_OK) return KOB_ERROR;
    *objc = SizeOf(ElementsOf(list));
    *objv = ElementsOf(list).data();
    return KOB_OK;
}

int Kob_ListObjIndex(Kob_Interp* interp, Kob_Obj* list, Kob_Size index, Kob_Obj** element) {
    *element = nullptr;
    // An index out of range is no error here: the answer is KOB_OK with a null element, and in an
    // empty list every index is out of range.
    if (list->bytes == kobEmptyString) return KOB_OK;
    if (auto indexProc = IndexProcOf(list)) return indexProc(interp, list, index, element);
    if (ConvertToList(interp, list) != KOB_OK) return KOB_ERROR;
    if (index >= 0 && index < SizeOf(ElementsOf(list))) *element = KobListObjElementAt(list, index);
    return KOB_OK;
}

// The condition's source text becomes part of the message, so renaming a variable used in one
// changes what is printed.
#define REQUIRE_OF_LIST(condition) \
    if (!(condition))              \
    Panic("List internal failure in %s line %d. Condition: %s", "kobListObj.cpp", __LINE__, #condition)

void KobListObjValidate(Kob_Interp* interp, Kob_Obj* list) {
    if (ConvertToList(interp, list) != KOB_OK) {
        Panic("Object passed to KobListObjValidate cannot be converted to a list object.");
    }
    const ListStore* store = Rep<ListStore>(list);
    const ListSpan* span = SecondRep<ListSpan>(list);
    REQUIRE_OF_LIST(store != nullptr);
    REQUIRE_OF_LIST(store->numAllocated <= LIST_MAX);
    REQUIRE_OF_LIST(store->firstUsed >= 0 && store->firstUsed < store->numAllocated);
    // Subtracting, where adding firstUsed and numUsed might overflow, relies on the check of
    // firstUsed just before.
    REQUIRE_OF_LIST(store->numUsed >= 0 && store->numUsed <= store->numAllocated - store->firstUsed);
    REQUIRE_OF_LIST(span || store->firstUsed == 0);
    if (!span) return;
    // The window has to stay within the used part, since the slots beyond it hold no elements. It
    // may be smaller, as when a range shares the store of a longer list.
    REQUIRE_OF_LIST(span->spanStart >= store->firstUsed);
    REQUIRE_OF_LIST(span->spanStart + span->spanLength <= store->firstUsed + store->numUsed);
}

// List values: making them, reading them and appending to them. Indices and paths are in kobListOps.h.
//
// The elements lie in a counted store that several values may share, each seeing all of it or a span of it. What a
// holder of a shared store sees never changes. The interpreter, which receives the messages, may be null.
#pragma once

#include <initializer_list>

#include "base/kobRef.h"
#include "values/kobOutcome.h"

extern const Kob_ObjType kobListType;

inline constexpr Kob_Size LIST_MAX = 536870906;

// The text of the value that holds the store was generated from it.
inline constexpr int LISTSTORE_STRING_CANONICAL = 0x1;

// The slots follow the record. Those in use hold one reference each.
struct alignas(Kob_Obj*) ListStore {
    Kob_Size firstUsed;
    Kob_Size numUsed;
    Kob_Size numAllocated;
    Kob_Size refCount;
    int flags;

    KOB_INLINE Kob_Obj** slots() { return reinterpret_cast<Kob_Obj**>(this + 1); }
};

// The slots that a value sees. A value without a span sees the used part, which then starts at slot 0.
struct ListSpan {
    Kob_Size spanStart;
    Kob_Size spanLength;
    Kob_Size refCount;
};

void FreeListStore(ListStore* store);
KOB_INLINE void ReleaseListStore(ListStore* store) {
    if (--store->refCount == 0) FreeListStore(store);
}

KOB_INLINE bool IsList(const Kob_Obj* value) { return HasType(value, kobListType); }

// Whether the value is a list that says exactly what its text would say, so that it may be run without parsing.
inline bool IsCanonicalList(const Kob_Obj* value) {
    return IsList(value) &&
           (!value->bytes || SecondRep<ListSpan>(value) || (Rep<ListStore>(value)->flags & LISTSTORE_STRING_CANONICAL));
}

// The elements of a value that IsList. Not pinned: they last only until any value is converted, changed or freed.
KOB_INLINE std::span<Kob_Obj*> ElementsOf(const Kob_Obj* list) {
    auto* store = Rep<ListStore>(list);
    if (const auto* span = SecondRep<ListSpan>(list)) [[unlikely]]
        return {store->slots() + span->spanStart, static_cast<size_t>(span->spanLength)};
    return {store->slots(), static_cast<size_t>(store->numUsed)};
}
KOB_INLINE Kob_Obj* KobListObjElementAt(const Kob_Obj* list, Kob_Size index) { return ElementsOf(list)[index]; }

// The elements of a list, pinned: whatever becomes of the value, they stay as they are. It converts to an ObjSpan.
// While a view exists, changing the value costs a copy of the elements.
class ListView {
public:
    ListView() = default;
    explicit ListView(const Kob_Obj* list) : store_(Rep<ListStore>(list)), elements_(ElementsOf(list)) {}

    Kob_Size size() const { return SizeOf(elements_); }
    bool empty() const { return elements_.empty(); }
    bool contains(Kob_WideInt index) const { return static_cast<Kob_WideUInt>(index) < elements_.size(); }
    Kob_Obj* operator[](Kob_Size index) const { return elements_[index]; }
    Kob_Obj* front() const { return elements_.front(); }
    Kob_Obj* back() const { return elements_.back(); }

    Kob_Obj* const* data() const { return elements_.data(); }
    Kob_Obj* const* begin() const { return data(); }
    Kob_Obj* const* end() const { return data() + size(); }
    ObjSpan span() const { return elements_; }

private:
    Ref<ListStore, ReleaseListStore> store_;
    ObjSpan elements_;
};

// The operations by which a value of another type acts as a list, each null unless the type's version vouches for it.
template <auto Slot, int VersionAbove>
KOB_INLINE auto ListSlot(const Kob_Obj* value) {
    return value->typePtr && value->typePtr->version > VersionAbove ? value->typePtr->*Slot : nullptr;
}
KOB_INLINE auto LengthProcOf(const Kob_Obj* value) { return ListSlot<&Kob_ObjType::lengthProc, 24>(value); }
KOB_INLINE auto IndexProcOf(const Kob_Obj* value) { return ListSlot<&Kob_ObjType::indexProc, 28>(value); }
KOB_INLINE auto SliceProcOf(const Kob_Obj* value) { return ListSlot<&Kob_ObjType::sliceProc, 32>(value); }
KOB_INLINE auto ReverseProcOf(const Kob_Obj* value) { return ListSlot<&Kob_ObjType::reverseProc, 36>(value); }
KOB_INLINE auto GetElementsProcOf(const Kob_Obj* value) { return ListSlot<&Kob_ObjType::getElementsProc, 40>(value); }
KOB_INLINE auto SetElementProcOf(const Kob_Obj* value) { return ListSlot<&Kob_ObjType::setElementProc, 44>(value); }
KOB_INLINE auto ReplaceProcOf(const Kob_Obj* value) { return ListSlot<&Kob_ObjType::replaceProc, 48>(value); }
KOB_INLINE auto InOperProcOf(const Kob_Obj* value) { return ListSlot<&Kob_ObjType::inOperProc, 52>(value); }

// A type of a higher layer whose values wait to be made into lists, and what makes one its list in place. Reading such
// a value as a list makes it so, instead of reading its text.
struct WaitingListType {
    const Kob_ObjType* type = nullptr;
    void (*make)(Kob_Obj* value) = nullptr;
};
extern WaitingListType kobWaitingListType;

// Makes the value one that IsList.
int SetListFromAny(Kob_Interp* interp, Kob_Obj* value);
KOB_INLINE int ConvertToList(Kob_Interp* interp, Kob_Obj* value) {
    return IsList(value) ? KOB_OK : SetListFromAny(interp, value);
}

// The elements of any value that reads as a list. It need not be one that IsList afterwards.
std::optional<ListView> PinAnyList(Kob_Interp* interp, Kob_Obj* value);
inline std::optional<ListView> ListElements(Kob_Interp* interp, Kob_Obj* value) {
    if (IsList(value)) [[likely]]
        return ListView(value);
    return PinAnyList(interp, value);
}

// The number of elements; a series is not expanded for it.
inline std::optional<Kob_Size> ListLength(Kob_Interp* interp, Kob_Obj* value) {
    if (IsList(value)) [[likely]]
        return SizeOf(ElementsOf(value));
    Kob_Size length;
    if (Kob_ListObjLength(interp, value, &length) != KOB_OK) return std::nullopt;
    return length;
}

Kob_Obj* NewList(ObjSpan elements = {});

// Makes a value of another type, without a text of its own, the list of these elements in place; no elements make it
// empty.
void KobSetListRep(Kob_Obj* value, ObjSpan elements);
inline Kob_Obj* NewList(std::initializer_list<Kob_Obj*> elements) {
    return NewList(ObjSpan(elements.begin(), elements.size()));
}
Kob_Obj* KobNewListObj2(ObjSpan head, ObjSpan tail);

// The list of elements[order[0]], elements[order[1]] and so on, where the order names each element exactly once. The
// references are taken in the order of `elements`, which is usually that of their places in memory.
Kob_Obj* NewPermutedList(ObjSpan elements, std::span<const Kob_Size> order);

// An empty list that takes `count` appends without growing; null, with a message, when that is too much.
Kob_Obj* NewListWithRoom(Kob_Interp* interp, Kob_WideInt count);

// The integers from 0 below `count`, with spare slots before and after them; null when that is too many.
Kob_Obj* KobNewListOfIndices(Kob_Size count, Kob_Size before, Kob_Size after);

// A new value with the same elements and no text, which nothing else can convert; null when it is no list.
Kob_Obj* KobListObjCopy(Kob_Interp* interp, Kob_Obj* list);

// Appends to an unshared list. The elements may be its own. With none, the text only becomes canonical.
int KobListObjAppendElements(Kob_Interp* interp, Kob_Obj* list, ObjSpan elements);

KOB_INLINE int ListAppend(Kob_Interp* interp, Kob_Obj* list, Kob_Obj* element) {
    if (IsList(list) && !list->bytes && !SecondRep<ListSpan>(list) && !IsShared(list)) [[likely]] {
        auto* store = Rep<ListStore>(list);
        if (store->refCount == 1 && store->numUsed < store->numAllocated) [[likely]] {
            IncrRef(element);
            store->slots()[store->numUsed++] = element;
            return KOB_OK;
        }
    }
    return KobListObjAppendElements(interp, list, {&element, 1});
}

// For a list that the caller is building, where nothing can go wrong. The second form makes the element of a text.
inline void ListAppend(Kob_Obj* list, Kob_Obj* element) {
    if (ListAppend(nullptr, list, element) != KOB_OK) [[unlikely]]
        Kob_Panic("max length of a Kob list exceeded");
}
inline void ListAppend(Kob_Obj* list, std::string_view element) { ListAppend(list, NewString(element)); }

// "max length of a Kob list exceeded".
Failure FailListTooLong(Kob_Interp* interp);

// Panics unless the value is a list whose store and span are consistent.
void KobListObjValidate(Kob_Interp* interp, Kob_Obj* list);

// Lists addressed by index values. Reading an index may convert the very list that it indexes, so a length is taken
// first, then the index, and only then the elements.
#include "values/kobListOps.h"

#include <algorithm>

#include "base/kobSmallVector.h"
#include "values/kobIndex.h"
#include "values/kobListStore.h"
#include "values/kobStringOps.h"

namespace {

// What "end" stands for where there is no list to measure.
constexpr Kob_Size kAnyEnd = KOB_SIZE_MAX - 1;

using IndexPath = SmallVector<Kob_Size, 10>;

// The indices that one argument of `lindex` or `lset` stands for, unless that is the argument itself.
std::optional<ListView> IndexListOf(Kob_Obj* indexArg) {
    // A value that already is a list counts as a path even with one element. Other values are
    // tried as a single index first, so "end-1" never becomes a list. Text that is neither an
    // index nor a list also gives nothing: the caller then treats it as one index, and reading
    // that reports the error.
    if (!IsList(indexArg) && ListIndex(nullptr, indexArg, kAnyEnd)) return std::nullopt;
    return ListElements(nullptr, indexArg);
}

bool AreIndices(Kob_Interp* interp, ObjSpan indices) {
    return std::ranges::all_of(indices, [&](Kob_Obj* index) { return ListIndex(interp, index, kAnyEnd).has_value(); });
}

// Checks the whole path of an `lset` before anything changes. With `mayAppend`, each index may lie just past the end.
bool ResolvePath(Kob_Interp* interp, Kob_Obj* list, ObjSpan indices, bool mayAppend, IndexPath& path) {
    // Keeps the current element alive, since it may be a new empty value that no list holds.
    ObjRef held;
    for (Kob_Obj* word : indices) {
        // Steps into the element chosen in the round before. For {a b} and the path 2 0 with
        // `mayAppend`, round one accepts 2 as the place past the end, round two sees a new empty
        // value there and accepts 0.
        if (!path.empty()) list = held = ListElementOrEmpty(interp, list, path.back());
        if (!list || ConvertToList(interp, list) != KOB_OK) return false;
        Kob_Size length = SizeOf(ElementsOf(list));
        auto index = ListIndex(interp, word, length - 1);
        if (!index) return false;
        // In an empty list the end passed above is -1, and KOB_SIZE_MAX is taken as place 0, the
        // only one there is. The next test still refuses it unless appending is allowed, because 0
        // equals the length.
        if (length == 0 && *index == KOB_SIZE_MAX) index = 0;
        if (*index < 0 || *index > length || (*index == length && !mayAppend)) {
            FailIndexOutOfRange(interp, word);
            return false;
        }
        path.push_back(*index);
    }
    return true;
}

// The element of an unshared list, itself made unshared so that it can change; a new one past the end.
Kob_Obj* EditableChild(Kob_Interp* interp, Kob_Obj* list, Kob_Size index) {
    // A child appended in the step before is a plain empty value and not yet a list.
    if (ConvertToList(interp, list) != KOB_OK) return nullptr;
    if (index == SizeOf(ElementsOf(list))) {
        ObjRef child(NewObj());
        // Once appended, the child is held by the list, so the pointer outlives `child`. If the
        // append fails, the child goes with it.
        return ListAppend(interp, list, child) == KOB_OK ? child.get() : nullptr;
    }
    // This must come before the test for sharing. Two lists on one store hold a single reference
    // to each element between them, so the child would look unshared; giving this list its own
    // store adds the missing reference. It also drops the outer text, which a change further down
    // would make stale.
    Kob_Obj*& child = EditableElements(list)[index];
    if (IsShared(child)) {
        Kob_Obj* copy = KobListObjCopy(interp, child);
        if (!copy) return nullptr;
        IncrRef(copy);
        DecrRef(std::exchange(child, copy));
    }
    return child;
}

int SetAtPath(Kob_Interp* interp, Kob_Obj* list, std::span<const Kob_Size> path, Kob_Obj* element) {
    // The path must not be empty; an `lset` without indices is answered before this point.
    for (Kob_Size index : path.first(path.size() - 1)) {
        list = EditableChild(interp, list, index);
        if (!list) return KOB_ERROR;
    }
    // The quick way does not apply to the place past the end or to a store that others share. The
    // replacement covers both, and with a null element it inserts nothing, which removes the old
    // one.
    if (element && TrySetElement(list, path.back(), element)) return KOB_OK;
    return Kob_ListObjReplace(interp, list, path.back(), 1, element ? 1 : 0, &element);
}

// Runs `edit` on the list if it is unshared, else on a copy, and answers whichever it was.
template <class Edit>
Kob_Obj* EditOrCopy(Kob_Interp* interp, Kob_Obj* list, Edit edit) {
    if (!IsShared(list)) return edit(list) == KOB_OK ? list : nullptr;
    // A failed edit frees the copy and leaves the operand as it was.
    ObjRef copy(KobListObjCopy(interp, list));
    return copy && edit(copy) == KOB_OK ? copy.releaseFresh() : nullptr;
}

}  // namespace

Failure FailIndexOutOfRange(Kob_Interp* interp, Text index) {
    return Fail(interp, {"KOB", "VALUE", "INDEX", "OUTOFRANGE"}, "index \"%s\" out of range", index);
}

Kob_Obj* ListElementOrEmpty(Kob_Interp* interp, Kob_Obj* list, Kob_Size index) {
    Kob_Obj* element;
    // The cast turns a negative index into a huge one, so one comparison covers both ends.
    if (IsList(list) && static_cast<size_t>(index) < ElementsOf(list).size()) return KobListObjElementAt(list, index);
    if (Kob_ListObjIndex(interp, list, index, &element) != KOB_OK) return nullptr;
    return element ? element : NewObj();
}

ObjRef KobLindexFlat(Kob_Interp* interp, Kob_Obj* list, ObjSpan indices) {
    ObjRef current(list);
    // With no indices the result is the list itself. `current` holds each element while the next
    // is fetched from it, since replacing it may free the list it came from.
    for (size_t i = 0; current && i < indices.size(); i++) {
        auto length = ListLength(interp, current);
        if (!length) return {};
        auto index = ListIndex(interp, indices[i], *length - 1);
        if (!index) return {};
        // Out of range gives an empty value, yet the rest of the path must still be well formed:
        // {a b} with 5 0 is empty, with 5 foo it is an error.
        if (*index < 0 || *index >= *length)
            return ObjRef(AreIndices(interp, indices.subspan(i + 1)) ? NewObj() : nullptr);
        current = ListElementOrEmpty(interp, current, *index);
    }
    return current;
}

ObjRef KobLindexList(Kob_Interp* interp, Kob_Obj* list, Kob_Obj* indexArg) {
    // The view pins the indices, so they survive even if `list` and `indexArg` are the same value
    // and it is converted on the way.
    auto indices = IndexListOf(indexArg);
    return KobLindexFlat(interp, list, indices ? indices->span() : ObjSpan(&indexArg, 1));
}

ObjRef KobLsetFlat(Kob_Interp* interp, Kob_Obj* list, ObjSpan indices, Kob_Obj* element) {
    if (auto setElement = SetElementProcOf(list)) {
        return ObjRef(setElement(interp, list, SizeOf(indices), indices.data(), element));
    }
    if (indices.empty()) return ObjRef(element);

    IndexPath path;
    // The whole path is resolved before a copy is made or a slot touched. Only a real element may
    // land past the end; a removal needs an existing one.
    if (!ResolvePath(interp, list, indices, element != nullptr, path)) return {};
    return ObjRef(EditOrCopy(interp, list, [&](Kob_Obj* target) { return SetAtPath(interp, target, path, element); }));
}

ObjRef KobLsetList(Kob_Interp* interp, Kob_Obj* list, Kob_Obj* indexArg, Kob_Obj* element) {
    auto indices = IndexListOf(indexArg);
    return KobLsetFlat(interp, list, indices ? indices->span() : ObjSpan(&indexArg, 1), element);
}

Kob_Obj* ListRange(Kob_Interp* interp, Kob_Obj* list, Kob_Size first, Kob_Size last) {
    auto slice = SliceProcOf(list);
    if (!slice) return KobListObjRange(interp, list, first, last);
    Kob_Obj* range;
    return slice(interp, list, first, last, &range) == KOB_OK ? range : nullptr;
}

Kob_Obj* ListReplaceRange(Kob_Interp* interp, Kob_Obj* list, Kob_Obj* first, Kob_Obj* last, bool endIsLast,
                          ObjSpan insertions) {
    auto length = ListLength(interp, list);
    if (!length) return nullptr;
    // For three elements "end" is 2, or 3 when it means the place after the last, so that an
    // insertion at "end" appends.
    Kob_Size end = endIsLast ? *length - 1 : *length;
    auto from = ListIndex(interp, first, end);
    if (!from) return nullptr;
    auto to = last ? ListIndex(interp, last, end) : KOB_INDEX_NONE;
    if (!to) return nullptr;

    Kob_Size start = std::clamp(*from, 0, *length);
    // With 5 elements, 1 to 3 gives start 1 and count 3, and 1 to 9 gives count 4. A first index
    // of 7 is clamped to 5, where the count is 0. A missing `last` lies below any start, so
    // nothing is removed.
    Kob_Size count = *to < start ? 0 : std::min(*to, *length - 1) - start + 1;
    return EditOrCopy(interp, list, [&](Kob_Obj* target) {
        return Kob_ListObjReplace(interp, target, start, count, SizeOf(insertions), insertions.data());
    });
}

// Each run of neighbours goes at once, and the last run first, so that the other indices stay true.
Kob_Obj* ListRemove(Kob_Interp* interp, Kob_Obj* list, std::span<Kob_Size> indices) {
    std::ranges::sort(indices, std::ranges::greater());
    return EditOrCopy(interp, list, [&](Kob_Obj* target) {
        for (size_t i = 0; i < indices.size();) {
            // Sorted 5 2 2 1 is removed as 5 alone, then as 1 to 2. Comparing with `first - 1`
            // lets both a repeat and the next lower neighbour join the run.
            Kob_Size last = indices[i];
            Kob_Size first = last;
            while (i < indices.size() && indices[i] >= first - 1) first = indices[i++];
            if (Kob_ListObjReplace(interp, target, first, last - first + 1, 0, nullptr) != KOB_OK) return KOB_ERROR;
        }
        return KOB_OK;
    });
}

Kob_Obj* ListConcat(Kob_Interp* interp, Kob_Obj* head, Kob_Obj* tail) {
    return EditOrCopy(interp, head, [&](Kob_Obj* target) { return Kob_ListObjAppendList(interp, target, tail); });
}

Kob_Obj* ListReverse(Kob_Interp* interp, Kob_Obj* list) {
    if (auto reverse = ReverseProcOf(list)) {
        Kob_Obj* reversed;
        return reverse(interp, list, &reversed) == KOB_OK ? reversed : nullptr;
    }
    if (ConvertToList(interp, list) != KOB_OK) return nullptr;
    // An empty list is returned as it is, without a copy.
    if (ElementsOf(list).empty()) return list;
    return EditOrCopy(interp, list, [](Kob_Obj* target) {
        // Only pointers change places, so no reference counts change.
        std::ranges::reverse(EditableElements(target));
        return KOB_OK;
    });
}

std::optional<bool> ListContains(Kob_Interp* interp, Kob_Obj* list, Kob_Obj* candidate) {
    if (auto contains = InOperProcOf(list)) {
        int found;
        if (contains(interp, candidate, list, &found) != KOB_OK) return std::nullopt;
        return found != 0;
    }
    // An empty optional means an error, as distinct from false for a value that is not found.
    auto elements = ListElements(interp, list);
    if (!elements) return std::nullopt;
    TextMatcher matcher(candidate);
    return std::ranges::any_of(*elements, [&](Kob_Obj* element) { return matcher.matches(element); });
}

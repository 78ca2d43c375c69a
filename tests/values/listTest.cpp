/*
 * Checks that lists and dictionaries keep the right contents when they share storage, refer to
 * their own elements or change form. Values are built and edited through the library calls without
 * an interpreter, then read back as numbers or as text. Reading the text matters as much as the
 * elements, since a changed value must drop its old text and build a new one. Other tests push the
 * limits: nesting on a small stack, a text too long to exist, and a search that outlives a change,
 * the last two ending in an expected abort.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <random>
#include <string>
#include <vector>

#include "values/kobArithSeries.h"
#include "values/kobDictObj.h"
#include "values/kobListOps.h"
#include "values/kobNumberObj.h"

namespace {

std::vector<Kob_WideInt> Numbers(ObjSpan elements) {
    std::vector<Kob_WideInt> numbers;
    for (Kob_Obj* element : elements) numbers.push_back(IntOf(element));
    return numbers;
}

// Several values that come to share stores and spans, each beside a plain vector that says what it should hold.
TEST(List, RandomEditsNeverShowInOtherValues) {
    struct Modelled {
        ObjRef list{KobNewListOfIndices(0, 1, 1)};
        std::vector<Kob_WideInt> model;
    } lists[4];
    // The fixed seed makes every run take the same steps, so a failure can be repeated.
    std::mt19937 random(1);
    auto below = [&](size_t bound) { return static_cast<Kob_Size>(random() % bound); };

    for (int round = 0; round < 20000; round++) {
        auto& [list, model] = lists[below(4)];
        Kob_Size length = SizeOf(model);
        int action = below(12);
        if (action == 0) {
            Modelled& source = lists[below(4)];
            list = Kob_DuplicateObj(source.list);
            model = source.model;
        } else if (action == 1 && length > 8) {
            // More than eight elements guarantee that the range is never empty: it starts at 2 at
            // most and loses at most three from the end. Above 150 elements up to 139 may go,
            // which keeps the lists from growing without bound. The range call wants the last
            // index itself, hence end - 1.
            Kob_Size first = below(3), end = length - below(length > 150 ? 140 : 4);
            list = KobListObjRange(nullptr, list, first, end - 1);
            model = {model.begin() + first, model.begin() + end};
        } else {
            // Edits go to the front for actions below 6, to the end for 6 to 8 and anywhere for
            // the rest. The count is cut to what follows, so an edit at the end removes nothing.
            Kob_Size first = action < 6 ? 0 : action < 9 ? length : below(length + 1);
            Kob_Size count = std::min(below(3), length - first);
            std::vector<Kob_Obj*> insertions(below(4));
            for (Kob_Obj*& insertion : insertions) insertion = NewInt(static_cast<Kob_WideInt>(random()));
            ASSERT_EQ(Kob_ListObjReplace(nullptr, list, first, count, SizeOf(insertions), insertions.data()), KOB_OK);
            // Reading the new elements after the replacement is fine, as the list now holds them.
            auto numbers = Numbers(insertions);
            model.insert(model.erase(model.begin() + first, model.begin() + first + count), numbers.begin(),
                         numbers.end());
        }
        for (Modelled& each : lists) {
            KobListObjValidate(nullptr, each.list);
            // The edited list is compared in every round, the other three only in each sixteenth,
            // to save time. A leak into a neighbour still shows up there.
            if (round % 16 == 0 || &each.list == &list) {
                ASSERT_EQ(Numbers(ElementsOf(each.list)), each.model);
            }
        }
    }
}

TEST(List, ChangesAtEitherEndRarelyMoveTheElements) {
    ObjRef list(NewList({NewInt(0)}));
    int moves = 0;
    for (int i = 0; i < 20000; i++) {
        Kob_Obj* element = NewInt(i);
        bool front = i % 2;
        // Every second insertion at the front happens while a copy shares the elements, which must
        // not force a move either.
        ObjRef sharer(front && i % 4 == 1 ? KobListObjCopy(nullptr, list) : nullptr);
        Kob_Obj** oldFirst = ElementsOf(list).data();
        Kob_ListObjReplace(nullptr, list, front ? 0 : KOB_SIZE_MAX, 0, 1, &element);
        // If the store stays put, an insertion at the front places the new element just before the
        // old first one, so that one is now at data() + 1. An append leaves the start unchanged.
        // Any other outcome counts as a move.
        moves += ElementsOf(list).data() + front != oldFirst;
    }
    EXPECT_LT(moves, 100);
}

TEST(List, TakesItsOwnElements) {
    ObjRef list(NewString("a {b c} d"));
    Kob_Size count;
    Kob_Obj** elements;
    Kob_ListObjGetElements(nullptr, list, &count, &elements);
    // The inserted elements lie in the store that is being edited. All three replace "a", and the
    // old "{b c}" and "d" follow.
    Kob_ListObjReplace(nullptr, list, 0, 1, count, elements);
    EXPECT_EQ(Str(list), "a {b c} d {b c} d");

    ObjRef nested(NewList({NewString("x y"), NewString("z")}));
    Kob_ListObjGetElements(nullptr, KobListObjElementAt(nested, 0), &count, &elements);
    // These elements belong to "x y", which this very call removes from the list, so they must
    // survive their owner.
    Kob_ListObjReplace(nullptr, nested, 0, 2, count, elements);
    Kob_ListObjAppendList(nullptr, nested, nested);
    EXPECT_EQ(Str(nested), "x y x y");
}

TEST(List, AViewOutlivesChangesAndConversion) {
    ObjRef list(NewString("a b"));
    ListView view = *ListElements(nullptr, list);
    KobListObjSetElement(nullptr, list, 0, NewString("c"));
    // Turning the value into a dictionary discards its list form, while the view must keep the
    // elements it was taken from.
    ASSERT_TRUE(DictSize(nullptr, list));
    EXPECT_EQ(Str(view[0]), "a");
    EXPECT_EQ(Str(list), "c b");
}

TEST(List, OnlyGeneratedTextIsCanonical) {
    ObjRef list(NewString("a  b"));
    ConvertToList(nullptr, list);
    EXPECT_FALSE(IsCanonicalList(list));
    // Even an append of nothing drops the original text, so the double space is gone when the text
    // is built again.
    KobListObjAppendElements(nullptr, list, {});
    EXPECT_EQ(Str(list), "a b");
    EXPECT_TRUE(IsCanonicalList(list));
}

// Runs the body on a thread whose stack is as small as a DOS program's.
template <class Body>
void OnSmallStack(Body body) {
    constexpr size_t kStackSize = size_t{64} * 1024;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kStackSize);
    pthread_t thread;
    // The body is passed by address, which holds because this function waits for the thread before
    // it returns.
    auto run = [](void* body) -> void* {
        (*static_cast<Body*>(body))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &body), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

TEST(List, DeepNestingIsFreedAndPrintedWithoutRecursion) {
    std::string lists, dicts;
    OnSmallStack([&] {
        ObjRef nested(NewString("x"));
        for (int depth = 1; depth <= 1000000; depth++) {
            nested = NewList({nested});
            // A list whose one element is a plain word reads the same as the word, so depth adds
            // nothing to the text.
            if (depth == 10000) lists = Str(nested);
        }
        // Letting go of the million levels here frees them on the small stack, where one call per
        // level would overflow.
        nested = NewString("x");
        for (int depth = 0; depth < 3000; depth++) nested = NewDict({{"k", NewList({nested})}});
        dicts = Str(nested);
    });
    EXPECT_EQ(lists, "x");
    // The innermost level is "k x", three bytes. Each further one adds "k " and two pairs of
    // braces, six bytes: two levels give "k {{k x}}", which is 9, or 2 * 6 - 3.
    EXPECT_EQ(dicts.size(), 3000u * 6 - 3);
}

// Every term takes at least two bytes, its separator included, so this one is refused before anything is allocated.
TEST(Series, ATextTooLongForAValueStopsTheProgramAtOnce) {
    // 1073741824 terms at two bytes each make 2147483648, one more than the limit.
    ObjRef series(KobNewArithSeriesObj(nullptr, false, nullptr, nullptr, nullptr, ObjRef(NewInt(1073741824))));
    EXPECT_DEATH(Str(series), "max size for a Kob value \\(2147483647 bytes\\) exceeded");
}

TEST(Dict, SharersOfARecordNeverKeepAStaleText) {
    ObjRef first(NewString("a 1"));
    // These are not copies but further values on the same record, so a change through one has to
    // refresh the text of all three.
    ObjRef second(KobNewDictObjRef(nullptr, first));
    ObjRef third(KobNewDictObjRef(nullptr, first));
    DictPut(second, "b", "2");
    EXPECT_EQ(Str(first), "a 1 b 2");
    EXPECT_EQ(Str(third), "a 1 b 2");
    second.reset();
    DictRemove(first, "a");
    EXPECT_EQ(Str(third), "b 2");
}

TEST(Dict, AViewKeepsItsPairsButASearchMustNotSeeAChange) {
    ObjRef dict(NewString("a 1 b 2"));
    DictView view = *DictPairs(nullptr, dict);
    DictRemove(dict, "b");
    // The removed pair is still found, since the view holds the pairs as they were when it was
    // taken.
    EXPECT_EQ(Str(view.find("b")), "2");

    Kob_DictSearch search;
    int done;
    Kob_DictObjFirst(nullptr, dict, &search, nullptr, nullptr, &done);
    DictPut(dict, "c", "3");
    // The abort happens in a child process. The search therefore stays open in this one and has to
    // be closed below.
    EXPECT_DEATH(Kob_DictObjNext(&search, nullptr, nullptr, &done), "concurrent dictionary modification and search");
    Kob_DictObjDone(&search);
}

}  // namespace

// What a static package finds when it asks for the runtime's tables.
#include <tommath.h>

#include "base/kobPlatform.h"
#include "tests/runner/kobInterpFixture.h"

namespace {

using InterfaceTablesTest = InterpTest;

// Table slots share one generic function type, so a function's address has to be cast to it before
// the two can be compared. The result is for comparison only; calling needs the real signature
// back.
template <class Proc>
Kob_AnyProc* Entry(Proc* proc) {
    return reinterpret_cast<Kob_AnyProc*>(proc);
}

// The hooks field is read as an array of pointers to further tables. The index is not checked, and
// a table whose hooks are null must not be passed.
const Kob_InterfaceTable* Hook(const Kob_InterfaceTable* table, int index) {
    return static_cast<const Kob_InterfaceTable* const*>(table->hooks)[index];
}

TEST_F(InterfaceTablesTest, ThePublicTableLeadsToTheOthers) {
    const Kob_InterfaceTable* table = nullptr;
    // Asking for 9.0 is met by 9.0.0. The assertion stops the test here on failure, because the
    // lines below read through the table pointer.
    ASSERT_STREQ(Kob_PkgRequireEx(interp, "kob", "9.0", false, &table), "9.0.0");
    ASSERT_EQ(table->magic, KOB_INTERFACE_MAGIC);
    EXPECT_EQ(table->slots[0], Entry(Kob_PkgProvideEx));
    EXPECT_EQ(table->slots[1], Entry(Kob_PkgRequireEx));
    EXPECT_EQ(table->slots[23], Entry(Kob_NewByteArrayObjAlias));
    EXPECT_EQ(table->slots[50], Entry(Kob_NewByteArrayObj));
    EXPECT_EQ(table->slots[610], Entry(Kob_ZlibDeflate));
    EXPECT_EQ(table->slots[689], Entry(Kob_SetWideUIntObj));
    // Gaps must stay in place as null entries, since functions are found by position: slot 22 is
    // empty while 23 is filled.
    for (int empty : {22, 26, 33, 657, 690}) EXPECT_EQ(table->slots[empty], nullptr) << empty;

    const Kob_InterfaceTable* platform = Hook(table, 0);
    const Kob_InterfaceTable* internal = Hook(table, 1);
    const Kob_InterfaceTable* internalPlatform = Hook(table, 2);
    for (const Kob_InterfaceTable* each : {platform, internal, internalPlatform}) {
        EXPECT_EQ(each->magic, KOB_INTERFACE_MAGIC);
        // The secondary tables carry no hooks of their own, so the search goes one level deep.
        EXPECT_EQ(each->hooks, nullptr);
    }
    for (int slot = 0; slot < 4; slot++) EXPECT_EQ(platform->slots[slot], nullptr);
    EXPECT_EQ(internal->slots[257], Entry(Kob_RegisterStaticLibrary));
    EXPECT_EQ(internalPlatform->slots[29], Entry(KobpCpuId));

    // The capitalised name, with no version asked for, has to give the very same table and not a
    // second copy.
    const void* sameTable = nullptr;
    Kob_PkgRequireEx(interp, "Kob", nullptr, false, &sameTable);
    EXPECT_EQ(sameTable, table);
}

TEST_F(InterfaceTablesTest, ASlotIsCalledAsTheFunctionItHolds) {
    const Kob_InterfaceTable* table = nullptr;
    Kob_PkgRequireEx(interp, "kob", nullptr, false, &table);
    // A slot must be cast back to the exact signature of its function before the call. The length
    // -1 takes the text up to its terminating zero.
    auto* newString = reinterpret_cast<Kob_Obj* (*)(const char*, Kob_Size)>(table->slots[56]);
    auto* setResult = reinterpret_cast<void (*)(Kob_Interp*, Kob_Obj*)>(table->slots[235]);
    setResult(interp, newString("through the table", -1));
    EXPECT_EQ(Result(), "through the table");
}

TEST_F(InterfaceTablesTest, TheBigIntegerAndObjectTables) {
    const Kob_InterfaceTable* tommath = nullptr;
    ASSERT_TRUE(Kob_PkgRequireEx(interp, "kob::tommath", nullptr, false, &tommath));
    EXPECT_EQ(tommath->magic, KOB_INTERFACE_MAGIC);
    // The slot holds the address of the library's own function, the same one that this test links
    // to.
    EXPECT_EQ(tommath->slots[2], Entry(mp_add));

    const Kob_InterfaceTable* objects = nullptr;
    ASSERT_STREQ(Kob_PkgRequireEx(interp, "kob::oo", nullptr, false, &objects), "1.3.0");
    EXPECT_EQ(objects->slots[1], Entry(Kob_ObjectOfClass));
    EXPECT_EQ(objects->slots[31], Entry(Kob_ClassNameOfObject));
    EXPECT_EQ(Hook(objects, 0)->magic, KOB_INTERFACE_MAGIC);
    EXPECT_NE(Hook(objects, 0)->slots[15], nullptr);
}

TEST_F(InterfaceTablesTest, OlderEntriesLeaveMinusOneWhenTheyFail) {
    // Starting from 7 shows that the failing call itself writes the -1.
    int count = 7;
    ObjRef notAList(NewString("{a"));
    EXPECT_EQ(Kob_ListObjLengthCompat(interp, notAList, &count), KOB_ERROR);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(Result(), "unmatched open brace in list");

    Kob_Obj** elements;
    ObjRef list(NewString("a b c")), dict(NewString("a b c d"));
    EXPECT_EQ(Kob_ListObjGetElementsCompat(interp, list, &count, &elements), KOB_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(Kob_DictObjSizeCompat(interp, dict, nullptr), KOB_OK);

    const char** words;
    // The drive with its slash counts as one part, so the three are "c:/", "a" and "b". One call
    // frees them all.
    Kob_SplitPathCompat("c:/a/b", &count, &words);
    EXPECT_EQ(count, 3);
    Kob_Free(words);
}

}  // namespace

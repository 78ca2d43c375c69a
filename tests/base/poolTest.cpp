// A record that waits in a pool is poisoned, so that the address sanitiser reports a use of it, all but the word that
// its list runs through. Only the sanitised build marks anything.
#include "base/kobAlloc.h"
#include "base/kobPoison.h"
#include "interp/kobCallback.h"
#include "tests/runner/kobInterpFixture.h"

#if defined(KOB_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>

namespace {

using PoolTest = InterpTest;

TEST_F(PoolTest, AFreedValueIsPoisonedButForItsLink) {
    Kob_Obj* value = NewObj();
    IncrRef(value);
    DecrRef(value);
    EXPECT_TRUE(KobIsPoisoned(&value->refCount));
    EXPECT_TRUE(KobIsPoisoned(&value->typePtr));
    EXPECT_TRUE(KobIsPoisoned(&value->internalRep.twoPtrValue.ptr2));
    EXPECT_FALSE(KobIsPoisoned(&value->internalRep.twoPtrValue.ptr1));

    ObjRef again(NewObj());
    ASSERT_EQ(again.get(), value);
    EXPECT_FALSE(KobIsPoisoned(&value->refCount));
    EXPECT_FALSE(KobIsPoisoned(&value->internalRep.twoPtrValue.ptr2));
}

TEST_F(PoolTest, ADroppedCallbackIsPoisoned) {
    Kob_NRPostProc* proc = [](void**, Kob_Interp*, int code) { return code; };
    NRE_callback* callback = PushCallback(interp, proc);
    DropTopCallback(interp);
    EXPECT_TRUE(KobIsPoisoned(&callback->procPtr));
    EXPECT_TRUE(KobIsPoisoned(&callback->data[3]));

    ASSERT_EQ(PushCallback(interp, proc), callback);
    EXPECT_FALSE(KobIsPoisoned(&callback->data[3]));
    DropTopCallback(interp);
}

TEST_F(PoolTest, AKeptSmallBlockIsPoisonedButForItsLink) {
    constexpr size_t kSize = 40;
    auto* block = static_cast<char*>(KobTakeSmallBlock(kSize));
    KobGiveSmallBlock(block, kSize);
    EXPECT_FALSE(KobIsPoisoned(block));
    EXPECT_TRUE(KobIsPoisoned(block + sizeof(void*)));
    EXPECT_TRUE(KobIsPoisoned(block + kSize - 1));

    ASSERT_EQ(KobTakeSmallBlock(kSize), block);
    EXPECT_FALSE(KobIsPoisoned(block + kSize - 1));
    Kob_Free(block);
}

// A check for leaks may come at any time, as a fuzzer's does after an input that took more than it gave back; what
// the pools keep then, and all that it owns, must not look lost.
TEST(PoolLeakTest, WhatThePoolsKeepIsNoLeak) {
    for (int round = 0; round < 2; round++) {
        Kob_Interp* interp = Kob_CreateInterp();
        Kob_Obj* script = NewString("for {set i 0} {$i < 50} {incr i} {catch {error [string repeat x 300]$i}; "
                                    "set kept($i) $::errorInfo; catch {error [list $::errorInfo]}}; unset kept");
        IncrRef(script);
        Kob_EvalObjEx(interp, script, 0);
        DecrRef(script);
        Kob_DeleteInterp(interp);
    }
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
}

}  // namespace

#endif

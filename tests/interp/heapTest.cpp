// What the common paths of evaluation take from the heap. The program's own allocator is replaced with one that
// counts, so that the count covers the runtime library's blocks and C++ records alike. Sanitised builds take every
// record from the heap on purpose, and keep their own allocator.
#include "tests/runner/kobInterpFixture.h"

#if !defined(KOB_SANITIZE)

#include <atomic>
#include <cstdlib>

// The C library's own allocator, which the counting one hands the work to.
extern "C" {
// NOLINTBEGIN(bugprone-reserved-identifier)
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
// NOLINTEND(bugprone-reserved-identifier)
}

namespace {

std::atomic<int64_t> heapCalls{0};

}  // namespace

extern "C" {
void* malloc(size_t size) {
    heapCalls.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    heapCalls.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
    heapCalls.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(block, size);
}
}

namespace {

using HeapTest = InterpTest;

// The heap calls that evaluating the script makes, once it has run often enough to fill the free lists.
int64_t HeapCallsOf(Kob_Interp* interp, const char* script) {
    ObjRef code(NewString(script));
    for (int warm = 0; warm < 3; warm++)
        EXPECT_EQ(Kob_EvalObjEx(interp, code, 0), KOB_OK) << Str(Kob_GetObjResult(interp));
    int64_t before = heapCalls.load();
    EXPECT_EQ(Kob_EvalObjEx(interp, code, 0), KOB_OK) << Str(Kob_GetObjResult(interp));
    return heapCalls.load() - before;
}

TEST_F(HeapTest, AProcedureCallTakesNothingFromTheHeap) {
    Eval("proc add {a {b 1} args} {set c [expr {$a + $b}]; incr c; return $c}");
    Eval("proc rest {a args} {llength $args}");
    for (const char* call : {"add $i 2", "add $i", "rest $i", "apply {{x} {incr x}} $i", "::add $i", "[list add] $i"}) {
        Eval(std::string("proc loop {} {for {set i 0} {$i < 1000} {incr i} {") + call + "}}");
        EXPECT_EQ(HeapCallsOf(interp, "loop"), 0) << call;
    }
}

// A chain that would be built again, or a body compiled again for another instance, would show here.
TEST_F(HeapTest, AMethodCallTakesNothingFromTheHeap) {
    Eval("oo::class create Base {variable n; method m {x} {incr n $x}}\n"
         "oo::class create Derived {superclass Base; method m {x} {next $x}; method viaMy {x} {my m $x}}\n"
         "Derived create a; Derived create b");
    for (const char* call : {"a m $i", "a viaMy $i; b viaMy $i", "a m 1; b m 2", "[expr {$i % 2 ? {a} : {b}}] m $i"}) {
        Eval(std::string("proc loop {} {for {set i 0} {$i < 1000} {incr i} {") + call + "}}");
        EXPECT_EQ(HeapCallsOf(interp, "loop"), 0) << call;
    }
}

}  // namespace

#endif

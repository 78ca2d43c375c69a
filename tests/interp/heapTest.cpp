// What the common paths of evaluation take from the heap. Every block is counted as it is handed out, so that the
// count covers the runtime library's blocks and C++ records alike: through the sanitiser's hook where there is one,
// else by an allocator of our own in front of the C library's.
#include <atomic>
#include <cstdlib>

#include "base/kobPoison.h"
#include "tests/runner/kobInterpFixture.h"

namespace {

std::atomic<int64_t> heapCalls{0};

}  // namespace

#if defined(KOB_ADDRESS_SANITIZER)

extern "C" {
// NOLINTNEXTLINE(bugprone-reserved-identifier): the sanitiser's own interface
int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                              void (*freeHook)(const volatile void*));
}

namespace {

// The sanitiser takes both hooks or neither.
[[maybe_unused]] const bool hooked = __sanitizer_install_malloc_and_free_hooks(
    [](const volatile void*, size_t) { heapCalls.fetch_add(1, std::memory_order_relaxed); },
    [](const volatile void*) {});

}  // namespace

#else

// The C library's own allocator, which the counting one hands the work to.
extern "C" {
// NOLINTBEGIN(bugprone-reserved-identifier)
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
// NOLINTEND(bugprone-reserved-identifier)
}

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

#endif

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

// Without it, a count that saw nothing would pass every test below.
TEST_F(HeapTest, TheCountSeesTheHeap) { EXPECT_GT(HeapCallsOf(interp, "string repeat x 100000"), 0); }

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

// Namespaces, resolvers, variables and procedures, where only C++ can reach them.
#include <cstring>

#include "interp/kobProc.h"
#include "tests/runner/kobInterpFixture.h"

namespace {

using NamesTest = InterpTest;

TEST_F(NamesTest, CreatingAndDeletingANamespace) {
    int deletions = 0;
    Kob_NamespaceDeleteProc* count = [](void* counter) { ++*static_cast<int*>(counter); };
    Namespace* ns = Kob_CreateNamespace(interp, "a::b::", &deletions, count);
    EXPECT_EQ(ns->fullName, "::a::b");
    // With the trailing colons an existing namespace is returned as it is. Without them the same
    // request is an error.
    EXPECT_EQ(Kob_CreateNamespace(interp, "a::b::", nullptr, nullptr), ns);
    EXPECT_EQ(Kob_CreateNamespace(interp, "a::b", nullptr, nullptr), nullptr);
    EXPECT_EQ(Result(), "can't create namespace \"a::b\": already exists");

    // An empty name finds nothing, even with a namespace given to start from.
    EXPECT_EQ(Kob_FindNamespace(interp, "", ns, 0), nullptr);
    // The lookup stops at the last namespace that exists. As a::b has no child c, the rest of the
    // name stays together as "c::d".
    QualifiedName furthest = ResolveQualifiedName(interp, "a::b::c::d", nullptr, KOB_FIND_IF_NOT_SIMPLE);
    EXPECT_EQ(furthest.ns, ns);
    EXPECT_EQ(furthest.simple, "c::d");

    // Deleting the parent deletes the child too, and its callback runs just once.
    Eval("namespace delete a");
    EXPECT_EQ(deletions, 1);
}

// A resolver has three answers: KOB_ERROR makes the lookup fail, KOB_CONTINUE leaves the name to
// whoever is asked next, and KOB_OK means that the command has been filled in.
int ResolveCommand(Interp* interp, const char* name, Namespace*, int, Command** command) {
    if (std::string_view(name) == "forbidden") return KOB_ERROR;
    if (std::string_view(name) != "greet") return KOB_CONTINUE;
    *command = Kob_FindCommand(interp, "::other", nullptr, 0);
    return KOB_OK;
}

// Runs when the variable is wanted, not when the name is resolved. The flag keeps this lookup from
// going through the resolvers again.
Var* FetchShared(Interp* interp, ResolvedVarInfo*) {
    return KobFindNamespaceVar(interp, "::target", nullptr, KOB_AVOID_RESOLVERS);
}

// The record is built in memory from Kob_Alloc and handed to the caller, as nothing here keeps or
// frees it.
int ResolveLocal(Interp*, const char* name, Kob_Size, Namespace*, ResolvedVarInfo** info) {
    if (std::string_view(name) != "shared") return KOB_CONTINUE;
    *info = new (Kob_Alloc(sizeof(ResolvedVarInfo))) ResolvedVarInfo{FetchShared, nullptr};
    return KOB_OK;
}

// The first call leaves probe compiled with the plain meanings. Adding or removing a resolver must
// make that code stale, or the later calls would still answer "plain 0 0".
TEST_F(NamesTest, ResolversTakeEffectInCodeThatHasRun) {
    Eval("proc greet {} {return plain}; proc other {} {return resolved}; proc forbidden {} {}; set target 1");
    Eval("proc probe {} {list [greet] [catch forbidden] [info exists shared]}");
    EXPECT_EQ(Eval("probe"), "plain 0 0");

    KobAddInterpResolvers(interp, "test", ResolveCommand, nullptr, ResolveLocal);
    EXPECT_EQ(Eval("probe"), "resolved 1 1");

    EXPECT_TRUE(KobRemoveInterpResolvers(interp, "test"));
    EXPECT_FALSE(KobRemoveInterpResolvers(interp, "test"));
    EXPECT_EQ(Eval("probe"), "plain 0 0");
}

// Logs its tag, and answers the command of that name unless it declines.
std::string asked;

// Resolvers are plain function pointers without data of their own, so the tag and the choice to
// decline are template arguments, which make a separate function for each pair.
template <char tag, bool declines = false>
int ResolveWho(Interp* interp, const char* name, Namespace*, int, Command** command) {
    if (std::string_view(name) != "who") return KOB_CONTINUE;
    asked += tag;
    if (declines) return KOB_CONTINUE;
    *command = Kob_FindCommand(interp, (std::string("::") + tag).c_str(), nullptr, 0);
    return KOB_OK;
}

TEST_F(NamesTest, ANamespaceAsksItsOwnResolversBeforeTheSchemesInTheirOrder) {
    Eval("proc who {} {return plain}; foreach t {a b n} {proc $t {} [list return $t]}; set target 1");
    Eval("namespace eval n {proc probe {} {list [who] [info exists shared]}}; n::probe");
    // The result, and the order of the first lookup of "who" (the compiler looks too).
    auto probe = [&](size_t askedPerLookup) {
        // The log is emptied so that it holds this call's lookups alone. Since later lookups
        // append the same letters again, only the first askedPerLookup of them are compared.
        asked.clear();
        std::string result = Eval("n::probe");
        return result + " " + asked.substr(0, askedPerLookup);
    };
    KobAddInterpResolvers(interp, "b", ResolveWho<'b'>, nullptr, nullptr);
    KobAddInterpResolvers(interp, "a", ResolveWho<'a'>, nullptr, nullptr);
    // The scheme added last is asked first, so "a" comes before "b". Adding "b" again under its
    // old name doesn't move it to the front, or the answer would be "b".
    KobAddInterpResolvers(interp, "b", ResolveWho<'b'>, nullptr, nullptr);
    EXPECT_EQ(probe(1), "a 0 a");
    // Adding "a" again replaces its function in place: it is still asked first, declines, and "b"
    // answers, which logs "ab".
    KobAddInterpResolvers(interp, "a", ResolveWho<'a', true>, nullptr, nullptr);
    EXPECT_EQ(probe(2), "b 0 ab");

    Namespace* ns = Kob_FindNamespace(interp, "::n", nullptr, 0);
    // The namespace's own resolver logs "n" and declines, so the schemes follow as before. Its
    // variable resolver is what makes "shared" exist.
    KobSetNamespaceResolvers(ns, ResolveWho<'n', true>, nullptr, ResolveLocal);
    EXPECT_EQ(probe(3), "b 1 nab");
    KobSetNamespaceResolvers(ns, ResolveWho<'n'>, nullptr, ResolveLocal);
    EXPECT_EQ(probe(1), "n 1 n");
    // Three nulls take the namespace's resolvers away, and "shared" is gone with them.
    KobSetNamespaceResolvers(ns, nullptr, nullptr, nullptr);
    EXPECT_EQ(probe(2), "b 0 ab");
}

TEST_F(NamesTest, VariablesByText) {
    // Appending as a list element quotes where needed: "x y" becomes {x y}, and "z" then follows
    // after a space. The element may be named in two parts or as "a(k)".
    constexpr int appendElement = KOB_APPEND_VALUE | KOB_LIST_ELEMENT;
    Kob_SetVar(interp, "a", "k", "x y", appendElement);
    EXPECT_STREQ(Kob_SetVar(interp, "a(k)", nullptr, "z", appendElement), "{x y} z");
    // When the index is passed separately, "a(k)" is taken as the variable to index, and an
    // element can't itself be an array.
    EXPECT_EQ(Kob_GetVar(interp, "a(k)", "j", KOB_LEAVE_ERR_MSG), nullptr);
    EXPECT_EQ(Result(), "can't read \"a(k)(j)\": variable isn't array");

    // The link stands for the element a(k), so unsetting the link removes the element and leaves
    // the array empty.
    ASSERT_EQ(Kob_UpVar(interp, "#0", "a", "k", "link", KOB_GLOBAL_ONLY), KOB_OK);
    EXPECT_EQ(Kob_UnsetVar(interp, "link", nullptr, 0), KOB_OK);
    EXPECT_EQ(Eval("array size a"), "0");

    // Nothing follows the qualifier in "::", so there is no variable to name. The message says
    // "create" for the new link and "access" for its target.
    EXPECT_EQ(Kob_UpVar(interp, "#0", "a", "k", "::", 0), KOB_ERROR);
    EXPECT_EQ(Result(), "can't create \"::\": missing variable name");
    EXPECT_EQ(Kob_UpVar(interp, "#0", "::", nullptr, "link", 0), KOB_ERROR);
    EXPECT_EQ(Result(), "can't access \"::\": missing variable name");
}

// KOB_TRACE_RESULT_DYNAMIC promises a message in allocated memory, so a literal can't be returned.
// The three bytes are "no" and its terminator.
char* Refuse(void* lastFlags, Interp*, const char*, const char*, int flags) {
    *static_cast<int*>(lastFlags) = flags;
    return static_cast<char*>(memcpy(Kob_Alloc(3), "no", 3));
}

TEST_F(NamesTest, TracesWithDynamicMessages) {
    constexpr int flags = KOB_TRACE_WRITES | KOB_TRACE_UNSETS | KOB_TRACE_RESULT_DYNAMIC;
    int older = 0, newer = 0;
    Kob_TraceVar(interp, "v", nullptr, flags, Refuse, &older);
    Kob_TraceVar(interp, "v", nullptr, flags, Refuse, &newer);
    // Traces are listed with the newest first, so the one after &newer is &older.
    EXPECT_EQ(Kob_VarTraceInfo(interp, "v", nullptr, 0, Refuse, &newer), &older);

    EXPECT_EQ(Eval("set v 1", KOB_ERROR), "can't set \"v\": no");
    // The newer trace ran first, and its refusal ended the write before the older one was called.
    EXPECT_EQ(older, 0);
    Eval("unset v");
    // An unset goes through in spite of the message, and the older trace is told both of the unset
    // and of its own removal.
    EXPECT_EQ(older, KOB_TRACE_UNSETS | KOB_TRACE_REMOVED);
}

TEST_F(NamesTest, ACompiledBodyMustMatchItsArguments) {
    Eval("proc original {a {b 1}} {list $a $b}");
    Kob_SetVarObj(interp, "body", nullptr, KobNewProcBodyObj(KobFindProc(interp, "original")), 0);
    EXPECT_EQ(Eval("proc copy {a {b 1}} $body; copy x"), "x 1");
    // The copy shares the original's compiled body, which must survive the deletion of the copy.
    EXPECT_EQ(Eval("rename copy {}; original y"), "y 1");
    // Parameters are counted from 0, so number 1 is b, which has a default in the compiled body
    // but none here.
    EXPECT_EQ(Eval("proc copy {a b} $body", KOB_ERROR),
              "procedure \"copy\": formal parameter 1 is inconsistent with precompiled body");
}

// Lambdas made from one compiled body share its procedure, yet each runs in the namespace that its own words name.
TEST_F(NamesTest, LambdasOfOneCompiledBodyKeepTheirNamespaces) {
    Eval("proc original {} {namespace current}; namespace eval ::x {}; namespace eval ::y {}");
    Kob_SetVarObj(interp, "body", nullptr, KobNewProcBodyObj(KobFindProc(interp, "original")), 0);
    Eval("proc both {} {global body; set x [list {} $body x]; set y [list {} $body y]; "
         "list [apply $x] [apply $y] [apply $x] [apply $y]}");
    // The calls alternate and the whole is run twice, so a namespace left in the shared procedure
    // by one lambda would show up in the next.
    EXPECT_EQ(Eval("both; both"), "::x ::y ::x ::y");
}

// A frame that a caller pushes as a procedure's has no body and no compiled locals, yet a name may come to it that
// another body's frame has looked up already.
TEST_F(NamesTest, AFrameWithoutABodyStoresByAnOutsideName) {
    // The value in ::name is looked up first as a variable of p, then by the bare frame below.
    EXPECT_EQ(Eval("set ::name [string cat v]; proc p {} {set x 1; regexp (.) q $::name}; p"), "1");
    CallFrame frame;
    KobPushCallFrame(interp, &frame, nullptr, FRAME_IS_PROC);
    // The second store must reach the same variable as the first, hence "b".
    EXPECT_EQ(Eval("regexp (.) a $::name; regexp (.) b $::name; set v"), "b");
    // The frame lives on this function's stack, so it must be popped before the function returns.
    KobPopCallFrame(interp);
}

}  // namespace

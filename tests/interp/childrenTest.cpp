// The embedding interface to children, aliases, limit handlers and command traces.
#include <cstring>

#include "tests/runner/kobInterpFixture.h"

using ChildrenTest = InterpTest;

namespace {

std::string& Log(void* data) { return *static_cast<std::string*>(data); }

}  // namespace

// A path is a list of names from the outside in, so "a b" is the child b of the child a. The
// duplicate is refused with a message that names only the last element, b.
TEST_F(ChildrenTest, PathsAndAliases) {
    Kob_Interp* child = Kob_CreateChildInterp(interp, "a", 0);
    ASSERT_NE(child, nullptr);
    Kob_Interp* grandchild = Kob_CreateChildInterp(interp, "a b", 0);
    ASSERT_NE(grandchild, nullptr);
    EXPECT_EQ(Kob_CreateChildInterp(interp, "a b", 0), nullptr);
    EXPECT_EQ(Result(), "interpreter named \"b\" already exists, cannot create");

    EXPECT_EQ(Kob_GetChildInterp(interp, "a b"), grandchild);
    EXPECT_EQ(Kob_GetParentInterp(grandchild), child);
    EXPECT_EQ(Kob_GetParentInterp(interp), nullptr);
    EXPECT_EQ(Kob_GetInterpPath(interp, grandchild), KOB_OK);
    EXPECT_EQ(Result(), "a b");
    // A path can lead only downwards, so an ancestor has none from its grandchild.
    EXPECT_EQ(Kob_GetInterpPath(grandchild, interp), KOB_ERROR);
    // Safety is inherited: "t" is created with the safe flag 0, but its parent "s" is safe, so it
    // is too.
    EXPECT_TRUE(Kob_IsSafe(Kob_CreateChildInterp(Kob_CreateChildInterp(child, "s", 1), "t", 0)));
    EXPECT_FALSE(Kob_IsSafe(nullptr));

    // The fixed words come before those of the call: al z in the grandchild runs list x y z in
    // interp.
    const char* fixed[] = {"x", "y"};
    ASSERT_EQ(Kob_CreateAlias(grandchild, "al", interp, "list", 2, fixed), KOB_OK);
    Kob_Interp* target = nullptr;
    const char* targetName = nullptr;
    Kob_Size count = 0;
    Kob_Obj** words = nullptr;
    ASSERT_EQ(Kob_GetAlias(grandchild, "al", &target, &targetName, &count, &words), KOB_OK);
    EXPECT_EQ(target, interp);
    EXPECT_STREQ(targetName, "list");
    ASSERT_EQ(count, 2);
    EXPECT_EQ(Str(words[1]), "y");
    EXPECT_EQ(Kob_GetAlias(grandchild, "none", nullptr, nullptr, nullptr, nullptr), KOB_ERROR);
    // The message is left in the interpreter where the alias was looked up, not in the outermost
    // one.
    EXPECT_EQ(Str(Kob_GetObjResult(grandchild)), "alias \"none\" not found");

    EXPECT_EQ(Eval("a eval {b eval {al z}}"), "x y z");
    Eval("interp delete a");
    EXPECT_EQ(Eval("interp aliases"), "");
}

// A handler removed while it runs is deleted once it returns, and one removed before its turn is skipped.
TEST_F(ChildrenTest, LimitHandlersMayRemoveThemselvesAndEachOther) {
    struct Run {
        std::string log;
        int otherCalls = 0;
        bool raised = false;
    } run;
    // These are static so that the lambdas can name them without a capture; a lambda with captures
    // would not convert to a handler pointer.
    static Kob_LimitHandlerProc *raising, *self;
    raising = [](void* data, Kob_Interp* interp) {
        auto* run = static_cast<Run*>(data);
        run->log += "raising ";
        // std::exchange returns the old value, so the limit is raised on the first call only.
        // Without that the script could finish.
        if (!std::exchange(run->raised, true)) Kob_LimitSetCommands(interp, Kob_LimitGetCommands(interp) + 5);
    };
    self = [](void* data, Kob_Interp* interp) {
        static_cast<Run*>(data)->log += "self ";
        Kob_LimitRemoveHandler(interp, KOB_LIMIT_COMMANDS, self, data);
        static_cast<Run*>(data)->log += "still ";
    };
    auto other = [](void* data, Kob_Interp* interp) {
        auto* run = static_cast<Run*>(data);
        run->log += "other ";
        if (++run->otherCalls == 2) Kob_LimitRemoveHandler(interp, KOB_LIMIT_COMMANDS, raising, data);
    };
    auto deleted = [](void* data) { static_cast<Run*>(data)->log += "deleted "; };
    auto nothing = [](void*, Kob_Interp*) {};

    Kob_LimitAddHandler(interp, KOB_LIMIT_COMMANDS, raising, &run, deleted);
    Kob_LimitAddHandler(interp, KOB_LIMIT_COMMANDS, self, &run, deleted);
    Kob_LimitAddHandler(interp, KOB_LIMIT_COMMANDS, other, &run, nullptr);
    // The string is allocated with Kob_Alloc because KOB_DYNAMIC hands it over to be freed along
    // with the handler.
    Kob_LimitAddHandler(interp, KOB_LIMIT_COMMANDS, nothing, static_cast<char*>(memcpy(Kob_Alloc(2), "x", 2)),
                        KOB_DYNAMIC);
    // The script may run 3 more commands, then 5 more once raising has run. That makes 8, fewer
    // than its nine lreverse calls, so the limit is reached twice.
    Kob_LimitSetCommands(interp, std::stoi(Eval("info cmdcount")) + 3);
    Kob_LimitTypeSet(interp, KOB_LIMIT_COMMANDS);

    EXPECT_EQ(Eval("foreach x {1 2 3 4 5 6 7 8 9} {lreverse $x}", KOB_ERROR), "command count limit exceeded");
    EXPECT_EQ(run.log, "other self still deleted raising other deleted ");
    EXPECT_TRUE(Kob_LimitTypeExceeded(interp, KOB_LIMIT_COMMANDS));
    // Until the limit type is switched off, the interpreter stays over its limit and could not run
    // the next script.
    Kob_LimitTypeReset(interp, KOB_LIMIT_COMMANDS);
    EXPECT_EQ(Eval("list ok"), "ok");
}

TEST_F(ChildrenTest, CommandTracesSeeRenamesAndDeletion) {
    static Kob_CommandTraceProc* once;
    // The trace removes itself while it is running. By then the command goes by its new name, so
    // that is the name to look up; the old one serves only when there is no new name. It therefore
    // logs just the first of the three renames.
    once = [](void* data, Kob_Interp* interp, const char* oldName, const char* newName, int flags) {
        Log(data) += std::string(oldName) + ">" + (newName ? newName : "") + (flags & KOB_TRACE_DESTROYED ? "! " : " ");
        Kob_UntraceCommand(interp, newName ? newName : oldName, KOB_TRACE_RENAME, once, data);
    };
    auto watching = [](void* data, Kob_Interp*, const char* oldName, const char* newName, int) {
        Log(data) += std::string("watch:") + oldName + ">" + (newName ? newName : "") + " ";
    };
    std::string first, second;
    Eval("proc p {} {}");
    ASSERT_EQ(Kob_TraceCommand(interp, "p", KOB_TRACE_RENAME, once, &first), KOB_OK);
    ASSERT_EQ(Kob_TraceCommand(interp, "p", KOB_TRACE_RENAME | KOB_TRACE_DESTROYED, watching, &second), KOB_OK);
    EXPECT_EQ(Kob_TraceCommand(interp, "absent", KOB_TRACE_RENAME, once, &first), KOB_ERROR);
    // The last argument is the client data to continue after. Null finds the first trace with this
    // procedure, and &first asks for the next, of which there is none: watching is a different
    // procedure and does not count.
    EXPECT_EQ(Kob_CommandTraceInfo(interp, "p", 0, once, nullptr), &first);
    EXPECT_EQ(Kob_CommandTraceInfo(interp, "p", 0, once, &first), nullptr);

    // Renaming to the empty string deletes the command, which watching sees as a change to no name
    // at all.
    Eval("rename p q; rename q r; rename r {}");
    EXPECT_EQ(first, "::p>::q ");
    EXPECT_EQ(second, "watch:::p>::q watch:::q>::r watch:::r> ");
}

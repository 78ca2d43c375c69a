// The "transform" layer, which extensions stack through the internal interface.
#include "channel/kobTransform.h"
#include "tests/runner/kobInterpFixture.h"

namespace {

// The callback logs each operation in ::ops and answers as ::answer(operation) says, if it says anything.
constexpr const char* kCallback = R"(
    proc callback {operation data} {
        lappend ::ops $operation
        if {[info exists ::answer($operation)]} {return [apply [list data $::answer($operation)] $data]}
    }
)";

class TransformTypeTest : public InterpTest {
protected:
    TransformTypeTest() {
        // Each test works in a new directory of its own, so the plain name "data" cannot clash.
        // The variables old and top stay in the interpreter for the destructor.
        Eval("set old [pwd]; set top [file normalize [file tempdir]]; cd $top");
        Eval(kCallback);
    }
    // Leaves the directory before deleting it. The interpreter still works here, since the base
    // class is destroyed after this body.
    ~TransformTypeTest() override { Eval("cd $old; file delete -force $top"); }

    // Opens the file in the mode, with the text in it first, and stacks the layer on it as ::f.
    int Stack(std::string_view text, std::string_view mode, Kob_Interp* owner = nullptr) {
        // The text is placed between braces in a script, so its own braces must balance. Emptying
        // ops here makes the log begin with the create steps of the new layer.
        Eval("set f [open data w]; puts -nonewline $f {" + std::string(text) + "}; close $f; set ops {}");
        Kob_Channel channel =
            Kob_GetChannel(interp, Eval("set f [open data " + std::string(mode) + "]").c_str(), nullptr);
        // The callback runs in the owner when one is given, while the channel always belongs to
        // the fixture's interpreter.
        return KobChannelTransform(owner ? owner : interp, channel, ObjRef(NewString("callback")));
    }
};

}  // namespace

TEST_F(TransformTypeTest, WritesGoDownTransformedAndTheLayerIsToldOfEachStep) {
    Eval("array set answer {write {string toupper $data} flush/write {return END}}");
    ASSERT_EQ(Stack("", "w"), KOB_OK);
    // ops is read after the close, so the log includes the delete step. What flush/write answers
    // is written behind the transformed text, which gives ABC and then END.
    EXPECT_EQ(Eval("puts -nonewline $f abc; flush $f; close $f; set ops"),
              "create/write write flush/write delete/write");
    EXPECT_EQ(Eval("set g [open data]; read $g"), "ABCEND");
}

TEST_F(TransformTypeTest, LongerAnswersAreDeliveredWhole) {
    // Two bytes read from below become 6000, far more than was asked for below, and none of them
    // may be lost between reads.
    Eval("array set answer {read {string repeat $data 3000}}");
    ASSERT_EQ(Stack("ab", "r"), KOB_OK);
    EXPECT_EQ(Eval("string length [read $f]"), "6000");
    // The arguments are evaluated from left to right, so the channel is closed before ops is
    // examined. Reaching the end of input asks for flush/read once, and closing does not ask
    // again.
    EXPECT_EQ(Eval("list [eof $f] [close $f] [llength [lsearch -all $ops flush/read]] [lindex $ops end]"),
              "1 {} 1 delete/read");
}

TEST_F(TransformTypeTest, TheReadLimitSetsHowMuchIsReadFromBelow) {
    // With a limit of 1 each byte reaches the callback alone and gets its own brackets; a single
    // call for all the input would give <abc>.
    Eval("array set answer {query/maxRead {return 1} read {return <$data>}}");
    ASSERT_EQ(Stack("abc", "r"), KOB_OK);
    EXPECT_EQ(Eval("read $f"), "<a><b><c>");
    // Three bytes make three calls, so the end of the file causes no further read operation.
    EXPECT_EQ(Eval("llength [lsearch -all $ops read]"), "3");
}

TEST_F(TransformTypeTest, SeekingDropsTheBufferedInput) {
    Eval("array set answer {read {string repeat $data 10}}");
    ASSERT_EQ(Stack(std::string(1000, 'a'), "r"), KOB_OK);
    // The first read leaves transformed text waiting. If the seek kept it, the second read would
    // return more than the 1000 * 10 characters that the whole file yields.
    EXPECT_EQ(Eval("read $f 1; seek $f 0; string length [read $f]"), "10000");
    EXPECT_EQ(Eval("lsearch -inline $ops clear/read"), "clear/read");
}

TEST_F(TransformTypeTest, RefusalsLeaveTheChannelAsItWas) {
    Kob_Channel channel = Kob_GetChannel(interp, Eval("set f [open data w]").c_str(), nullptr);
    // The open brace makes the command an invalid list, which is refused before any layer is
    // stacked.
    EXPECT_EQ(KobChannelTransform(interp, channel, ObjRef(NewString("a {"))), KOB_ERROR);
    EXPECT_EQ(Result(), "-command value is not a list");
    EXPECT_EQ(KobChannelTransform(interp, nullptr, ObjRef(NewString("callback"))), KOB_ERROR);
    Eval("close $f");

    // Mode r+ needs both directions, and the write side is created first. When create/read then
    // fails, delete/write undoes the finished half; there is no delete/read, because that side
    // never came into being. The plain read of abc shows that no layer was left behind.
    Eval("array set answer {create/read {error {no reading}}}");
    EXPECT_EQ(Stack("abc", "r+"), KOB_ERROR);
    EXPECT_EQ(Result(), "no reading");
    EXPECT_EQ(Eval("list $ops [read $f]"), "{create/write create/read delete/write} abc");
}

TEST_F(TransformTypeTest, FailuresAndResultsThatAreNotBytesPassNothingOn) {
    Eval("array set answer {write {error refused}}");
    ASSERT_EQ(Stack("", "w"), KOB_OK);
    // The callback's error surfaces at the flush, which is why the flush and not the puts is
    // caught.
    EXPECT_EQ(Eval("puts $f x; catch {flush $f}"), "1");
    // U+0100 is one above 255, the largest value a byte can hold, so this answer cannot be written
    // as bytes.
    Eval("array set answer {write {return \\u0100}}");
    EXPECT_EQ(Eval("puts $f x; catch {flush $f}"), "1");
    EXPECT_EQ(Eval("close $f; file size data"), "0");
}

TEST_F(TransformTypeTest, ACallbackMayPopTheLayerOrCloseTheChannel) {
    // The callback removes the layer it is being called from. The read in progress fails, and the
    // second read finds nothing because the bytes given to the callback were already taken from
    // below.
    Eval("array set answer {read {chan pop $::f; return x}}");
    ASSERT_EQ(Stack("abc", "r"), KOB_OK);
    EXPECT_EQ(Eval("list [catch {read $f}] [read $f]"), "1 {}");
    Eval("close $f; array set answer {read {close $::f; return x}}");
    ASSERT_EQ(Stack("abc", "r"), KOB_OK);
    // Here the channel itself goes away during the read; the failing read must also leave no entry
    // for it in the interpreter.
    EXPECT_EQ(Eval("list [catch {read $f}] [expr {$f in [file channels]}]"), "1 0");
}

TEST_F(TransformTypeTest, TheChannelOutlivesTheCallbacksInterpreter) {
    Kob_Interp* owner = Kob_CreateInterp();
    // The callback has to be defined in the owner too, since that is where the layer calls it.
    Kob_EvalObjEx(owner, ObjRef(NewString(kCallback)), 0);
    ASSERT_EQ(Stack("abc", "r", owner), KOB_OK);
    Kob_DeleteInterp(owner);
    // Reading needs the callback and fails once its interpreter is gone, but closing still
    // succeeds, so the channel is not stranded.
    EXPECT_EQ(Eval("list [catch {read $f}] [catch {close $f}]"), "1 0");
}

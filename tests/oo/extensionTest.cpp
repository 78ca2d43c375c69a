// What an extension can do with objects: method types of its own, metadata, and a mapper of method names.
#include "oo/kobOOCall.h"
#include "tests/runner/kobInterpFixture.h"

namespace {

class ObjectExtension : public InterpTest {
protected:
    // Runs a script whose result is an object's name, and looks the object up by that name.
    Kob_Object Made(const char* script) { return Kob_GetObjectFromObj(interp, ObjRef(NewString(Eval(script)))); }
};

void CountDeletion(void* count) { ++*static_cast<int*>(count); }

// The arguments are passed on unchanged, along with the count of leading words that this call
// itself skips. An error from the next method is returned with its result untouched. Otherwise the
// result is put in angle brackets, so 1 becomes <1>.
int WrapNext(void*, Kob_Interp* interp, Kob_ObjectContext context, Kob_Size objc, Kob_Obj* const objv[]) {
    int code = Kob_ObjectContextInvokeNext(interp, context, objc, objv, Kob_ObjectContextSkippedArgs(context));
    return code == KOB_OK ? Succeed(interp, ObjFormat("<%s>", Kob_GetObjResult(interp))) : code;
}

TEST_F(ObjectExtension, MethodsAndMetadataAreDeletedWithEachCopy) {
    static const Kob_MethodType wrapper = {KOB_OO_METHOD_VERSION_1, "wrapper", WrapNext, CountDeletion, nullptr};
    static const Kob_MetadataType tag = {KOB_OO_METADATA_VERSION_1, "tag", CountDeletion, nullptr};
    int deletions = 0;
    Kob_Object object = Made("oo::class create A {method m x {return $x}}; A create a");
    Kob_NewInstanceMethod(interp, object, NewString("m"), KOB_OO_METHOD_PUBLIC, &wrapper, &deletions);
    Kob_ObjectSetMetadata(object, &tag, &deletions);
    Kob_ObjectSetMetadata(object, &tag, &deletions);  // the same value again, which must not be deleted

    // With a null last field in both types, the copy carries the very same pointer as the
    // original.
    EXPECT_EQ(Kob_ObjectGetMetadata(Made("oo::copy a b"), &tag), &deletions);
    EXPECT_EQ(Eval("list [b m 1] [info object methodtype b m]"), "<1> wrapper");
    Eval("A destroy");
    // Destroying the class destroys a and b, each of which has one method and one metadata value
    // to delete: two times two.
    EXPECT_EQ(deletions, 4);
}

TEST_F(ObjectExtension, AMapperChoosesTheNameAndTheStartingClass) {
    Kob_Object object = Made("oo::class create A {method m {} {return A}}\n"
                             "oo::class create B {superclass A; method m {} {return B}}\n"
                             "B create b");
    // KOB_BREAK leaves the name as it is. For "base" the name is rewritten in place to "m" and the
    // search begins at A, which passes over B's own method.
    Kob_ObjectSetMethodNameMapper(object, [](Kob_Interp* interp, Kob_Object, Kob_Class* start, Kob_Obj* name) -> int {
        if (Str(name) == "bad") return Fail(interp, "refused");
        if (Str(name) != "base") return KOB_BREAK;
        *start = GetClassFromObj(interp, ObjRef(NewString("A")));
        Kob_SetStringObj(name, "m", -1);
        return KOB_OK;
    });
    // The last call shows that the start at A isn't remembered for an ordinary "m".
    EXPECT_EQ(Eval("list [b m] [b base] [b m]"), "B A B");
    EXPECT_EQ(Eval("catch {b bad}; string match {*(while mapping method name)*} $errorInfo"), "1");
}

TEST_F(ObjectExtension, HooksRunAroundABody) {
    Kob_Object object = Made("oo::object create o");
    // The words of the call are "o m early", so index 2 is the argument. Setting finished skips
    // both the body and the later hook, which is why "skipped" has no exclamation mark.
    auto before = [](void*, Interp* interp, CallContext*, CallFrame* frame, int* finished) {
        *finished = Str(frame->objv[2]) == "early";
        return Succeed(interp, "skipped");
    };
    // Sees the body's result, which has by then replaced the "skipped" of the first hook.
    auto after = [](void*, Interp* interp, CallContext*, Namespace*, int) {
        return Succeed(interp, ObjFormat("%s!", Kob_GetObjResult(interp)));
    };
    KobOONewProcInstanceMethodEx(interp, object, before, after, nullptr, nullptr, NewString("m"),
                                 ObjRef(NewString("x")), NewString("return $x"), KOB_OO_METHOD_PUBLIC, nullptr);
    EXPECT_EQ(Eval("list [o m early] [o m late]"), "skipped late!");
    // Compiled code that calls it again, with the chain remembered, still goes round by the hooks.
    EXPECT_EQ(Eval("proc both {} {list [o m early] [o m late]}; list [both] [both]"),
              "{skipped late!} {skipped late!}");
}

}  // namespace

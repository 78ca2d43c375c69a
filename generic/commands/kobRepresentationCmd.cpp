// Describes a value's two forms without changing either.
#include "commands/kobRepresentationCmd.h"

#include "values/kobOutcome.h"

namespace {

// Reports a value's type name, reference count, address, internal representation and text as they
// stand when the command runs. The helpers read the fields directly and create no form that is
// lacking, so that asking leaves the value as it was. Long text is cut with an ellipsis.
constexpr Kob_Size kTextShown = 16;

std::string DescribeInternalRep(const Kob_Obj* value) {
    if (!value->typePtr) return "";
    if (HasType(value, kobDoubleType)) return StrFormat(", internal representation %g", value->internalRep.doubleValue);
    return StrFormat(", internal representation %p:%p", Rep<void>(value), SecondRep<void>(value));
}

std::string DescribeStringRep(const Kob_Obj* value) {
    // Tests the field itself, since fetching the text in the usual way would create it.
    if (!value->bytes) return ", no string representation";
    ObjRef shown(NewObj());
    Kob_AppendLimitedToObj(shown, value->bytes, value->length, kTextShown, "...");
    return StrFormat(", string representation \"%s\"", shown);
}

}  // namespace

int KobRepresentationObjCmd(void*, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return Usage(interp, 1, objv, "value");
    const Kob_Obj* value = objv[1];
    return Succeed(interp, ObjFormat("value is a %s with a refcount of %td, object pointer at %p%s%s",
                                     value->typePtr ? value->typePtr->name : "pure string", value->refCount, value,
                                     DescribeInternalRep(value), DescribeStringRep(value)));
}

// set, append, lappend, unset, const, and the commands that make links: upvar, global and variable.
#include "commands/kobVarCmds.h"

#include "interp/kobCallFrame.h"
#include "interp/kobResult.h"
#include "values/kobListObj.h"

namespace {

VarRef LookupToWrite(Interp* interp, Kob_Obj* name, const char* operation = "set") {
    return KobLookupVarByObjs(interp, name, nullptr, KOB_LEAVE_ERR_MSG, operation, VarCreate::Both);
}

int ReadAsResult(Interp* interp, Kob_Obj* name) {
    // Null stands for failure here, and the flag has then left a message as the result.
    return SucceedUnlessNull(interp, Kob_GetVarByObjs(interp, name, nullptr, KOB_LEAVE_ERR_MSG));
}

int WriteAsResult(Interp* interp, Kob_Obj* name, Kob_Obj* value) {
    return SucceedUnlessNull(interp, Kob_SetVarByObjs(interp, name, nullptr, value, KOB_LEAVE_ERR_MSG));
}

// `lappend` with nothing to append only sees to it that there is a list.
int EnsureList(Interp* interp, Kob_Obj* name) {
    // Read quietly, because a missing variable is no error here: it is created with an empty
    // value.
    Kob_Obj* value = KobReadVarQuietlyByObjs(interp, name, nullptr);
    if (!value) return WriteAsResult(interp, name, NewObj());
    // An existing value is only checked to be a list and returned. Nothing is written to the
    // variable.
    return ListLength(interp, value) ? Succeed(interp, value) : KOB_ERROR;
}

// Gives a namespace variable a local name: the last part of its own.
int LinkUnderTail(Interp* interp, const VarRef& target, Kob_Obj* name) {
    // `::a::b` is linked as `b`, while a plain name is used as it stands. The reference frees the
    // name if it was made here.
    return KobLinkByName(interp, target, ObjRef(IsQualified(Str(name)) ? NewString(NameTail(Str(name))) : name));
}

// Handles one name of the `variable` command: finds or creates the namespace variable, declares
// it, sets it if there is a value, and links it if a procedure is running.
int DeclareVariable(Interp* interp, Kob_Obj* name, Kob_Obj* valueOrNull) {
    constexpr int flags = KOB_NAMESPACE_ONLY | KOB_LEAVE_ERR_MSG;
    // A name such as a(1) is refused before the lookup, as only a whole variable can be declared.
    if (IsElementName(Str(name))) {
        return FailVar(interp, {.part1 = name}, flags, "define", "name refers to an element in an array",
                       {"KOB", "UPVAR", "LOCAL_ELEMENT"});
    }
    VarRef ref = KobLookupVarByObjs(interp, name, nullptr, flags, "define", VarCreate::Variable);
    if (!ref) return KOB_ERROR;

    // The write below can run traces that unset the variable, and the link after it still needs
    // ref.var.
    VarPin pin(ref.var);
    // Comes before the write and doesn't depend on it, so a name given without a value is declared
    // too.
    KobDeclareNamespaceVar(ref.var);
    if (valueOrNull && !KobWriteVar(interp, ref, valueOrNull, flags)) return KOB_ERROR;
    // Outside a procedure there are no local variables to link.
    return interp->varFramePtr->isProc() ? LinkUnderTail(interp, ref, name) : KOB_OK;
}

}  // namespace

int Kob_SetObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc == 2) return ReadAsResult(interp, objv[1]);
    if (objc == 3) return WriteAsResult(interp, objv[1], objv[2]);
    return Usage(interp, 1, objv, "varName ?newValue?");
}

int Kob_AppendObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 2) return Usage(interp, 1, objv, "varName ?value ...?");
    // With nothing to append this is a plain read, so a missing variable is an error, whereas
    // lappend creates it.
    if (objc == 2) return ReadAsResult(interp, objv[1]);

    VarRef ref = LookupToWrite(interp, objv[1]);
    if (!ref) return KOB_ERROR;
    // The loop reads ref.var after each write, and a write trace may have unset the variable or
    // its whole array by then.
    VarPin arrayPin(ref.array), pin(ref.var);
    // Each value is a write of its own, so `append x a b` writes twice. If the second fails, the
    // first remains.
    for (Kob_Size i = 2; i < objc; i++) {
        Kob_Obj* value = KobWriteVar(interp, ref, objv[i], KOB_APPEND_VALUE | KOB_LEAVE_ERR_MSG);
        if (!value || value != ref.var->value) return KOB_ERROR;  // a write trace may have removed the variable
    }
    return Succeed(interp, ref.var->value);
}

int Kob_LappendObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 2) return Usage(interp, 1, objv, "varName ?value ...?");
    if (objc == 2) return EnsureList(interp, objv[1]);

    VarRef ref = LookupToWrite(interp, objv[1]);
    // All values are handed over in one call, where append makes one for each.
    return ref ? SucceedUnlessNull(interp, KobLappendVar(interp, ref, {objv + 2, objv + objc})) : KOB_ERROR;
}

int Kob_UnsetObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    Kob_Size next = 1;
    // Steps past the word only if it matches, since && stops at the first false part.
    auto takeOption = [&](std::string_view option) { return next < objc && Str(objv[next]) == option && ++next; };
    // The order is fixed: -nocomplain, then --. So `unset -- -nocomplain` removes a variable of
    // that name.
    bool complain = !takeOption("-nocomplain");
    takeOption("--");

    for (; next < objc; next++) {
        int code = KobUnsetVarByObjs(interp, objv[next], nullptr, complain ? KOB_LEAVE_ERR_MSG : 0);
        // Stops at the first failure, with the earlier variables already gone. With -nocomplain
        // the loop goes on to the rest.
        if (code != KOB_OK && complain) return KOB_ERROR;
    }
    return KOB_OK;
}

int Kob_ConstObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 3) return Usage(interp, 1, objv, "varName value");
    VarRef ref = LookupToWrite(interp, objv[1], "const");
    return ref ? KobMakeConstant(interp, ref, objv[2]) : KOB_ERROR;
}

int Kob_UpvarObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 3) return Usage(interp, 1, objv, "?level? otherVar localVar ?otherVar localVar ...?");

    // The command word and whole pairs make an odd number, so an even one means that a level comes
    // first: `upvar a b` has 3 words and `upvar 1 a b` has 4.
    Kob_Obj* level = objc % 2 == 0 ? objv[1] : nullptr;
    CallFrame* frame;
    int wasLevel = KobGetFrameFromObj(interp, level, &frame);
    if (wasLevel < 0) return KOB_ERROR;
    // A word in the level's place that wasn't read as a level is an error here, since without it
    // the pairs would not come out even.
    if (level && !wasLevel) return KobBadLevel(interp, Str(level));

    for (Kob_Size i = level ? 2 : 1; i < objc; i += 2) {
        // Links made before a failing pair stay.
        if (KobLinkByName(interp, KobLookupVarInFrame(interp, frame, objv[i]), objv[i + 1]) != KOB_OK) return KOB_ERROR;
    }
    return KOB_OK;
}

int Kob_GlobalObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    // Outside a procedure the command does nothing, and the names aren't even looked at.
    if (!interp->varFramePtr->isProc()) return KOB_OK;
    for (Kob_Size i = 1; i < objc; i++) {
        // Looked up from the root frame, so the procedure's own variables of the same name play no
        // part.
        VarRef target = KobLookupVarInFrame(interp, interp->rootFramePtr, objv[i], KOB_GLOBAL_ONLY);
        if (LinkUnderTail(interp, target, objv[i]) != KOB_OK) return KOB_ERROR;
    }
    return KOB_OK;
}

int Kob_VariableObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    for (Kob_Size i = 1; i < objc; i += 2) {
        // The last name may lack a value: in `variable a 1 b`, a is set to 1 and b is only
        // declared.
        if (DeclareVariable(interp, objv[i], i + 1 < objc ? objv[i + 1] : nullptr) != KOB_OK) return KOB_ERROR;
    }
    return KOB_OK;
}

// Reading and writing variables. Each operation begins with the case in which no trace can run and nothing can fail.
#include "interp/kobArray.h"
#include "interp/kobInUse.h"
#include "interp/kobResult.h"
#include "interp/kobVarTrace.h"
#include "values/kobArithmetic.h"
#include "values/kobContLines.h"
#include "values/kobListObj.h"
#include "values/kobStringObj.h"

namespace {

// Reads, writes, increments, appends to and makes constant the variables of an interpreter,
// running their traces on the way. The public Kob_ calls look a name up into a VarRef and hand it
// to KobReadVar or KobWriteVar, which take a short path for an untraced variable and otherwise go
// to ReadWithTraces or WriteWithTraces. Increment and list append read through ReadForUpdate,
// change the value and store it through KobWriteVar, so write checks and write traces apply to
// them too. Traces can unset or change a variable, so the slow paths pin it and its array first
// and look at its state afterwards.
constexpr int kAccessFlags = kVarScopeFlags | KOB_LEAVE_ERR_MSG;
constexpr int kAppendFlags = KOB_APPEND_VALUE | KOB_LIST_ELEMENT;

// An element that was reached through a link still answers to its array's traces and default.
KOB_INLINE Var* ArrayOf(const VarRef& ref) { return ref.array ? ref.array : OwningArray(ref.var); }

KOB_INLINE bool IsTraced(const Var* var, const Var* array, uint32_t operations) {
    return var->has(operations) || (array && array->has(operations));
}

// Returns KOB_OK at once if neither the variable nor its array has a trace for the operation. The
// reference is a copy, so the array found through a link can be filled in without altering the
// caller's.
int RunTraces(Interp* interp, VarRef ref, Var* array, int operation, int flags) {
    if (!IsTraced(ref.var, array, operation)) return KOB_OK;
    ref.array = array;
    return KobCallVarTraces(interp, ref, (flags & kVarScopeFlags) | operation, flags & KOB_LEAVE_ERR_MSG);
}

// What a read gives, traces apart: the variable's value, else the array's default, else null.
KOB_INLINE Kob_Obj* ValueOrDefault(const Var* var, const Var* array) {
    // A defined array gives null here, not a default. The default stands in only for an undefined
    // variable.
    if (var->isDefined()) return var->isScalar() ? var->value : nullptr;
    return array && array->isArray() ? array->table->defaultValue : nullptr;
}

// Looks at ref.array, not at the array found by ArrayOf, so an undefined element reached through a
// link is reported as "no such variable".
const char* WhyUnreadable(const VarRef& ref) {
    if (!ref.var->isDefined() && ref.array && ref.array->isDefined()) return "no such element in array";
    return ref.var->isArray() ? "variable is array" : "no such variable";
}

KOB_NOINLINE Kob_Obj* ReadWithTraces(Interp* interp, const VarRef& ref, Var* array, int flags) {
    VarPin arrayPin(array), pin(ref.var);
    if (RunTraces(interp, ref, array, KOB_TRACE_READS, flags) == KOB_OK) {
        if (Kob_Obj* value = ValueOrDefault(ref.var, array)) return value;
        if (flags & KOB_LEAVE_ERR_MSG) KobVarErrorMessage(interp, ref, "read", WhyUnreadable(ref));
    }
    // A failed trace ends here too, so both failures carry the same error code.
    SetErrorCode(interp, {"KOB", "READ", "VARNAME"});
    return nullptr;
}

// A read for an update, to which a failure only means that it starts from nothing. The variable must be pinned.
KOB_INLINE Kob_Obj* ReadForUpdate(Interp* interp, const VarRef& ref, Var* array, int flags) {
    // Without KOB_LEAVE_ERR_MSG the traces are not asked for a message, since the caller carries
    // on after a failure.
    if (RunTraces(interp, ref, array, KOB_TRACE_READS, flags & kVarScopeFlags) != KOB_OK) return nullptr;
    return ValueOrDefault(ref.var, array);
}

bool CheckWritable(Interp* interp, const VarRef& ref, int flags) {
    const Var* var = ref.var;
    if (!var->has(VAR_DEAD_HASH | VAR_CONSTANT | VAR_ARRAY)) return true;

    // The order picks the message: once constant and array are ruled out, only VAR_DEAD_HASH is
    // left, and VAR_ARRAY_ELEMENT tells its two cases apart.
    const char* reason = var->has(VAR_CONSTANT)        ? "variable is a constant"
                         : var->isArray()              ? "variable is array"
                         : var->has(VAR_ARRAY_ELEMENT) ? "upvar refers to element in deleted array"
                                                       : "upvar refers to variable in deleted namespace";
    if (flags & KOB_LEAVE_ERR_MSG) KobVarErrorMessage(interp, ref, "set", reason);
    return false;
}

bool AppendElement(Interp* interp, Var* var, Kob_Obj* list, Kob_Obj* element) {
    if (list && !IsShared(list)) return ListAppend(interp, list, element) == KOB_OK;

    // A shared or absent list is built in a copy and assigned only after the append has succeeded,
    // so a value that is no list leaves the variable as it was.
    ObjRef copy(list ? Kob_DuplicateObj(list) : NewObj());
    if (ListAppend(interp, copy, element) != KOB_OK) return false;
    var->assign(copy);
    return true;
}

bool AppendText(Interp* interp, Var* var, Kob_Obj* text, Kob_Obj* more) {
    if (!text) {
        var->assign(more);
        return true;
    }
    // Other holders of a shared text must not see it grow, so the variable first gets its own
    // copy, continuation line information included.
    if (IsShared(text)) {
        Kob_Obj* copy = Kob_DuplicateObj(text);
        KobCopyContLineInfo(copy, text);
        var->assign(copy);
    }
    return AppendChecked(interp, var->value, more) == KOB_OK;
}

KOB_INLINE bool Store(Interp* interp, Var* var, Var* array, Kob_Obj* value, int flags) {
    if (!(flags & kAppendFlags)) {
        var->assign(value);
        return true;
    }
    // With "a b" stored and "c" given, KOB_APPEND_VALUE alone makes "a bc", both flags make a list
    // of a, b and c, and KOB_LIST_ELEMENT alone starts afresh with a list of just c.
    Kob_Obj* current = flags & KOB_APPEND_VALUE ? ValueOrDefault(var, array) : nullptr;
    return flags & KOB_LIST_ELEMENT ? AppendElement(interp, var, current, value)
                                    : AppendText(interp, var, current, value);
}

KOB_COLD Kob_Obj* FailWrite(Interp* interp) {
    SetErrorCode(interp, {"KOB", "WRITE", "VARNAME"});
    return nullptr;
}

KOB_NOINLINE Kob_Obj* WriteWithTraces(Interp* interp, const VarRef& ref, Var* array, Kob_Obj* value, int flags) {
    VarPin arrayPin(array), pin(ref.var);
    if (!CheckWritable(interp, ref, flags)) return FailWrite(interp);
    // The caller asks for read traces on an append by passing KOB_TRACE_READS. They may turn the
    // variable into an array or a constant, hence the second check before the store.
    if (flags & KOB_TRACE_READS) {
        if (RunTraces(interp, ref, array, KOB_TRACE_READS, flags) != KOB_OK) return FailWrite(interp);
        if (!CheckWritable(interp, ref, flags)) return FailWrite(interp);
    }
    // Returning without FailWrite keeps whatever error code the append has set.
    if (!Store(interp, ref.var, array, value, flags)) return nullptr;
    if (RunTraces(interp, ref, array, KOB_TRACE_WRITES, flags) != KOB_OK) return FailWrite(interp);
    // A write trace may have replaced or unset the value, so what it left is returned. The empty
    // object stands in when there is no scalar value, because null means failure.
    return ref.var->isScalar() && ref.var->isDefined() ? ref.var->value : interp->emptyObjPtr.get();
}

// Panics on a null variable or first name part. The array and the second part may be null, as they
// are for a plain scalar.
VarRef StrictRef(Var* var, Var* array, Kob_Obj* part1, Kob_Obj* part2) {
    if (!var) Panic("varPtr must not be NULL");
    if (!part1) Panic("part1Ptr must not be NULL");
    return {var, array, part1, part2};
}

// Null means that nothing stands in the way: the variable is undefined and is neither an array nor
// an element.
const char* WhyNoConstant(const Var* var) {
    if (var->isArray()) return "variable is array";
    if (var->has(VAR_ARRAY_ELEMENT)) return "name refers to an element in an array";
    return var->isDefined() ? "variable already exists" : nullptr;
}

}  // namespace

Kob_Obj* KobReadVar(Interp* interp, const VarRef& ref, int flags) {
    Var* array = ArrayOf(ref);
    // An undefined variable takes the slow path even when untraced, because the array's default
    // and the error message are worked out there.
    if (ref.var->isScalar() && ref.var->isDefined() && !IsTraced(ref.var, array, KOB_TRACE_READS)) [[likely]] {
        return ref.var->value;
    }
    return ReadWithTraces(interp, ref, array, flags);
}

// Null covers both a missing value and a failed trace, and neither leaves a message.
Kob_Obj* KobReadVarQuietly(Interp* interp, const VarRef& ref) {
    Var* array = ArrayOf(ref);
    VarPin arrayPin(array), pin(ref.var);
    return ReadForUpdate(interp, ref, array, 0);
}

Kob_Obj* KobReadVarQuietlyByObjs(Interp* interp, Kob_Obj* part1, Kob_Obj* part2) {
    VarRef ref = KobLookupVarByObjs(interp, part1, part2, 0, "read", VarCreate::Element);
    return ref ? KobReadVarQuietly(interp, ref) : nullptr;
}

Kob_Obj* KobWriteVar(Interp* interp, const VarRef& ref, Kob_Obj* value, int flags) {
    // Keeps a new value that has no other owner alive while traces run, and releases it if the
    // write fails.
    ObjRef held(value);
    Var* var = ref.var;
    Var* array = ArrayOf(ref);
    if (!var->isWritable() || IsTraced(var, array, KOB_TRACE_WRITES | (flags & KOB_TRACE_READS))) [[unlikely]] {
        return WriteWithTraces(interp, ref, array, value, flags);
    }
    if (Store(interp, var, array, value, flags)) [[likely]]
        return var->value;
    // The variable may have been created just for this write, and a failed append can leave it
    // undefined.
    KobCleanupVar(var, array);
    return nullptr;
}

Kob_Obj* KobIncrVar(Interp* interp, const VarRef& ref, Kob_Obj* increment, int flags) {
    // Refused before any read trace runs and before the value is touched.
    if (ref.var->has(VAR_CONSTANT)) {
        return FailVar(interp, ref, flags, "incr", "variable is a constant", {"KOB", "WRITE", "CONST"});
    }
    Var* array = ArrayOf(ref);
    VarPin arrayPin(array), pin(ref.var);
    Kob_Obj* value = ReadForUpdate(interp, ref, array, flags);

    ObjRef copy;
    // Only a value without other holders may change in place. A shared 7 incremented by 5 stays 7
    // for its other holders while the copy becomes 12; with no value the count starts from 0 and
    // gives 5.
    if (!value || IsShared(value)) copy = value = value ? Kob_DuplicateObj(value) : NewInt(0);
    if (KobIncrObj(interp, value, increment) != KOB_OK) return nullptr;
    return KobWriteVar(interp, ref, value, flags);
}

Kob_Obj* KobIncrVarByObjs(Interp* interp, Kob_Obj* part1, Kob_Obj* part2, Kob_Obj* increment, int flags) {
    VarRef ref = KobLookupVarByObjs(interp, part1, part2, flags, "read", VarCreate::Both);
    if (ref) return KobIncrVar(interp, ref, increment, flags);
    // Added for a failed lookup only; errors from KobIncrVar come back without this line.
    AddErrorLine(interp, "(reading value of variable to increment)");
    return nullptr;
}

// If the variable has no value yet, whole is stored as it is, or a new list of the elements when
// whole is null. Otherwise the elements are appended and whole is not used.
Kob_Obj* KobLappendVar(Interp* interp, const VarRef& ref, ObjSpan elements, Kob_Obj* whole) {
    Var* array = ArrayOf(ref);
    VarPin arrayPin(array), pin(ref.var);
    Kob_Obj* list = ReadForUpdate(interp, ref, array, 0);
    if (!list) {
        if (!whole) whole = NewList(elements);
        return KobWriteVar(interp, ref, whole, KOB_LEAVE_ERR_MSG);
    }

    ObjRef copy;
    // An unshared list grows in place, and the write below then stores the same object again,
    // which is what runs the write traces.
    if (IsShared(list)) copy = list = Kob_DuplicateObj(list);
    if (KobListObjAppendElements(interp, list, elements) != KOB_OK) return nullptr;
    return KobWriteVar(interp, ref, list, KOB_LEAVE_ERR_MSG);
}

bool KobVarExists(Interp* interp, const VarRef& ref) {
    if (!ref) return false;
    VarPin arrayPin(ref.array), pin(ref.var);
    // The result is ignored: a failing trace does not decide the answer, but a trace may set or
    // unset the variable, so the test comes after it.
    RunTraces(interp, ref, ref.array, KOB_TRACE_READS, 0);
    return ref.var->isDefined();
}

Var* KobLookupVarForExists(Interp* interp, const char* name) {
    ObjRef part1(NewString(name));
    VarRef ref = KobLookupVarByObjs(interp, part1, nullptr, 0, "access", VarCreate::TracedElement);
    return KobVarExists(interp, ref) ? ref.var : nullptr;
}

int KobMakeConstant(Interp* interp, const VarRef& ref, Kob_Obj* value) {
    Var* var = ref.var;
    // Repeating the call on a constant succeeds, keeps the old value and ignores the new one.
    if (var->has(VAR_CONSTANT)) return KOB_OK;

    VarPin pin(var);
    if (const char* reason = WhyNoConstant(var)) {
        return FailVar(interp, ref, KOB_LEAVE_ERR_MSG, "make constant", reason, {"KOB", "LOOKUP", "CONST"});
    }
    if (!KobWriteVar(interp, ref, value, KOB_LEAVE_ERR_MSG)) return KOB_ERROR;

    // A write trace may have made anything of the variable.
    if (var->isDefined() && var->isScalar() && !var->has(VAR_CONSTANT)) {
        var->flags |= VAR_CONSTANT;
        // The extra reference makes the value count as shared, so KobLappendVar, which appends
        // before the write is checked, works on a copy and leaves the constant's value alone.
        IncrRef(var->value);
    }
    return KOB_OK;
}

// Without makeInitial the variable must be readable, and a failure leaves value_ null with a
// message. With it, a variable that gives no value starts from the initial one, which is not
// stored until commit.
VarEdit::VarEdit(Interp* interp, Kob_Obj* name, Kob_Obj* (*makeInitial)())
    : interp_(interp), name_(name), value_(nullptr) {
    if (!makeInitial) {
        value_ = Kob_GetVarByObjs(interp, name, nullptr, KOB_LEAVE_ERR_MSG);
        return;
    }
    value_ = KobReadVarQuietlyByObjs(interp, name, nullptr);
    if (!value_) replace(makeInitial());
}

int VarEdit::commit() {
    return SucceedUnlessNull(interp_, Kob_SetVarByObjs(interp_, name_, nullptr, value_, KOB_LEAVE_ERR_MSG));
}

Kob_Obj* Kob_GetVarByObjs(Interp* interp, Kob_Obj* name1, Kob_Obj* name2, int flags) {
    InterpInUse inUse(interp);  // a trace may delete the interpreter
    // Drops bits such as the append flags, which have no meaning for a read.
    flags &= kAccessFlags;
    VarRef ref = KobLookupVarByObjs(interp, name1, name2, flags, "read", VarCreate::Element);
    return ref ? KobReadVar(interp, ref, flags) : nullptr;
}

Kob_Obj* Kob_GetVarObj(Interp* interp, const char* name1, const char* name2, int flags) {
    return Kob_GetVarByObjs(interp, NewStringOrNull(name1), NewStringOrNull(name2), flags);
}

const char* Kob_GetVar(Interp* interp, const char* name1, const char* name2, int flags) {
    // Kob_GetVarByObjs gives up its own hold on return, yet the string is still to be taken from
    // the value.
    InterpInUse inUse(interp);
    Kob_Obj* value = Kob_GetVarObj(interp, name1, name2, flags);
    return value ? CStr(value) : nullptr;
}

Kob_Obj* Kob_SetVarByObjs(Interp* interp, Kob_Obj* name1, Kob_Obj* name2, Kob_Obj* value, int flags) {
    InterpInUse inUse(interp);  // a trace may delete the interpreter
    // KobWriteVar has its own hold, but this one also releases a new value when the lookup fails.
    ObjRef held(value);
    // KOB_TRACE_READS is not in this mask, so it cannot be requested through this call.
    flags &= kAccessFlags | kAppendFlags;
    VarRef ref = KobLookupVarByObjs(interp, name1, name2, flags, "set", VarCreate::Both);
    return ref ? KobWriteVar(interp, ref, value, flags) : nullptr;
}

Kob_Obj* Kob_SetVarObj(Interp* interp, const char* name1, const char* name2, Kob_Obj* value, int flags) {
    return Kob_SetVarByObjs(interp, NewStringOrNull(name1), NewStringOrNull(name2), value, flags);
}

const char* Kob_SetVar(Interp* interp, const char* name1, const char* name2, const char* value, int flags) {
    InterpInUse inUse(interp);
    Kob_Obj* stored = Kob_SetVarObj(interp, name1, name2, NewString(Text(value)), flags);
    return stored ? CStr(stored) : nullptr;
}

Kob_Obj* KobReadVarStrict(Interp* interp, Var* var, Var* array, Kob_Obj* part1, Kob_Obj* part2, int flags) {
    return KobReadVar(interp, StrictRef(var, array, part1, part2), flags);
}

Kob_Obj* KobWriteVarStrict(Interp* interp, Var* var, Var* array, Kob_Obj* part1, Kob_Obj* part2, Kob_Obj* value,
                           int flags) {
    VarRef ref = StrictRef(var, array, part1, part2);
    // Checked here because StrictRef sees only the variable and its name.
    if (!value) Panic("newValuePtr must not be NULL");
    return KobWriteVar(interp, ref, value, flags);
}

Kob_Obj* KobIncrVarStrict(Interp* interp, Var* var, Var* array, Kob_Obj* part1, Kob_Obj* part2, Kob_Obj* increment,
                          int flags) {
    return KobIncrVar(interp, StrictRef(var, array, part1, part2), increment, flags);
}

int KobUnsetVarStrict(Interp* interp, Var* var, Var* array, Kob_Obj* part1, Kob_Obj* part2, int flags) {
    return KobUnsetVar(interp, StrictRef(var, array, part1, part2), flags);
}

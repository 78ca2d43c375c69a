// The commands that build, read and change lists. Searching, sorting and series have files of their own.
#include "commands/kobListCmds.h"

#include "base/kobSmallVector.h"
#include "interp/kobVar.h"
#include "values/kobIndex.h"
#include "values/kobListOps.h"
#include "values/kobStringOps.h"

namespace {

ObjRef PopLast(Interp* interp, VarEdit& edit, Kob_Size length) {
    if (length == 0) return FailIndexOutOfRange(interp, "end");
    ObjRef element(ListElementOrEmpty(interp, edit.current(), length - 1));
    if (element && IsShared(edit.current())) edit.replace(KobListObjCopy(interp, edit.current()));
    if (!element || Kob_ListObjReplace(interp, edit.current(), length - 1, 1, 0, nullptr) != KOB_OK) return {};
    return element;
}

ObjRef PopAtPath(Interp* interp, VarEdit& edit, ObjSpan path) {
    ObjRef element = KobLindexFlat(interp, edit.current(), path);
    ObjRef rest = element ? KobLsetFlat(interp, edit.current(), path, nullptr) : nullptr;
    if (!rest) return {};
    edit.replace(rest);
    return element;
}

int CommitUnlessNull(VarEdit& edit, Kob_Obj* value) {
    if (!value) return KOB_ERROR;
    edit.replace(value);
    return edit.commit();
}

}  // namespace

int Kob_ListObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    return Succeed(interp, NewList(ObjSpan(objv + 1, objc - 1)));
}

int Kob_LlengthObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return Usage(interp, 1, objv, "list");
    auto length = ListLength(interp, objv[1]);
    return length ? Succeed(interp, *length) : KOB_ERROR;
}

int Kob_LindexObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 2) return Usage(interp, 1, objv, "list ?index ...?");
    if (objc == 3) return SucceedUnlessNull(interp, KobLindexList(interp, objv[1], objv[2]));
    return SucceedUnlessNull(interp, KobLindexFlat(interp, objv[1], ObjSpan(objv + 2, objc - 2)));
}

int Kob_LrangeObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 4) return Usage(interp, 1, objv, "list first last");
    auto length = ListLength(interp, objv[1]);
    if (!length) return KOB_ERROR;
    auto first = ListIndex(interp, objv[2], *length - 1);
    if (!first) return KOB_ERROR;
    auto last = ListIndex(interp, objv[3], *length - 1);
    if (!last) return KOB_ERROR;
    return SucceedUnlessNull(interp, ListRange(interp, objv[1], *first, *last));
}

int Kob_LinsertObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 3) return Usage(interp, 1, objv, "list index ?element ...?");
    ObjSpan insertions(objv + 3, objc - 3);
    return SucceedUnlessNull(interp, ListReplaceRange(interp, objv[1], objv[2], nullptr, false, insertions));
}

int Kob_LreplaceObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 4) return Usage(interp, 1, objv, "list first last ?element ...?");
    ObjSpan insertions(objv + 4, objc - 4);
    return SucceedUnlessNull(interp, ListReplaceRange(interp, objv[1], objv[2], objv[3], true, insertions));
}

int Kob_LremoveObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 2) return Usage(interp, 1, objv, "list ?index ...?");
    auto length = ListLength(interp, objv[1]);
    if (!length) return KOB_ERROR;

    SmallVector<Kob_Size> indices;
    for (Kob_Obj* word : ObjSpan(objv + 2, objc - 2)) {
        auto index = ListIndex(interp, word, *length - 1);
        if (!index) return KOB_ERROR;
        if (*index >= 0 && *index < *length) indices.push_back(*index);
    }
    if (objc == 2) return Succeed(interp, objv[1]);
    return SucceedUnlessNull(interp, ListRemove(interp, objv[1], indices));
}

int Kob_LrepeatObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 2) return Usage(interp, 1, objv, "count ?value ...?");
    auto count = GetWide(interp, objv[1]);
    if (!count) return KOB_ERROR;
    if (*count < 0) {
        return Fail(interp, {"KOB", "OPERATION", "LREPEAT", "NEGARG"}, "bad count \"%lld\": must be integer >= 0",
                    *count);
    }
    ObjSpan values(objv + 2, objc - 2);
    if (values.empty()) return Succeed(interp, NewList());
    if (*count > LIST_MAX / SizeOf(values)) {
        return Fail(interp, {"KOB", "MEMORY"}, "max length of a Kob list (%td elements) exceeded", LIST_MAX);
    }

    Kob_Obj* list = NewListWithRoom(interp, *count * SizeOf(values));
    for (Kob_WideInt i = 0; list && i < *count; i++) {
        for (Kob_Obj* value : values) ListAppend(list, value);
    }
    return SucceedUnlessNull(interp, list);
}

int Kob_LreverseObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return Usage(interp, 1, objv, "list");
    return SucceedUnlessNull(interp, ListReverse(interp, objv[1]));
}

int Kob_LassignObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 2) return Usage(interp, 1, objv, "list ?varName ...?");
    ObjRef list(KobListObjCopy(interp, objv[1]));  // out of the reach of traces
    if (!list) return KOB_ERROR;
    Kob_Size length = *ListLength(nullptr, list);

    Kob_Size count = objc - 2;
    for (Kob_Size i = 0; i < count; i++) {
        Kob_Obj* element = ListElementOrEmpty(interp, list, i);
        if (!element || !Kob_SetVarByObjs(interp, objv[i + 2], nullptr, element, KOB_LEAVE_ERR_MSG)) return KOB_ERROR;
    }
    return SucceedUnlessNull(interp, count < length ? ListRange(interp, list, count, length - 1) : NewObj());
}

int Kob_JoinObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2 && objc != 3) return Usage(interp, 1, objv, "list ?joinString?");
    auto elements = ListElements(interp, objv[1]);
    if (!elements) return KOB_ERROR;
    return SucceedUnlessNull(interp, StringJoin(interp, *elements, objc == 3 ? objv[2] : CharObj(' ')));
}

int Kob_LsetObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 3) return Usage(interp, 1, objv, "listVar ?index? ?index ...? value");
    VarEdit edit(interp, objv[1]);
    if (!edit) return KOB_ERROR;
    if (objc == 4) return CommitUnlessNull(edit, KobLsetList(interp, edit.current(), objv[2], objv[3]));
    return CommitUnlessNull(edit, KobLsetFlat(interp, edit.current(), ObjSpan(objv + 2, objc - 3), objv[objc - 1]));
}

int Kob_LpopObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 2) return Usage(interp, 1, objv, "listvar ?index?");
    VarEdit edit(interp, objv[1]);
    if (!edit) return KOB_ERROR;
    auto length = ListLength(interp, edit.current());
    if (!length) return KOB_ERROR;

    ObjRef element = objc == 2 ? PopLast(interp, edit, *length) : PopAtPath(interp, edit, ObjSpan(objv + 2, objc - 2));
    return element && edit.commit() == KOB_OK ? Succeed(interp, element) : KOB_ERROR;
}

int Kob_LeditObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 4) return Usage(interp, 1, objv, "listVar first last ?element ...?");
    VarEdit edit(interp, objv[1]);
    if (!edit) return KOB_ERROR;
    ObjSpan insertions(objv + 4, objc - 4);
    return CommitUnlessNull(edit, ListReplaceRange(interp, edit.current(), objv[2], objv[3], true, insertions));
}

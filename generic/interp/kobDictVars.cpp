// Moves entries between a dictionary and variables. Every access to a variable may run a trace, so none happens while a
// dictionary is being changed.
#include "interp/kobDictVars.h"

#include "base/kobSmallVector.h"
#include "values/kobDictObj.h"
#include "values/kobListObj.h"

Kob_Obj* KobDictWithSetVariables(Interp* interp, Kob_Obj* dict, ObjSpan path) {
    Kob_Obj* innermost = KobTraceDictPath(interp, dict, SizeOf(path), path.data(), 0);
    if (!innermost) return nullptr;
    DictView pairs(Rep<Dict>(innermost));
    ObjRef keys(Kob_NewListObj(pairs.size(), nullptr));
    for (auto [key, value] : pairs) {
        ListAppend(keys, key);
        // A failed set ends the loop with an error. Variables set before it keep their new values;
        // only the list of keys is dropped.
        if (!Kob_SetVarByObjs(interp, key, nullptr, value, KOB_LEAVE_ERR_MSG)) return nullptr;
    }
    return keys.releaseFresh();
}

int KobDictWithWriteBack(Interp* interp, const VarRef& dictVar, ObjSpan path, Kob_Obj* keys) {
    auto names = ListElements(interp, keys);
    if (!names) return KOB_ERROR;
    return StoreDictVariables(interp, dictVar, path, *names, *names);
}

// `names[i]` is the variable for `keys[i]`, so both spans must be equally long. A variable that
// cannot be read gives null, which store() takes as a removal: with keys a and b and only a set, a
// is put and b is removed.
int StoreDictVariables(Interp* interp, const VarRef& dictVar, ObjSpan path, ObjSpan keys, ObjSpan names) {
    DictWriteBack target(interp, dictVar, path);
    if (!target.isOpen()) return target.code();
    SmallVector<ObjRef, 16> values;
    for (Kob_Obj* name : names) values.emplace_back(KobReadVarQuietlyByObjs(interp, name, nullptr));
    return target.store(keys, Borrow(values));
}

// `path` is kept as a span, so its words must outlive this object.
DictWriteBack::DictWriteBack(Interp* interp, const VarRef& dictVar, ObjSpan path)
    : interp_(interp), dictVar_(dictVar), arrayPin_(dictVar.array), pin_(dictVar.var), path_(path) {
    Kob_Obj* dict = KobReadVarQuietly(interp, dictVar);
    if (!dict) return;
    Kob_Obj* innermost = KobTraceDictPath(interp, dict, SizeOf(path), path.data(), DICT_PATH_EXISTS);
    if (!innermost) code_ = KOB_ERROR;
    if (innermost && innermost != DICT_PATH_NON_EXISTENT) dict_ = dict;
}

int DictWriteBack::store(ObjSpan keys, ObjSpan values) {
    Kob_Obj* dict = dict_;
    // While the variable still holds it, it is changed in place unless someone else holds it too.
    if (dictVar_.var->value == dict) dict_.reset();
    // Had this object kept its own reference beside the variable's, the dictionary would look
    // shared here and be copied at every store.
    ObjRef copy(IsShared(dict) ? Kob_DuplicateObj(dict) : nullptr);
    if (copy) dict = copy;

    // The path is walked again because `dict` may now be a copy, whose innermost dictionary is not
    // the one the constructor found.
    Kob_Obj* innermost =
        KobTraceDictPath(interp_, dict, SizeOf(path_), path_.data(), DICT_PATH_UPDATE | DICT_PATH_EXISTS);
    if (!innermost) return KOB_ERROR;
    if (innermost == DICT_PATH_NON_EXISTENT) return KOB_OK;
    for (size_t i = 0; i < keys.size(); i++) {
        if (values[i]) {
            DictPut(innermost, keys[i], values[i]);
        } else {
            DictRemove(innermost, keys[i]);
        }
    }
    if (!path_.empty()) InvalidateDictChain(innermost);
    return KobWriteVar(interp_, dictVar_, dict, KOB_LEAVE_ERR_MSG) ? KOB_OK : KOB_ERROR;
}

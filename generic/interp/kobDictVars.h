// Dictionaries opened into variables and put together again: the work of `dict with` and `dict update`, compiled or
// not.
#pragma once

#include "interp/kobVar.h"

// Sets a variable for each key of the dictionary at the path, and answers a new list of those keys, or null.
Kob_Obj* KobDictWithSetVariables(Interp* interp, Kob_Obj* dict, ObjSpan path);

// Puts the variables that the list `keys` names back into the dictionary at the path.
int KobDictWithWriteBack(Interp* interp, const VarRef& dictVar, ObjSpan path, Kob_Obj* keys);

// The same for keys whose variables have other names.
int StoreDictVariables(Interp* interp, const VarRef& dictVar, ObjSpan path, ObjSpan keys, ObjSpan names);

// Putting variables back into the dictionary that a variable holds. The dictionary is read first, and the variables
// only when it and the path are still there; their traces may do anything, so the dictionary read is held meanwhile,
// and nothing changes it before all of them have been read.
class DictWriteBack {
public:
    DictWriteBack(Interp* interp, const VarRef& dictVar, ObjSpan path);

    // Whether there is a dictionary to write into. When there is not, code() says why: KOB_OK when the variable or the
    // path is gone, KOB_ERROR (with the message) when the variable holds no dictionary.
    bool isOpen() const { return dict_; }
    int code() const { return code_; }

    // Gives each key its value, or removes it for a null one, and writes the variable.
    int store(ObjSpan keys, ObjSpan values);

private:
    Interp* interp_;
    VarRef dictVar_;
    VarPin arrayPin_, pin_;
    ObjSpan path_;
    ObjRef dict_;
    int code_ = KOB_OK;
};

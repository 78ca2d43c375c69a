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

// Gives each key of the dictionary at the path its value, or removes it for a null one, and writes the variable. Does
// nothing when the variable or the path is gone. The caller has read all the values, which may run traces, and holds
// them: nothing can then reach the dictionary while it changes.
int StoreDictEntries(Interp* interp, const VarRef& dictVar, ObjSpan path, ObjSpan keys, ObjSpan values);

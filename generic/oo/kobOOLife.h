// How objects come and go: creation, construction, teardown, and becoming or ceasing to be a class.
#pragma once

#include "oo/kobOOObject.h"

// Makes ::oo::object and ::oo::class.
void MakeRootObjectAndClass(Foundation* foundation);

// An instance whose constructor has not run; null after an error. Null names are chosen automatically.
ObjectRef CreateObjectCommon(Interp* interp, Class* cls, const char* name, const char* namespaceName);

// Starts the constructors of a new object, with the words after the first `skip`. When they fail, the object goes.
int KobNRConstructObject(Interp* interp, Object* object, Kob_Size objc, Kob_Obj* const objv[], Kob_Size skip);

// Starts the destructors, unless they have run, and then deletes the object.
int KobNRDestroyObject(Interp* interp, Object* object);

// Makes a plain object a class, and a class a plain object, at the cost of all that depends on it.
void CreateClassRecord(Object* object);
void RemoveClassRecord(Object* object);

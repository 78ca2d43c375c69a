// The names that can be called on an object, or on the instances of a class, inherited ones included.
#pragma once

#include "oo/kobOOObject.h"

// Both are sorted. The flags are CALL_PUBLIC, CALL_LOCAL_SCOPE or neither; the private methods of `caller` count too.
std::vector<ObjRef> KobOOSortedObjectMethods(Object* object, std::optional<Declarer> caller, int flags);
std::vector<ObjRef> KobOOSortedClassMethods(Class* cls, int flags);

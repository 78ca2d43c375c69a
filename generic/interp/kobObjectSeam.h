// What the introspection of the layers below the object system needs to know of it. Defined in oo/.
#pragma once

#include <vector>

#include "values/kobObj.h"

struct Proc;

// The procedure of a method whose body is a script, else null.
Proc* KobOOGetProcFromMethod(Kob_Method method);

// The methods that an object or a class itself declares; null when there is none.
Kob_Method KobOOFindObjectMethod(Kob_Object object, Kob_Obj* name);
Kob_Method KobOOFindClassMethod(Kob_Class cls, Kob_Obj* name);
Kob_Method KobOOConstructorOf(Kob_Class cls);
Kob_Method KobOODestructorOf(Kob_Class cls);

// The variables that the declarer of the running method has declared: the plain ones, then the private ones.
std::vector<ObjRef> KobOODeclaredVariableNames(Kob_ObjectContext context);

// Appends to a list the keys and values with which `info frame` describes the method that runs in a frame.
void KobOODescribeMethodFrame(Kob_Interp* interp, Kob_CallFrame* frame, Kob_Obj* list);

// For the frame of a method whose locals are linked by resolvers at each call. The first links them as at the called
// object's last call of the same body, when that still holds, and answers whether it did; the second, after the
// resolvers have linked them, remembers those links for the next call, when only the object's variables took part.
// The third is for when the resolvers have been asked afresh about a body's locals, which the links of every object
// may then no longer show.
bool KobOOLinkAsBefore(Kob_Interp* interp, Kob_CallFrame* frame);
void KobOORememberLinks(Kob_Interp* interp, Kob_CallFrame* frame);
void KobOOForgetLinks();

// How the variables of an object are reached from its methods.
#pragma once

#include "oo/kobOOObject.h"

// Makes the variables that a method's declarer has declared visible in the method without further ado.
void InstallObjectVarResolver(Namespace* ns);

// A variable of the object, created if need be, as the running method would name it; empty after an error.
VarRef ResolveObjectVariable(Interp* interp, Object* object, Kob_Obj* name);

// What the root classes can do without any script, and the copying of objects.
#pragma once

#include "oo/kobOOObject.h"

// Gives ::oo::object and ::oo::class their methods, and the latter its constructor.
void InstallCoreMethods(Foundation* foundation);

Kob_ObjCmdProc CopyObjectCommand;

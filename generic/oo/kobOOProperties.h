// Properties: the options of configurable objects, each read and written through a pair of methods.
#pragma once

#include "oo/kobOOObject.h"

// One of the two lists of a declarer.
using PropertyKind = PropertyList Declarations::*;
inline constexpr PropertyKind kReadable = &Declarations::readable;
inline constexpr PropertyKind kWritable = &Declarations::writable;

// Sorted lists of names: the declarer's own (a new value), and those with the inherited ones (borrowed).
Kob_Obj* OwnProperties(Declarer declarer, PropertyKind kind);
Kob_Obj* GetAllProperties(Declarer declarer, PropertyKind kind);

// Makes the class that supplies `configure`, and the two `property` commands.
int CreateConfigureSupport(Foundation* foundation);

// The "transform" layer: one callback, which is told each operation by name, transforms all that passes.
#pragma once

#include "kob.h"

// Stacks such a layer on the channel. The callback is a command prefix.
int KobChannelTransform(Kob_Interp* interp, Kob_Channel channel, Kob_Obj* callback);

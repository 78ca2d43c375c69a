// The interp command, and the command by which a parent knows each of its children.
#pragma once

#include "base/kobCommon.h"

// Gives a new interpreter the means to have children, and its interp command.
int KobInterpInit(Kob_Interp* interp);

// The limit subcommand of both. The limit type is the word at `position`.
int KobChildLimitCmd(Kob_Interp* interp, Kob_Interp* child, ObjSpan words, Kob_Size position);

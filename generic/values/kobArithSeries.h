// Arithmetic series: lists that are measured, indexed, sliced, reversed and searched without storing their elements.
#pragma once

#include "values/kobObj.h"

extern const Kob_ObjType kobArithSeriesType;

// A series from `start` that stops at `end` or after `length` elements; any of the four may be null, but not both of
// those. One without elements is a plain empty value. Null after an error.
Kob_Obj* KobNewArithSeriesObj(Kob_Interp* interp, bool useDoubles, Kob_Obj* start, Kob_Obj* end, Kob_Obj* step,
                              Kob_Obj* length);

// The elements of a series as a plain list, which the series makes once and keeps. Null when they are too many.
Kob_Obj* ExpandedSeries(Kob_Interp* interp, Kob_Obj* series);

// The text of lists and dictionaries, however deeply they nest.
#pragma once

#include "values/kobObj.h"

// Gives a value that has no text that of a list of these elements.
void WriteListText(Kob_Obj* value, ObjSpan elements);

// Whether the text of a list of these elements would be `text`, found without writing it.
bool ListTextIs(ObjSpan elements, std::string_view text);

#pragma once

// Which value rows the user may open in the edit dialog, for a module's type.

#include "app/refresh_tick.h"

namespace qvs {

// The entry of the value table that row 1.. of a value grid edits, or -1 when the row opens
// nothing: rows past the channels the module type has (types below RF keep Temp3/4, EMC3/4 and
// Drvo9/10 out of reach) and rows the grid does not have.
int EditableEntry(TValueGrid grid, int row, int moduleType);

}  // namespace qvs

#include "app/value_edit.h"

#include "device/module_profile.h"

namespace qvs {

int EditableEntry(TValueGrid grid, int row, int moduleType) {
    const TSlotRange range = GridSlots(grid);
    if (row < 1 || row > range.Count) return -1;
    const TModuleProfile& profile = ProfileOf(moduleType);
    int highest = range.First + range.Count - 1;
    if (grid == TValueGrid::Temp || grid == TValueGrid::EMC) highest = range.First + profile.AirChannels - 1;
    if (grid == TValueGrid::Drvo) highest = range.First + profile.WoodChannels - 1;
    const int entry = range.First + row - 1;
    return entry <= highest ? entry : -1;
}

}  // namespace qvs

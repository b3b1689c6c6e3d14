#include "app/value_edit.h"

#include <gtest/gtest.h>

namespace qvs {
namespace {

TEST(EditableEntryTest, maps_rows_to_entries_up_to_the_types_highest) {
    struct Case {
        const char* name;
        TValueGrid grid;
        int row;
        int tipQVS;
        int entry;
    };
    const Case cases[] = {
        {"temp2_type1", TValueGrid::Temp, 2, 1, 1},  {"temp3_type5", TValueGrid::Temp, 3, 5, -1},
        {"temp4_rf", TValueGrid::Temp, 4, 6, 3},     {"emc1", TValueGrid::EMC, 1, 2, 5},
        {"emc4_type5", TValueGrid::EMC, 4, 5, -1},   {"emc4_rf", TValueGrid::EMC, 4, 6, 8},
        {"drvo8_type2", TValueGrid::Drvo, 8, 2, 17}, {"drvo9_type5", TValueGrid::Drvo, 9, 5, -1},
        {"drvo10_rf", TValueGrid::Drvo, 10, 6, 19},  {"dtemp4_type1", TValueGrid::DTemp, 4, 1, 24},
        {"title_row", TValueGrid::Temp, 0, 6, -1},   {"past_the_grid", TValueGrid::DTemp, 5, 6, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(EditableEntry(c.grid, c.row, c.tipQVS), c.entry) << c.name;
}

}  // namespace
}  // namespace qvs

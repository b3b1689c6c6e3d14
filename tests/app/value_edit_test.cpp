/*
 * Tests the value-editing helpers. EditableEntry maps a grid panel and row to a value entry for a
 * device type, and ParseEditedValue turns typed text into tenths or an error.
 */
#include "app/value_edit.h"

#include <gtest/gtest.h>

namespace qvs {
namespace {

TEST(EditableEntryTest, maps_rows_to_entries_up_to_the_types_highest) {
    struct Case {
        const char* name;
        TPanel grid;
        int row;
        int tipQVS;
        int entry;
    };
    // A result of -1 means no editable entry: the title row, a row past the grid, or a row above
    // the highest one that the type has (type 5 here).
    const Case cases[] = {
        {"temp2_type1", TPanel::Temp, 2, 1, 1},  {"temp3_type5", TPanel::Temp, 3, 5, -1},
        {"temp4_rf", TPanel::Temp, 4, 6, 3},     {"emc1", TPanel::EMC, 1, 2, 5},
        {"emc4_type5", TPanel::EMC, 4, 5, -1},   {"emc4_rf", TPanel::EMC, 4, 6, 8},
        {"drvo8_type2", TPanel::Wood, 8, 2, 17}, {"drvo9_type5", TPanel::Wood, 9, 5, -1},
        {"drvo10_rf", TPanel::Wood, 10, 6, 19},  {"dtemp4_type1", TPanel::WoodTemp, 4, 1, 24},
        {"title_row", TPanel::Temp, 0, 6, -1},   {"past_the_grid", TPanel::WoodTemp, 5, 6, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(EditableEntry(c.grid, c.row, c.tipQVS), c.entry) << c.name;
}

TEST(ParseEditedValueTest, reads_tenths_with_either_separator_and_refuses_the_rest) {
    struct Case {
        const char* text;
        QChar localeDecimal;
        std::optional<std::int16_t> tenths;
        TEditError error;
    };
    // The parser takes a comma or a point whatever the locale, and also the locale's own
    // separator. It allows at most one decimal digit, so "21.50" is refused, and accepts -100.0 to
    // 1200.0. It takes a leading plus or a Unicode minus, and refuses exponents, grouping spaces
    // and thousands separators. A number too large for the range is out of range, not "not a
    // number".
    const Case cases[] = {
        {"12,5", ',', 125, TEditError::None},       {"12.5", ',', 125, TEditError::None},
        {"12,5", '.', 125, TEditError::None},  {"-100", '.', -1000, TEditError::None},
        {"1200.0", '.', 12000, TEditError::None},   {"1200.1", '.', {}, TEditError::OutOfRange},
        {"-100.1", '.', {}, TEditError::OutOfRange}, {"99999999999999", '.', {}, TEditError::OutOfRange},
        {".5", '.', 5, TEditError::None},           {"5.", '.', 50, TEditError::None},
        {"21.50", '.', {}, TEditError::NotANumber},      {"21.55", '.', {}, TEditError::NotANumber},
        {"", '.', {}, TEditError::NotANumber},      {"-", '.', {}, TEditError::NotANumber},
        {".", '.', {}, TEditError::NotANumber},     {"1e3", '.', {}, TEditError::NotANumber},
        {"1 000", '.', {}, TEditError::NotANumber}, {"+7", '.', 70, TEditError::None},
        {"\u22123", '.', -30, TEditError::None},   {"1,200", '.', {}, TEditError::NotANumber},
        {"12\u066B5", QChar(0x066B), 125, TEditError::None},
    };
    for (const Case& c : cases) {
        // The literals hold UTF-8, such as the Unicode minus, so they are decoded as UTF-8.
        const TEditedValue value = ParseEditedValue(QString::fromUtf8(c.text), c.localeDecimal);
        EXPECT_EQ(value.Tenths, c.tenths) << c.text;
        EXPECT_EQ(value.Error, c.error) << c.text;
    }
}

}  // namespace
}  // namespace qvs

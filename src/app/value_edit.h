#pragma once

// Which value rows the user may open in the edit dialog, for a module's type.

#include <QString>
#include <cstdint>
#include <optional>

#include "app/refresh_tick.h"

namespace qvs {

// The entry of the value table that row 1.. of a value grid edits, or -1 when the row opens
// nothing: rows past the channels the module type has (types below RF keep Temp3/4, EMC3/4 and
// Drvo9/10 out of reach) and rows the grid does not have.
int EditableEntry(TPanel grid, int row, int moduleType);

// What the edit dialog's value field holds, read as tenths. The point, the comma and the locale's
// decimal separator all mark the decimals, so "12,5" and "12.5" are alike in any language; nothing is
// ever cut or rounded away: text that is no number with at most one decimal (no thousands groups), or
// one outside EditMinimum..EditMaximum, is refused.
inline constexpr int EditMinimum = -100;
inline constexpr int EditMaximum = 1200;
enum class TEditError { None, NotANumber, OutOfRange };
struct TEditedValue {
    std::optional<std::int16_t> Tenths;
    TEditError Error = TEditError::None;
};
TEditedValue ParseEditedValue(const QString& text, QChar localeDecimal);

}  // namespace qvs

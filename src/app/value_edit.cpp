#include "app/value_edit.h"

#include "device/module_profile.h"

namespace qvs {

int EditableEntry(TPanel grid, int row, int moduleType) {
    const TSlotRange range = GridSlots(grid);
    if (row < 1 || row > range.Count) return -1;
    const TModuleProfile& profile = ProfileOf(moduleType);
    int highest = range.First + range.Count - 1;
    if (grid == TPanel::Temp || grid == TPanel::EMC) highest = range.First + profile.AirChannels - 1;
    if (grid == TPanel::Wood) highest = range.First + profile.WoodChannels - 1;
    const int entry = range.First + row - 1;
    return entry <= highest ? entry : -1;
}

TEditedValue ParseEditedValue(const QString& text, QChar localeDecimal) {
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    // The typographic minus as well: it is what a copied value often carries.
    if (i < t.size() && (t[i] == '-' || t[i] == '+' || t[i] == QChar(0x2212))) negative = t[i++] != '+';
    long long whole = 0;
    int wholeDigits = 0;
    while (i < t.size() && t[i].isDigit() && t[i].unicode() < 128) {
        // Past the range already: keep the count going but stop growing the number.
        if (whole < 1'000'000) whole = whole * 10 + (t[i].unicode() - '0');
        ++wholeDigits;
        ++i;
    }
    int tenth = 0;
    int decimals = 0;
    if (i < t.size() && (t[i] == '.' || t[i] == ',' || t[i] == localeDecimal)) {
        ++i;
        while (i < t.size() && t[i].isDigit() && t[i].unicode() < 128) {
            tenth = t[i].unicode() - '0';
            ++decimals;
            ++i;
        }
        if (decimals == 0 && wholeDigits == 0) return {{}, TEditError::NotANumber};
    }
    // The value has tenths only: a second decimal would be rounded away without a word, and "1,200"
    // could be a thousands group as well as a decimal comma.
    if (i != t.size() || (wholeDigits == 0 && decimals == 0) || decimals > 1) return {{}, TEditError::NotANumber};
    long long tenths = whole * 10 + tenth;
    if (negative) tenths = -tenths;
    if (tenths < EditMinimum * 10LL || tenths > EditMaximum * 10LL) return {{}, TEditError::OutOfRange};
    return {static_cast<std::int16_t>(tenths), TEditError::None};
}

}  // namespace qvs

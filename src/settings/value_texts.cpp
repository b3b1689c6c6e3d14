#include "settings/value_texts.h"

#include <cstdlib>

#include "device/module_profile.h"
#include "settings/settings_records.h"

namespace qvs {

std::string DeviceTypeName(int tipQVS) { return ProfileOf(tipQVS).Name; }

std::string FormatValue(std::int32_t state, bool ready, bool error, std::int32_t value,
                        std::string_view decimalSeparator) {
    if (state == 0) {
        return "---";
    }
    if (!ready) {
        return "";
    }
    if (error) {
        return "xxx";
    }
    // Whole tenths, printed from integers: the same digits as one-decimal rounding of value / 10,
    // without depending on the C library's locale.
    const std::int64_t tenths = value;
    const std::int64_t magnitude = tenths < 0 ? -tenths : tenths;
    std::string text = state == 1 ? "p" : "";
    if (tenths < 0) {
        text += '-';
    }
    text += std::to_string(magnitude / 10);
    text += decimalSeparator;
    text += std::to_string(magnitude % 10);
    return text;
}

}  // namespace qvs

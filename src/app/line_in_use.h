#pragma once

// The line settings as the line runs them, for a front end that reports them as numbers.

#include <string>

#include "settings/settings_records.h"

namespace qvs {

struct TLineInUse {
    int Baud = 0;        // 57600 for a text that is no number
    int DataBits = 0;    // 5 to 8
    std::string Parity;  // the settings' word: "NONE", "EVEN" or "ODD"
};

TLineInUse LineInUse(const TLineSettings& line);

}  // namespace qvs

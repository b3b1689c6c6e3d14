/*
 * Runs each text through the port parsers; any parity other than even or odd reports NONE.
 */
#include "app/line_in_use.h"

#include "comm/port_operations.h"

namespace qvs {

TLineInUse LineInUse(const TLineSettings& line) {
    const TParity parity = ParseParity(line.Parity);
    return {ParseBaud(line.Baud), ParseDataBits(line.DataBits),
            parity == ptEven ? "EVEN" : parity == ptOdd ? "ODD" : "NONE"};
}

}  // namespace qvs

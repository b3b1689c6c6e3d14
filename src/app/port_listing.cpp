#include "app/comm_settings_rules.h"
#include "comm/port_list.h"

#include <memory>

namespace qvs {

// Apart from the rest of the rules: only the window lists ports, so a program without it links
// neither this nor the system's device-listing library behind it.
TPortListing TPortListing::System() {
    // The snapshot lives as long as the listing's copies do.
    auto list = std::make_shared<TPortList>();
    return {[list] { return list->Open(); },
            [list](std::uint32_t index, std::string& displayName, std::string& portName, std::uint8_t& status) {
                return list->Enum(index, displayName, portName, status);
            },
            [list] { return list->Close(); }};
}

}  // namespace qvs

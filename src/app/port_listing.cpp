#include "app/comm_settings_rules.h"
#include "comm/port_list.h"

namespace qvs {

// Apart from the rest of the rules: only the window lists ports, so a program without it links
// neither this nor the system's device-listing library behind it.
TPortListing TPortListing::System() { return {OpenPortList, EnumPort, ClosePortList}; }

}  // namespace qvs

#include "comm/line_fault.h"

namespace qvs {

// Windows names no holder of a port.
int FindPortHolder(const std::string& /*path*/, std::string& name) {
    name.clear();
    return 0;
}

}  // namespace qvs

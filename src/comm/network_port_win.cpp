#include "comm/network_port.h"

namespace qvs {

// The Windows build has no network line yet: a name of one opens nothing.
std::unique_ptr<TSerialPort> MakeNetworkPort(const TNetworkLineOptions& /*options*/) { return nullptr; }

}  // namespace qvs

#include "app/settings_lock.h"

namespace qvs {

// Not locked on Windows yet: a second start there runs beside the first, as before.
TSettingsLockError::TSettingsLockError(const std::string& configFile, int holderPid, const std::string& holderName)
    : std::runtime_error("Fajl podešavanja " + configFile + " već koristi drugi simulator."),
      HolderPid(holderPid),
      HolderName(holderName) {}

void TSettingsLock::Take(const std::string&) {}

void TSettingsLock::Release() { fd_ = -1; }

}  // namespace qvs

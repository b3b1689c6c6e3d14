#include "device/module.h"

namespace qvs {

int TModuleLookup::Find(const TModuleTable& modules, std::uint8_t addressByte,
                        std::uint8_t mask) {
    const std::uint32_t now = modules.Generation();
    if (table_ != &modules || now != generation_ || mask != mask_) Rebuild(modules, now, mask);
    return index_[addressByte];
}

void TModuleLookup::Rebuild(const TModuleTable& modules, std::uint32_t now,
                            std::uint8_t mask) {
    index_.fill(-1);
    // Highest first, so the lower of two modules with the same address byte ends up in the table.
    for (int n = MaxModules - 1; n >= 0; --n) {
        const TModule& m = modules[n];
        // Module 1 cannot be stopped: it is the one the line settings are for.
        if (n == 0 || m.Running)
            index_[static_cast<std::uint8_t>(m.Address | mask)] = static_cast<std::int8_t>(n);
    }
    table_ = &modules;
    generation_ = now;
    mask_ = mask;
}

}  // namespace qvs

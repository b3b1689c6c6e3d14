#include "device/module.h"

namespace qvs {

TModuleTable Modules;

void ModulesChanged() { Modules.Changed(); }

std::uint32_t ModulesGeneration() { return Modules.Generation(); }

int TModuleLookup::Find(std::uint8_t addressByte, std::uint8_t module1Address, std::uint8_t mask) {
    const std::uint32_t now = modules_.Generation();
    if (!built_ || now != generation_ || module1Address != module1Address_ || mask != mask_) {
        Rebuild(now, module1Address, mask);
    }
    return index_[addressByte];
}

void TModuleLookup::Rebuild(std::uint32_t now, std::uint8_t module1Address, std::uint8_t mask) {
    index_.fill(-1);
    // Highest first, so the lower of two modules with the same address byte ends up in the table.
    for (int n = MaxModules - 1; n >= 1; --n) {
        const TModule& m = modules_[n];
        if (m.Running) {
            index_[static_cast<std::uint8_t>(m.Address | mask)] = static_cast<std::int8_t>(n);
        }
    }
    index_[static_cast<std::uint8_t>(module1Address | mask)] = 0;
    built_ = true;
    generation_ = now;
    module1Address_ = module1Address;
    mask_ = mask;
}

}  // namespace qvs

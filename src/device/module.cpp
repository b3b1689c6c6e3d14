#include "device/module.h"

namespace qvs {

std::array<TModule, MaxModules> Modules;

// Module 1 under the names the rest of the system knows it by.
Relaxed<std::uint8_t>& DevType = Modules[0].DevType;
std::array<Relaxed<std::int16_t>, DevMemSize>& DevMem = Modules[0].DevMem;
std::array<TRFSensor, RFSensorCount>& RFSensors = Modules[0].RFSensors;
std::array<TSensorValue, ValueCount>& Values = Modules[0].Values;
Relaxed<bool>& TempFix = Modules[0].TempFix;
Relaxed<bool>& EMCFix = Modules[0].EMCFix;
Relaxed<bool>& DrvoFix = Modules[0].DrvoFix;
std::array<std::string, RFIdCount>& RFId = Modules[0].RFId;
std::array<std::int32_t, RFIdCount>& RFcnt = Modules[0].RFcnt;

namespace {

// Release and acquire: a lookup that sees the new generation also sees the module fields
// written before it was bumped.
std::atomic<std::uint32_t> generation{1};

}  // namespace

void ModulesChanged() { generation.fetch_add(1, std::memory_order_release); }

std::uint32_t ModulesGeneration() { return generation.load(std::memory_order_acquire); }

int TModuleLookup::Find(const std::array<TModule, MaxModules>& modules, std::uint8_t addressByte,
                        std::uint8_t mask) {
    const std::uint32_t now = ModulesGeneration();
    if (table_ != modules.data() || now != generation_ || mask != mask_) Rebuild(modules, now, mask);
    return index_[addressByte];
}

void TModuleLookup::Rebuild(const std::array<TModule, MaxModules>& modules, std::uint32_t now,
                            std::uint8_t mask) {
    index_.fill(-1);
    // Highest first, so the lower of two modules with the same address byte ends up in the table.
    for (int n = MaxModules - 1; n >= 0; --n) {
        const TModule& m = modules[n];
        // Module 1 cannot be stopped: it is the one the line settings are for.
        if (n == 0 || m.Running)
            index_[static_cast<std::uint8_t>(m.Address | mask)] = static_cast<std::int8_t>(n);
    }
    table_ = modules.data();
    generation_ = now;
    mask_ = mask;
}

}  // namespace qvs

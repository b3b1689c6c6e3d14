#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "common/relaxed.h"
#include "device/device_memory.h"
#include "device/module_profile.h"
#include "device/value_table.h"

namespace qvs {

constexpr int MaxModules = 16;

// One simulated module: its device memory, its wireless sensor slots and the value table
// it publishes from. Module 1 is the one the settings sections without a number describe;
// DevType, DevMem, RFSensors, Values, the follow flags, RFId and RFcnt are its members.
struct TModule {
    Relaxed<std::uint8_t> DevType;
    std::array<Relaxed<std::int16_t>, DevMemSize> DevMem;
    std::array<TRFSensor, RFSensorCount> RFSensors;
    std::array<TSensorValue, ValueCount> Values;
    Relaxed<bool> TempFix;
    Relaxed<bool> EMCFix;
    Relaxed<bool> DrvoFix;
    std::array<std::string, RFIdCount> RFId;  // main thread only
    std::array<std::int32_t, RFIdCount> RFcnt{};

    // The module's address number. Module 1's is the line settings' Address, which the session copies
    // here whenever it changes (ModulesChanged then).
    Relaxed<std::uint8_t> Address;
    std::uint8_t AddOn = 0;  // main thread only
    bool Present = false;    // main thread only: in the session's module list (module 1 always is)
    // Answers on the line; a module that is not running is skipped by the address lookup.
    Relaxed<bool> Running;

    const TModuleProfile& Profile() const { return ProfileOf(DevType); }
};

// Fixed storage for the whole run: the line thread may still be answering on a module that
// was just removed, so a module's memory is never freed, only stopped and reused.
extern std::array<TModule, MaxModules> Modules;

// Tells the line thread's address lookups that modules started, stopped or changed address.
void ModulesChanged();
std::uint32_t ModulesGeneration();

// Picks the running module whose address byte (address OR mask) a frame carries, with one
// table read per frame; the table is rebuilt only when the modules changed (ModulesChanged) or the
// mask did. Module 1 always answers, under its own Address field like every other module. Where two
// modules share an address byte the lower one answers. Owned by one thread.
class TModuleLookup {
public:
    // Index into modules, or -1 when no running module has that address byte.
    int Find(const std::array<TModule, MaxModules>& modules, std::uint8_t addressByte, std::uint8_t mask);

private:
    void Rebuild(const std::array<TModule, MaxModules>& modules, std::uint32_t generation, std::uint8_t mask);

    const TModule* table_ = nullptr;  // the modules the index was built from
    std::uint32_t generation_ = 0;
    std::uint8_t mask_ = 0;
    std::array<std::int8_t, 256> index_{};
};

// Sets a module up for a type: clears its memory and writes the type's initial words; the
// RF type also loads the default sensor slots.
void InitDevice(TModule& module, std::uint8_t type);

}  // namespace qvs

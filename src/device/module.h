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
// it publishes from.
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

    // The module's address number. Module 1's is stored as the line settings' Address; the session
    // keeps the two the same.
    Relaxed<std::uint8_t> Address;
    std::uint8_t AddOn = 0;  // main thread only
    bool Present = false;    // main thread only: in the session's module list (module 1 always is)
    // Answers on the line; a module that is not running is skipped by the address lookup.
    Relaxed<bool> Running;

    const TModuleProfile& Profile() const { return ProfileOf(DevType); }
};

// A run's modules, module 1 at index 0. Fixed storage for the whole run: the line thread may
// still be answering on a module that was just removed, so a module's memory is never freed,
// only stopped and reused.
class TModuleTable {
public:
    // Module 1 is always in the list and always answers.
    TModuleTable() {
        modules_[0].Present = true;
        modules_[0].Running = true;
    }

    TModule& operator[](int index) { return modules_[static_cast<std::size_t>(index)]; }
    const TModule& operator[](int index) const { return modules_[static_cast<std::size_t>(index)]; }
    auto begin() { return modules_.begin(); }
    auto end() { return modules_.end(); }
    auto begin() const { return modules_.begin(); }
    auto end() const { return modules_.end(); }

    // Tells the line thread's address lookups that modules started, stopped or changed address.
    void Changed() { generation_.fetch_add(1, std::memory_order_release); }
    // Release and acquire: a lookup that sees the new generation also sees the module fields
    // written before it was bumped.
    std::uint32_t Generation() const { return generation_.load(std::memory_order_acquire); }

private:
    std::array<TModule, MaxModules> modules_;
    std::atomic<std::uint32_t> generation_{1};
};

// Picks the running module whose address byte (address OR mask) a frame carries, with one
// table read per frame; the table is rebuilt only when the modules changed (Changed) or the
// mask did. Module 1 always answers, under its own Address field like every other module. Where two
// modules share an address byte the lower one answers. Owned by one thread.
class TModuleLookup {
public:
    // Index into modules, or -1 when no running module has that address byte.
    int Find(const TModuleTable& modules, std::uint8_t addressByte, std::uint8_t mask);

private:
    void Rebuild(const TModuleTable& modules, std::uint32_t generation, std::uint8_t mask);

    const TModuleTable* table_ = nullptr;  // the modules the index was built from
    std::uint32_t generation_ = 0;
    std::uint8_t mask_ = 0;
    std::array<std::int8_t, 256> index_{};
};

// Sets a module up for a type: clears its memory and writes the type's initial words; the
// RF type also loads the default sensor slots.
void InitDevice(TModule& module, std::uint8_t type);

}  // namespace qvs

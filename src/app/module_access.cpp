/*
 * Reaches into a module table by bus address. It finds the module, preferring a running one to a
 * stopped one with the same address, applies a kiln run's updates and reads the published sensors
 * as the master sees them. It also exports and imports the value table as CSV. Lookups that must
 * find a module throw std::invalid_argument; the others return false or an empty list.
 */
#include "app/module_access.h"

#include <stdexcept>

#include "device/device_memory.h"
#include "device/module.h"
#include "device/value_publishing.h"
#include "device/value_table.h"
#include "settings/settings_records.h"

namespace qvs {

namespace {

// The order in which readings come out, panel by panel.
constexpr std::array<TPanel, PanelCount> Panels = {TPanel::Temp, TPanel::EMC,
                                                           TPanel::Wood, TPanel::WoodTemp};

// Whether the module type sends this sensor to the master at all.
bool Published(const TModuleProfile& profile, TPanel panel, int index) {
    // For the first three panels a sensor counts if its index is within the number the profile
    // publishes; wood temperatures are published all together or not at all.
    switch (panel) {
        case TPanel::Temp:
            return index <= profile.PublishedTemps();
        case TPanel::EMC:
            return index <= profile.PublishedEMC();
        case TPanel::Wood:
            return index <= profile.PublishedWood();
        case TPanel::WoodTemp:
            break;
    }
    return profile.PublishesWoodTemps();
}

// The module with the address, a running one first; nullptr for none.
template <typename Table>
auto ModuleAt(Table& modules, int address) -> decltype(&modules[0]) {
    // Modules that are not present are skipped. The first running match returns at once; otherwise
    // the first present match is returned.
    decltype(&modules[0]) found = nullptr;
    for (auto& module : modules) {
        if (!module.Present || module.Address != address) continue;
        if (module.Running) return &module;
        if (found == nullptr) found = &module;
    }
    return found;
}

template <typename Table>
auto RequiredModule(Table& modules, int address) -> decltype(modules[0]) {
    auto* module = ModuleAt(modules, address);
    if (module == nullptr) throw std::invalid_argument("no module with address " + std::to_string(address));
    return *module;
}

}  // namespace

std::vector<int> ModuleAddresses(const TModuleTable& modules) {
    std::vector<int> addresses;
    for (const TModule& module : modules) {
        if (module.Present) addresses.push_back(module.Address);
    }
    return addresses;
}

bool HasModule(const TModuleTable& modules, int address) { return ModuleAt(modules, address) != nullptr; }

bool ApplyToModule(TModuleTable& modules, int address, const TKilnModuleUpdate& update) {
    TModule* module = ModuleAt(modules, address);
    if (module == nullptr) return false;
    for (const TKilnValueSet& set : update.Values) {
        // Only the fields the set carries are written, and the rest of the sensor keeps what it
        // had.
        TSensorValue& v = module->Values[KilnValueSlot(set.Panel, set.Index)];
        if (set.Value) v.Value = *set.Value;
        if (set.State) v.State = *set.State;
        if (set.Ready) v.Ready = *set.Ready;
        if (set.Error) v.Error = *set.Error;
    }
    for (const TKilnRFSet& set : update.RF) {
        // An RF slot outside 0 to RFSensorCount-1 is skipped, and the rest of the update still
        // applies.
        if (set.Slot < 0 || set.Slot >= RFSensorCount) continue;
        TRFSensor& sensor = module->RFSensors[set.Slot];
        if (set.Battery) sensor.Bat = *set.Battery;
        if (set.Signal) sensor.Rssi = *set.Signal;
    }
    return true;
}

std::vector<TModuleReading> ReadModuleReadings(const TModuleTable& modules, int address) {
    std::vector<TModuleReading> readings;
    const TModule* module = ModuleAt(modules, address);
    if (module == nullptr) return readings;
    const TModuleProfile& profile = module->Profile();
    for (TPanel panel : Panels) {
        for (int index = 1; index <= KilnPanelSize(panel); ++index) {
            const TSensorValue& v = module->Values[KilnValueSlot(panel, index)];
            // A sensor whose state is 0 is left out, as is one the module type does not send.
            // Values are held in tenths, so 235 reads as 23.5.
            if (v.State == 0 || !Published(profile, panel, index)) continue;
            readings.push_back({panel, index, v.Value / 10.0});
        }
    }
    return readings;
}

std::string ExportModuleValues(const TModuleTable& modules, int address) {
    return ExportModuleValues(RequiredModule(modules, address));
}

std::string ExportModuleValues(const TModule& module) {
    return WriteValueCsv(module.Values, TFollowFlags{module.TempFix, module.EMCFix, module.DrvoFix});
}

void ImportModuleValues(TModuleTable& modules, int address, const std::string& csvText,
                        const std::function<void(const TFollowFlags&)>& setFollow) {
    ImportModuleValues(RequiredModule(modules, address), csvText, setFollow);
}

void ImportModuleValues(TModule& module, const std::string& csvText,
                        const std::function<void(const TFollowFlags&)>& setFollow) {
    // The whole text is parsed before setFollow runs or any value is touched.
    const std::vector<TValueCsvRow> rows = ParseValueCsv(csvText);
    // Starts from the module's current follow flags, so rows without a follow flag change nothing.
    TFollowFlags follow{module.TempFix, module.EMCFix, module.DrvoFix};
    for (const TValueCsvRow& r : rows) {
        if (!r.Follow) continue;
        (r.Slot == VTemp1 ? follow.Temp : r.Slot == VEMC1 ? follow.EMC : follow.Wood) = *r.Follow;
    }
    // The follow boxes keep backups of the followers, which must not overwrite what the file sets.
    setFollow(follow);
    ApplyValueCsv(rows, module.Values, follow);
}

}  // namespace qvs

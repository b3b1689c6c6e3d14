#include "app/module_access.h"

#include <stdexcept>

#include "device/device_memory.h"
#include "device/module.h"
#include "device/value_publishing.h"
#include "device/value_table.h"
#include "settings/settings_records.h"

namespace qvs {

namespace {

constexpr std::array<TPanel, PanelCount> Panels = {TPanel::Temp, TPanel::EMC,
                                                           TPanel::Wood, TPanel::WoodTemp};

// Whether the module type sends this sensor to the master at all.
bool Published(const TModuleProfile& profile, TPanel panel, int index) {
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

// Module 1 takes its address from the line settings, the others their own.
int AddressOf(int number) { return number == 0 ? int{CommSetup.Address} : int{Modules[number].Address}; }
int TypeOf(const TModule& module) {
    return &module == &Modules[0] ? int{ConfigSetup.TipQVS} : int{module.DevType};
}

// The module with the address, a running one first; nullptr for none.
TModule* ModuleAt(int address) {
    TModule* found = nullptr;
    for (int n = 0; n < MaxModules; ++n) {
        TModule& module = Modules[n];
        if ((n > 0 && !module.Present) || AddressOf(n) != address) continue;
        if (module.Running) return &module;
        if (found == nullptr) found = &module;
    }
    return found;
}

TModule& RequiredModule(int address) {
    TModule* module = ModuleAt(address);
    if (module == nullptr) throw std::invalid_argument("no module with address " + std::to_string(address));
    return *module;
}

}  // namespace

std::vector<int> ModuleAddresses() {
    std::vector<int> addresses;
    for (int n = 0; n < MaxModules; ++n) {
        if (n == 0 || Modules[n].Present) addresses.push_back(AddressOf(n));
    }
    return addresses;
}

bool HasModule(int address) { return ModuleAt(address) != nullptr; }

bool ApplyToModule(int address, const TKilnModuleUpdate& update) {
    TModule* module = ModuleAt(address);
    if (module == nullptr) return false;
    for (const TKilnValueSet& set : update.Values) {
        TSensorValue& v = module->Values[KilnValueSlot(set.Panel, set.Index)];
        if (set.Value) v.Value = *set.Value;
        if (set.State) v.State = *set.State;
        if (set.Ready) v.Ready = *set.Ready;
        if (set.Error) v.Error = *set.Error;
    }
    for (const TKilnRFSet& set : update.RF) {
        if (set.Slot < 0 || set.Slot >= RFSensorCount) continue;
        TRFSensor& sensor = module->RFSensors[set.Slot];
        if (set.Battery) sensor.Bat = *set.Battery;
        if (set.Signal) sensor.Rssi = *set.Signal;
    }
    return true;
}

std::vector<TModuleReading> ReadModuleReadings(int address) {
    std::vector<TModuleReading> readings;
    const TModule* module = ModuleAt(address);
    if (module == nullptr) return readings;
    const TModuleProfile& profile = ProfileOf(TypeOf(*module));
    for (TPanel panel : Panels) {
        for (int index = 1; index <= KilnPanelSize(panel); ++index) {
            const TSensorValue& v = module->Values[KilnValueSlot(panel, index)];
            if (v.State == 0 || !Published(profile, panel, index)) continue;
            readings.push_back({panel, index, v.Value / 10.0});
        }
    }
    return readings;
}

std::string ExportModuleValues(int address) { return ExportModuleValues(RequiredModule(address)); }

std::string ExportModuleValues(const TModule& module) {
    return WriteValueCsv(module.Values, TFollowFlags{module.TempFix, module.EMCFix, module.DrvoFix});
}

void ImportModuleValues(int address, const std::string& csvText,
                        const std::function<void(const TFollowFlags&)>& setFollow) {
    TModule& module = RequiredModule(address);
    if (&module == &Modules[0]) {
        ImportModuleValues(module, csvText, setFollow);
        return;
    }
    ImportModuleValues(module, csvText, [&module](const TFollowFlags& follow) {
        module.TempFix = follow.Temp;
        module.EMCFix = follow.EMC;
        module.DrvoFix = follow.Wood;
    });
}

void ImportModuleValues(TModule& module, const std::string& csvText,
                        const std::function<void(const TFollowFlags&)>& setFollow) {
    const std::vector<TValueCsvRow> rows = ParseValueCsv(csvText);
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

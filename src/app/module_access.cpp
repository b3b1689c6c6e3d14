#include "app/module_access.h"

#include <stdexcept>

#include "device/device_memory.h"
#include "device/value_publishing.h"
#include "device/value_table.h"
#include "settings/settings_records.h"

namespace qvs {

namespace {

constexpr std::array<TKilnPanel, KilnPanelCount> Panels = {TKilnPanel::Temp, TKilnPanel::EMC,
                                                           TKilnPanel::Wood, TKilnPanel::WoodTemp};

// Whether the module type sends this sensor to the master at all.
bool Published(int moduleType, TKilnPanel panel, int index) {
    const bool rf = moduleType == ModuleTypeRF;
    const bool ext = moduleType == ModuleTypeExt;
    switch (panel) {
        case TKilnPanel::Temp:
            return index <= 2 || rf;
        case TKilnPanel::EMC:
            return index <= 2 || rf || ext;
        case TKilnPanel::Wood:
            return index <= 8 || rf;
        case TKilnPanel::WoodTemp:
            break;
    }
    return ext;
}

void RequireModule(int address) {
    if (!HasModule(address)) {
        throw std::invalid_argument("no module with address " + std::to_string(address));
    }
}

}  // namespace

std::vector<int> ModuleAddresses() { return {CommSetup.Address}; }

bool HasModule(int address) { return address == CommSetup.Address; }

bool ApplyToModule(int address, const TKilnModuleUpdate& update) {
    if (!HasModule(address)) return false;
    for (const TKilnValueSet& set : update.Values) {
        TSensorValue& v = Values[KilnValueSlot(set.Panel, set.Index)];
        if (set.Value) v.Value = *set.Value;
        if (set.State) v.State = *set.State;
        if (set.Ready) v.Ready = *set.Ready;
        if (set.Error) v.Error = *set.Error;
    }
    for (const TKilnRFSet& set : update.RF) {
        if (set.Slot < 0 || set.Slot >= RFSensorCount) continue;
        TRFSensor& sensor = RFSensors[set.Slot];
        if (set.Battery) sensor.Bat = *set.Battery;
        if (set.Signal) sensor.Rssi = *set.Signal;
    }
    return true;
}

std::vector<TModuleReading> ReadModuleReadings(int address) {
    std::vector<TModuleReading> readings;
    if (!HasModule(address)) return readings;
    const int moduleType = ConfigSetup.TipQVS;
    for (TKilnPanel panel : Panels) {
        for (int index = 1; index <= KilnPanelSize(panel); ++index) {
            const TSensorValue& v = Values[KilnValueSlot(panel, index)];
            if (v.State == 0 || !Published(moduleType, panel, index)) continue;
            readings.push_back({panel, index, v.Value / 10.0});
        }
    }
    return readings;
}

std::string ExportModuleValues(int address) {
    RequireModule(address);
    return WriteValueCsv(Values, TFollowFlags{TempFix, EMCFix, DrvoFix});
}

void ImportModuleValues(int address, const std::string& csvText,
                        const std::function<void(const TFollowFlags&)>& setFollow) {
    RequireModule(address);
    const std::vector<TValueCsvRow> rows = ParseValueCsv(csvText);
    TFollowFlags follow{TempFix, EMCFix, DrvoFix};
    for (const TValueCsvRow& r : rows) {
        if (!r.Follow) continue;
        (r.Slot == VTemp1 ? follow.Temp : r.Slot == VEMC1 ? follow.EMC : follow.Wood) = *r.Follow;
    }
    setFollow(follow);
    ApplyValueCsv(rows, Values, follow);
}

}  // namespace qvs

#include "app/refresh_tick.h"

#include <QLocale>
#include <QString>
#include <functional>

#include "device/module.h"
#include "device/value_publishing.h"
#include "device/value_table.h"
#include "settings/settings_records.h"
#include "settings/value_texts.h"

namespace qvs {

namespace {

// Followers of sensor 1 in each panel: Temp2, EMC2, Drvo2..Drvo8.
constexpr int Temp2 = VTemp1 + 1;
constexpr int EMC2 = VEMC1 + 1;
constexpr int Drvo2 = VWood1 + 1;
constexpr int DrvoFollowers = 7;

// Whether the module type has the channel behind a value entry; summaries count as present.
bool HasChannel(const TModuleProfile& profile, int slot) {
    if (slot >= VTemp1 && slot < VTempSummary) return slot < VTemp1 + profile.AirChannels;
    if (slot >= VEMC1 && slot < VEMCSummary) return slot < VEMC1 + profile.AirChannels;
    if (slot >= VWood1 && slot < VWoodSummary) return slot < VWood1 + profile.WoodChannels;
    return true;
}

void RefreshReadiness(TModule& module, int moduleType) {
    const TModuleProfile& profile = ProfileOf(moduleType);
    for (int slot = 0; slot < ValueCount; ++slot) {
        if (slot == VTempSummary || slot == VEMCSummary || slot == VWoodSummary) continue;
        SetValueReady(module.Values, slot, HasChannel(profile, slot));
    }
}

void CopyFollowers(TModule& module) {
    auto& values = module.Values;
    if (module.TempFix) values[Temp2].Value = values[VTemp1].Value.load();
    if (module.EMCFix) values[EMC2].Value = values[VEMC1].Value.load();
    if (module.DrvoFix) {
        for (int i = 0; i < DrvoFollowers; ++i) values[Drvo2 + i].Value = values[VWood1].Value.load();
    }
}

void Summarize(TValueTable& values, TValuePanel panel) {
    switch (panel) {
        case TValuePanel::Temp:
            return AverageOf(values, VTemp1, VTemp1 + 1, VTempSummary);
        case TValuePanel::EMC:
            return AverageOf(values, VEMC1, VEMC1 + 1, VEMCSummary);
        case TValuePanel::Drvo:
            return AverageOf(values, VWood1, VWood1 + 7, VWoodSummary);
    }
}

TValuePanel NextOf(TValuePanel panel) {
    switch (panel) {
        case TValuePanel::Temp:
            return TValuePanel::EMC;
        case TValuePanel::EMC:
            return TValuePanel::Drvo;
        case TValuePanel::Drvo:
            break;
    }
    return TValuePanel::Temp;
}

bool ValidModule(int module) { return module >= 1 && module <= MaxModules; }

// The values shown for a module; a number not in use falls back on module 1, as the window
// may still hold a number the user just removed.
const TValueTable& ShownValues(int module) {
    if (!ValidModule(module) || !Modules[module - 1].Present) return Values;
    return Modules[module - 1].Values;
}

std::string Text(const TValueTable& values, int slot, std::string_view decimalSeparator) {
    const TSensorValue& v = values[slot];
    return FormatValue(v.State, v.Ready, v.Error, v.Value, decimalSeparator);
}

int PanelIndex(TValuePanel panel) { return static_cast<int>(panel) - 1; }

}  // namespace

TSlotRange GridSlots(TValueGrid grid) {
    switch (grid) {
        case TValueGrid::Temp:
            return {VTemp1, 4};
        case TValueGrid::EMC:
            return {VEMC1, 4};
        case TValueGrid::Drvo:
            return {VWood1, 10};
        case TValueGrid::DTemp:
            break;
    }
    return {VWoodTemp1, 4};
}

std::vector<TValueGrid> PanelGrids(TValuePanel panel) {
    switch (panel) {
        case TValuePanel::Temp:
            return {TValueGrid::Temp};
        case TValuePanel::EMC:
            return {TValueGrid::EMC};
        case TValuePanel::Drvo:
            break;
    }
    return {TValueGrid::Drvo, TValueGrid::DTemp};
}

std::vector<std::string> GridCellTexts(TValueGrid grid, std::string_view decimalSeparator, int module) {
    const TValueTable& values = ShownValues(module);
    const TSlotRange range = GridSlots(grid);
    std::vector<std::string> texts;
    for (int i = 0; i < range.Count; ++i) texts.push_back(Text(values, range.First + i, decimalSeparator));
    return texts;
}

std::string SummaryText(TValuePanel panel, std::string_view decimalSeparator, int module) {
    const TValueTable& values = ShownValues(module);
    switch (panel) {
        case TValuePanel::Temp:
            return Text(values, VTempSummary, decimalSeparator) + "°C";
        case TValuePanel::EMC:
            return Text(values, VEMCSummary, decimalSeparator) + "%";
        case TValuePanel::Drvo:
            break;
    }
    return Text(values, VWoodSummary, decimalSeparator) + "%";
}

std::string SystemDecimalSeparator() { return QLocale::system().decimalPoint().toStdString(); }

void TRefreshTick::Start() {
    phase_ = TValuePanel::Temp;
    tickCount_ = 1;
}

bool TRefreshTick::FollowBox(TValuePanel panel, int module) const {
    return ValidModule(module) && follow_[module - 1].Boxes[PanelIndex(panel)];
}

void TRefreshTick::AdoptFollowFlags(int module) {
    if (!ValidModule(module)) return;
    const TModule& m = Modules[module - 1];
    TFollowState& state = follow_[module - 1];
    state.Boxes = {m.TempFix, m.EMCFix, m.DrvoFix};
    state.Temp2Backup = m.Values[Temp2].Value;
    state.EMC2Backup = m.Values[EMC2].Value;
    for (int i = 0; i < DrvoFollowers; ++i) state.DrvoBackup[i] = m.Values[Drvo2 + i].Value;
}

void TRefreshTick::SetFollowBox(TValuePanel panel, bool checked, int module) {
    if (!ValidModule(module)) return;
    TFollowState& state = follow_[module - 1];
    TModule& m = Modules[module - 1];
    auto& values = m.Values;
    bool& box = state.Boxes[PanelIndex(panel)];
    if (box == checked) return;
    box = checked;
    switch (panel) {
        case TValuePanel::Temp:
            if (checked) {
                state.Temp2Backup = values[Temp2].Value;
            } else {
                values[Temp2].Value = state.Temp2Backup;
            }
            m.TempFix = checked;
            break;
        case TValuePanel::EMC:
            if (checked) {
                state.EMC2Backup = values[EMC2].Value;
            } else {
                values[EMC2].Value = state.EMC2Backup;
            }
            m.EMCFix = checked;
            break;
        case TValuePanel::Drvo:
            for (int i = 0; i < DrvoFollowers; ++i) {
                if (checked) {
                    state.DrvoBackup[i] = values[Drvo2 + i].Value;
                } else {
                    values[Drvo2 + i].Value = state.DrvoBackup[i];
                }
            }
            m.DrvoFix = checked;
            break;
    }
}

namespace {

// Module 1 follows the configuration record; the others their own type.
void EachModule(const std::function<void(TModule&, int)>& step) {
    step(Modules[0], ConfigSetup.TipQVS);
    for (int n = 1; n < MaxModules; ++n) {
        if (Modules[n].Present) step(Modules[n], Modules[n].DevType);
    }
}

}  // namespace

void TRefreshTick::PublishNow(const THooks& hooks) {
    if (hooks.BeforeTick) hooks.BeforeTick();
    EachModule([](TModule& module, int type) {
        CopyFollowers(module);
        for (TValuePanel panel : {TValuePanel::Temp, TValuePanel::EMC, TValuePanel::Drvo})
            Summarize(module.Values, panel);
        PublishValues(module, type, module.Values, PackFlags(module.Values, type));
    });
}

TValuePanel TRefreshTick::Tick(const THooks& hooks) {
    if (hooks.BeforeTick) hooks.BeforeTick();
    const bool readiness = tickCount_ == 5;
    if (readiness) tickCount_ = 0;
    ++tickCount_;

    const TValuePanel rendered = phase_;
    phase_ = NextOf(rendered);
    EachModule([&](TModule& module, int type) {
        CopyFollowers(module);
        if (readiness) RefreshReadiness(module, type);
    });
    // A kiln run's event flags go back after the readiness refresh and before publishing.
    if (readiness && hooks.AfterReadiness) hooks.AfterReadiness();
    EachModule([&](TModule& module, int type) {
        Summarize(module.Values, rendered);
        PublishValues(module, type, module.Values, PackFlags(module.Values, type));
    });
    return rendered;
}

}  // namespace qvs

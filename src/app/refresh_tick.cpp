#include "app/refresh_tick.h"

#include <QLocale>
#include <QString>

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

// Entries whose readiness a module type below RF cannot keep.
bool RFOnlyChannel(int slot) {
    return slot == VTemp1 + 2 || slot == VTemp1 + 3 || slot == VEMC1 + 2 || slot == VEMC1 + 3 ||
           slot == VWood1 + 8 || slot == VWood1 + 9;
}

void RefreshReadiness(int moduleType) {
    for (int slot = 0; slot < ValueCount; ++slot) {
        if (slot == VTempSummary || slot == VEMCSummary || slot == VWoodSummary) continue;
        SetValueReady(slot, RFOnlyChannel(slot) ? moduleType >= ModuleTypeRF : true);
    }
}

void CopyFollowers() {
    if (TempFix) Values[Temp2].Value = Values[VTemp1].Value.load();
    if (EMCFix) Values[EMC2].Value = Values[VEMC1].Value.load();
    if (DrvoFix) {
        for (int i = 0; i < DrvoFollowers; ++i) Values[Drvo2 + i].Value = Values[VWood1].Value.load();
    }
}

std::string Text(int slot, std::string_view decimalSeparator) {
    const TSensorValue& v = Values[slot];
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

std::vector<std::string> GridCellTexts(TValueGrid grid, std::string_view decimalSeparator) {
    const TSlotRange range = GridSlots(grid);
    std::vector<std::string> texts;
    for (int i = 0; i < range.Count; ++i) texts.push_back(Text(range.First + i, decimalSeparator));
    return texts;
}

std::string SummaryText(TValuePanel panel, std::string_view decimalSeparator) {
    switch (panel) {
        case TValuePanel::Temp:
            return Text(VTempSummary, decimalSeparator) + "°C";
        case TValuePanel::EMC:
            return Text(VEMCSummary, decimalSeparator) + "%";
        case TValuePanel::Drvo:
            break;
    }
    return Text(VWoodSummary, decimalSeparator) + "%";
}

std::string SystemDecimalSeparator() { return QLocale::system().decimalPoint().toStdString(); }

void TRefreshTick::Start() {
    phase_ = TValuePanel::Temp;
    tickCount_ = 1;
}

bool TRefreshTick::FollowBox(TValuePanel panel) const { return boxes_[PanelIndex(panel)]; }

void TRefreshTick::SetFollowBox(TValuePanel panel, bool checked) {
    bool& box = boxes_[PanelIndex(panel)];
    if (box == checked) return;
    box = checked;
    switch (panel) {
        case TValuePanel::Temp:
            if (checked) {
                temp2Backup_ = Values[Temp2].Value;
            } else {
                Values[Temp2].Value = temp2Backup_;
            }
            TempFix = checked;
            break;
        case TValuePanel::EMC:
            if (checked) {
                emc2Backup_ = Values[EMC2].Value;
            } else {
                Values[EMC2].Value = emc2Backup_;
            }
            EMCFix = checked;
            break;
        case TValuePanel::Drvo:
            for (int i = 0; i < DrvoFollowers; ++i) {
                if (checked) {
                    drvoBackup_[i] = Values[Drvo2 + i].Value;
                } else {
                    Values[Drvo2 + i].Value = drvoBackup_[i];
                }
            }
            DrvoFix = checked;
            break;
    }
}

TValuePanel TRefreshTick::Tick(const THooks& hooks) {
    const int moduleType = ConfigSetup.TipQVS;

    if (hooks.BeforeTick) hooks.BeforeTick();
    CopyFollowers();

    if (tickCount_ == 5) {
        RefreshReadiness(moduleType);
        if (hooks.AfterReadiness) hooks.AfterReadiness();
        tickCount_ = 0;
    }
    ++tickCount_;

    const TValuePanel rendered = phase_;
    switch (rendered) {
        case TValuePanel::Temp:
            AverageOf(Values, VTemp1, VTemp1 + 1, VTempSummary);
            phase_ = TValuePanel::EMC;
            break;
        case TValuePanel::EMC:
            AverageOf(Values, VEMC1, VEMC1 + 1, VEMCSummary);
            phase_ = TValuePanel::Drvo;
            break;
        case TValuePanel::Drvo:
            AverageOf(Values, VWood1, VWood1 + 7, VWoodSummary);
            phase_ = TValuePanel::Temp;
            break;
    }

    PublishValues(moduleType, Values, PackFlags(Values, moduleType));
    return rendered;
}

}  // namespace qvs

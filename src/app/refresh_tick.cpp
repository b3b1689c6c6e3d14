/*
 * Does the once-a-second value work for every present module, over a module table shared by
 * reference. TRefreshTick keeps the panel cycle (Temp, EMC, Wood) and a counter that brings a
 * readiness refresh on every fifth tick. It also keeps per-module follow boxes with backups of the
 * following sensors. Each tick copies sensor 1 into the followers where a fix flag is set,
 * refreshes readiness when due, summarizes the panel due and publishes into device memory. The
 * free functions format a module's grid cells and summary texts for the window.
 */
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
    // A channel slot is present while it lies below the first slot plus the type's channel count;
    // two air channels make VTemp1 and VTemp1+1 present, and VTemp1+2 not.
    if (slot >= VTemp1 && slot < VTempSummary) return slot < VTemp1 + profile.AirChannels;
    if (slot >= VEMC1 && slot < VEMCSummary) return slot < VEMC1 + profile.AirChannels;
    if (slot >= VWood1 && slot < VWoodSummary) return slot < VWood1 + profile.WoodChannels;
    return true;
}

void RefreshReadiness(TModule& module, int moduleType) {
    const TModuleProfile& profile = ProfileOf(moduleType);
    for (int slot = 0; slot < ValueCount; ++slot) {
        // Summary slots are left out, so their ready flags are not set here.
        if (slot == VTempSummary || slot == VEMCSummary || slot == VWoodSummary) continue;
        SetValueReady(module.Values, slot, HasChannel(profile, slot));
    }
}

void CopyFollowers(TModule& module) {
    auto& values = module.Values;
    // Each tick a follower takes sensor 1's current value while the module's flag for that panel
    // is set.
    if (module.TempFix) values[Temp2].Value = values[VTemp1].Value.load();
    if (module.EMCFix) values[EMC2].Value = values[VEMC1].Value.load();
    if (module.DrvoFix) {
        for (int i = 0; i < DrvoFollowers; ++i) values[Drvo2 + i].Value = values[VWood1].Value.load();
    }
}

void Summarize(TValueTable& values, TPanel panel) {
    switch (panel) {
        case TPanel::Temp:
            // The wood temperature grid has no summary of its own and shares the wood summary.
            return AverageOf(values, VTemp1, VTemp1 + 1, VTempSummary);
        case TPanel::EMC:
            return AverageOf(values, VEMC1, VEMC1 + 1, VEMCSummary);
        case TPanel::Wood:
        case TPanel::WoodTemp:
            return AverageOf(values, VWood1, VWood1 + 7, VWoodSummary);
    }
}

TPanel NextOf(TPanel panel) {
    switch (panel) {
        case TPanel::Temp:
            return TPanel::EMC;
        case TPanel::EMC:
            return TPanel::Wood;
        case TPanel::Wood:
        case TPanel::WoodTemp:
            break;
    }
    // Wood and WoodTemp both lead back to Temp, so the cycle is Temp, EMC, Wood and WoodTemp is
    // never a phase of its own.
    return TPanel::Temp;
}

bool ValidModule(int module) { return module >= 1 && module <= MaxModules; }

// The values shown for a module; a number not in use falls back on module 1, as the window
// may still hold a number the user just removed.
const TValueTable& ShownValues(const TModuleTable& modules, int module) {
    if (!ValidModule(module) || !modules[module - 1].Present) return modules[0].Values;
    return modules[module - 1].Values;
}

std::string Text(const TValueTable& values, int slot, std::string_view decimalSeparator) {
    const TSensorValue& v = values[slot];
    return FormatValue(v.State, v.Ready, v.Error, v.Value, decimalSeparator);
}

// The wood temperatures follow with the wood panel's box.
int PanelIndex(TPanel panel) { return static_cast<int>(panel == TPanel::WoodTemp ? TPanel::Wood : panel); }

}  // namespace

TSlotRange GridSlots(TPanel grid) {
    switch (grid) {
        case TPanel::Temp:
            return {VTemp1, 4};
        case TPanel::EMC:
            return {VEMC1, 4};
        case TPanel::Wood:
            return {VWood1, 10};
        case TPanel::WoodTemp:
            break;
    }
    // WoodTemp gets the four wood temperature slots, while the Wood grid has ten rows.
    return {VWoodTemp1, 4};
}

std::vector<TPanel> PanelGrids(TPanel panel) {
    switch (panel) {
        case TPanel::Temp:
            return {TPanel::Temp};
        case TPanel::EMC:
            return {TPanel::EMC};
        case TPanel::Wood:
        case TPanel::WoodTemp:
            break;
    }
    // The wood panel's render fills both wood grids.
    return {TPanel::Wood, TPanel::WoodTemp};
}

std::vector<std::string> GridCellTexts(const TModuleTable& modules, TPanel grid, std::string_view decimalSeparator,
                                       int module) {
    const TValueTable& values = ShownValues(modules, module);
    const TSlotRange range = GridSlots(grid);
    std::vector<std::string> texts;
    for (int i = 0; i < range.Count; ++i) texts.push_back(Text(values, range.First + i, decimalSeparator));
    return texts;
}

std::string SummaryText(const TModuleTable& modules, TPanel panel, std::string_view decimalSeparator,
                        int module) {
    const TValueTable& values = ShownValues(modules, module);
    switch (panel) {
        case TPanel::Temp:
            return Text(values, VTempSummary, decimalSeparator) + "°C";
        case TPanel::EMC:
            return Text(values, VEMCSummary, decimalSeparator) + "%";
        case TPanel::Wood:
        case TPanel::WoodTemp:
            break;
    }
    // Wood and WoodTemp share the wood summary, in percent.
    return Text(values, VWoodSummary, decimalSeparator) + "%";
}

std::string SystemDecimalSeparator() { return QLocale::system().decimalPoint().toStdString(); }

void TRefreshTick::Start() {
    // With the count at 1, ticks one to four only count and the fifth refreshes readiness.
    phase_ = TPanel::Temp;
    tickCount_ = 1;
}

bool TRefreshTick::FollowBox(TPanel panel, int module) const {
    // A number outside 1..16 reads as cleared, and WoodTemp reads the wood box.
    return ValidModule(module) && follow_[module - 1].Boxes[PanelIndex(panel)];
}

void TRefreshTick::AdoptFollowFlags(int module) {
    if (!ValidModule(module)) return;
    const TModule& m = modules_[module - 1];
    TFollowState& state = follow_[module - 1];
    // The boxes take the module's fix flags, and the followers' current values become what
    // clearing a box puts back.
    state.Boxes = {m.TempFix, m.EMCFix, m.DrvoFix};
    state.Temp2Backup = m.Values[Temp2].Value;
    state.EMC2Backup = m.Values[EMC2].Value;
    for (int i = 0; i < DrvoFollowers; ++i) state.DrvoBackup[i] = m.Values[Drvo2 + i].Value;
}

void TRefreshTick::SetFollowBox(TPanel panel, bool checked, int module) {
    if (!ValidModule(module)) return;
    TFollowState& state = follow_[module - 1];
    TModule& m = modules_[module - 1];
    auto& values = m.Values;
    bool& box = state.Boxes[PanelIndex(panel)];
    // A repeated check returns here, so the backup is not overwritten with values already copied
    // from sensor 1.
    if (box == checked) return;
    box = checked;
    switch (panel) {
        case TPanel::Temp:
            if (checked) {
                // Checking saves the follower's own value before ticks overwrite it, and clearing
                // restores that saved value.
                state.Temp2Backup = values[Temp2].Value;
            } else {
                values[Temp2].Value = state.Temp2Backup;
            }
            m.TempFix = checked;
            break;
        case TPanel::EMC:
            if (checked) {
                state.EMC2Backup = values[EMC2].Value;
            } else {
                values[EMC2].Value = state.EMC2Backup;
            }
            m.EMCFix = checked;
            break;
        case TPanel::Wood:
        case TPanel::WoodTemp:
            // All seven wood followers (Drvo2..Drvo8) are saved or restored together.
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

void EachModule(TModuleTable& modules, const std::function<void(TModule&, int)>& step) {
    for (TModule& module : modules) {
        // Only modules marked Present are visited, each with its configured device type.
        if (module.Present) step(module, module.DevType);
    }
}

}  // namespace

void TRefreshTick::PublishNow(const THooks& hooks) {
    if (hooks.BeforeTick) hooks.BeforeTick();
    // Unlike Tick, all three panels are summarized, readiness is not refreshed, and neither the
    // phase nor the counter moves.
    EachModule(modules_, [](TModule& module, int type) {
        CopyFollowers(module);
        for (TPanel panel : {TPanel::Temp, TPanel::EMC, TPanel::Wood})
            Summarize(module.Values, panel);
        PublishValues(module, type, module.Values, PackFlags(module.Values, type));
    });
}

TPanel TRefreshTick::Tick(const THooks& hooks) {
    if (hooks.BeforeTick) hooks.BeforeTick();
    // The counter runs 1..5: at 5 readiness is refreshed and the count restarts at 1, so every
    // fifth tick after Start does it.
    const bool readiness = tickCount_ == 5;
    if (readiness) tickCount_ = 0;
    ++tickCount_;

    const TPanel rendered = phase_;
    // The panel summarized and returned is the current phase; the next tick moves on to the
    // following one.
    phase_ = NextOf(rendered);
    // Every module gets its follower copies and readiness before AfterReadiness runs. Publishing
    // happens in a second pass, so the flags the hook sets reach device memory in the same tick.
    EachModule(modules_, [&](TModule& module, int type) {
        CopyFollowers(module);
        if (readiness) RefreshReadiness(module, type);
    });
    // A kiln run's event flags go back after the readiness refresh and before publishing.
    if (readiness && hooks.AfterReadiness) hooks.AfterReadiness();
    EachModule(modules_, [&](TModule& module, int type) {
        // Only the panel due is summarized; the other summaries keep their last values until their
        // turn comes.
        Summarize(module.Values, rendered);
        PublishValues(module, type, module.Values, PackFlags(module.Values, type));
    });
    return rendered;
}

}  // namespace qvs

#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "device/module.h"
#include "device/value_panel.h"

namespace qvs {

// The refresh renders the panels Temp, EMC and Wood in turn; the wood panel's render writes the
// wood temperature grid too.

struct TSlotRange {
    int First;
    int Count;
};

// Slots of Values shown in a grid's rows 1..Count.
TSlotRange GridSlots(TPanel grid);
// The grids a panel's render writes.
std::vector<TPanel> PanelGrids(TPanel panel);

// Cell texts of a grid's rows, from a module's values (1..16; module 1 by default), with the
// given decimal separator. A number not in use reads as module 1.
std::vector<std::string> GridCellTexts(const TModuleTable& modules, TPanel grid, std::string_view decimalSeparator,
                                       int module = 1);
// The panel's summary label: the summary entry's text and its unit ("°C" alone when the
// summary is not ready, "xxx°C" when every sensor is in error).
std::string SummaryText(const TModuleTable& modules, TPanel panel, std::string_view decimalSeparator,
                        int module = 1);

// The decimal separator of the user's regional settings.
std::string SystemDecimalSeparator();

// The work of the 1000 ms refresh tick that is not drawing, over the value table, the
// follow flags and the configured module type. Main thread only.
class TRefreshTick {
public:
    explicit TRefreshTick(TModuleTable& modules) : modules_(modules) {}

    // Start of a run: the first tick renders Temp, the readiness refresh falls on every fifth.
    void Start();

    // A follow box ("Svi kao 1") of a module was set, by the user or the program; nothing happens
    // when it already shows that state. Ticking keeps the following sensors' values, clearing puts
    // them back; the module's follow flag for the panel takes the box state. Each module has its
    // own boxes; a number outside 1..16 changes nothing and reads as cleared.
    void SetFollowBox(TPanel panel, bool checked, int module = 1);
    bool FollowBox(TPanel panel, int module = 1) const;
    // A module just took its values (added or loaded): its boxes show its follow flags, and the
    // backups are what clearing a box puts back.
    void AdoptFollowFlags(int module);

    // What a kiln run adds to a tick: its values go in first, so the follow boxes still copy
    // sensor 1; the ready flags its events set go back after the readiness refresh.
    struct THooks {
        std::function<void()> BeforeTick;
        std::function<void()> AfterReadiness;
    };

    // One tick: follow copies, the readiness refresh every fifth tick, the summary of the
    // panel due, and publishing into the device memory. Returns the panel to render now.
    TPanel Tick(const THooks& hooks = {});
    // What a tick puts into the device memories, all three summaries included, without moving the
    // panels or the readiness count on: the start-up publishes the loaded values before the line opens,
    // so a master's first poll reads them.
    void PublishNow(const THooks& hooks = {});

    TPanel NextPanel() const { return phase_; }
    std::uint16_t TickCount() const { return tickCount_; }

private:
    TModuleTable& modules_;
    TPanel phase_ = TPanel::Temp;
    std::uint16_t tickCount_ = 1;
    struct TFollowState {
        std::array<bool, 3> Boxes{};
        std::int16_t Temp2Backup = 0;
        std::int16_t EMC2Backup = 0;
        std::array<std::int16_t, 7> DrvoBackup{};  // Drvo2..Drvo8
    };
    std::array<TFollowState, MaxModules> follow_{};
};

}  // namespace qvs

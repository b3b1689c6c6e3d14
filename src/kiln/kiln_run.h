#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/value_panel.h"

namespace qvs {

// A run drives sensors of the four panels, numbered from 1 within a panel.
constexpr int RFSlotCount = 14;  // air sensors 1..4 are slots 0..3, wood sensors 1..10 slots 4..13

// How many sensors a panel has.
int KilnPanelSize(TPanel panel);
// The name used in run files and value CSV files: "temp", "emc", "wood", "woodtemp".
const char* KilnPanelName(TPanel panel);
std::optional<TPanel> KilnPanelFromName(const std::string& name);
// The slot of the value table that holds sensor `index` (1-based) of a panel.
int KilnValueSlot(TPanel panel, int index);

enum class TKilnEnd { Hold, Loop };

// One set-point step: the targets (none keeps the previous one) are reached by a linear ramp,
// then held. Times are simulated seconds.
struct TKilnStep {
    std::optional<double> Temp;
    std::optional<double> EMC;
    double Ramp = 0;
    double Hold = 0;
};

// Air temperature or EMC: readings follow the set point through a first-order lag.
struct TKilnClimate {
    bool Driven = false;          // the panel's entries are set by the run
    std::optional<double> Start;  // the reading at time 0; default the first set point
    double Lag = 0;               // time constant, seconds; 0 follows the set point at once
    double Noise = 0;             // readings deviate by up to this much either way
    std::vector<int> Sensors;     // driven sensors of the panel
};

struct TKilnWoodSensor {
    int Index = 1;
    double Start = 0;   // moisture at time 0, %
    double Drying = 0;  // time constant of approaching the air's EMC, seconds
};

struct TKilnWood {
    double Noise = 0;
    std::vector<TKilnWoodSensor> Sensors;
};

struct TKilnWoodTemp {
    bool Driven = false;
    std::optional<double> Start;  // default the air temperature's start
    double Lag = 0;
    double Noise = 0;
    std::vector<int> Sensors;
};

// Something that happens at a given time: flags of a value entry, or the radio of an RF sensor.
struct TKilnEvent {
    double At = 0;
    // A value entry's flags...
    std::optional<TPanel> Panel;
    int Index = 0;
    std::optional<std::int32_t> State;
    std::optional<bool> Ready;
    std::optional<bool> Error;
    // ...or an RF slot's battery and signal.
    std::optional<int> RFSlot;
    std::optional<std::uint16_t> Battery;
    std::optional<std::int16_t> Signal;
};

struct TKilnModule {
    int Address = 1;
    double TimeScale = 1;  // simulated seconds per real second
    TKilnEnd End = TKilnEnd::Hold;
    std::uint64_t Seed = 1;
    double Duration = 0;  // where the run ends (and starts over when it loops)
    TKilnClimate Temp;
    TKilnClimate EMC;
    TKilnWood Wood;
    TKilnWoodTemp WoodTemp;
    std::vector<TKilnStep> Steps;
    std::vector<TKilnEvent> Events;  // ordered by time, file order kept for equal times
};

struct TKilnRun {
    std::string Title;
    std::vector<TKilnModule> Modules;  // distinct addresses
};

}  // namespace qvs

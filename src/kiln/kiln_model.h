#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "kiln/kiln_run.h"

namespace qvs {

// One value entry the run sets; what is absent stays as it is.
struct TKilnValueSet {
    TPanel Panel = TPanel::Temp;
    int Index = 1;                      // sensor number within the panel
    std::optional<std::int16_t> Value;  // tenths of °C or %
    std::optional<std::int32_t> State;  // 0 off, 1 passive, 2 active
    std::optional<bool> Ready;
    std::optional<bool> Error;
};

// One RF sensor slot (0..13) the run changes.
struct TKilnRFSet {
    int Slot = 0;
    std::optional<std::uint16_t> Battery;
    std::optional<std::int16_t> Signal;
};

// What one module's run asks to be set after a step of its clock.
struct TKilnModuleUpdate {
    int Address = 1;
    double Time = 0;  // simulated seconds since the run (or its latest loop) began
    std::optional<double> TempSetPoint;
    std::optional<double> EMCSetPoint;
    std::vector<TKilnValueSet> Values;
    std::vector<TKilnRFSet> RF;
};

// A set point over time: linear pieces, constant after the last.
class TSetPointProfile {
public:
    TSetPointProfile() = default;
    TSetPointProfile(double initial, const std::vector<TKilnStep>& steps,
                     std::optional<double> TKilnStep::*target);

    double At(double t) const;
    double SlopeAt(double t) const;  // of the piece that begins at or before t
    // The first time after t where the slope changes; infinity after the last.
    double NextBreak(double t) const;

private:
    struct Piece {
        double Begin, End, From, To;
    };
    const Piece* PieceAt(double t) const;

    std::vector<Piece> pieces_;
    double final_ = 0;
};

// One module's kiln: air temperature and EMC follow their set points through a first-order lag,
// wood moisture approaches the air's EMC and wood temperature the air temperature, each with its
// own lag. The lags are integrated exactly over each stretch where the set points are linear, so
// the readings do not depend on how the time is cut into steps.
class TKilnModuleModel {
public:
    explicit TKilnModuleModel(TKilnModule module);

    // Moves the run on by `seconds` of simulated time (0 gives the readings of the moment) and
    // reports the readings of every driven sensor with the flags of the events that came due.
    TKilnModuleUpdate Advance(double seconds);

    const TKilnModule& Module() const { return module_; }
    double Time() const { return time_; }
    // Readings without noise.
    double AirTemperature() const { return temp_; }
    double AirEMC() const { return emc_; }
    double WoodMoisture(int index) const { return wood_[index - 1]; }
    double WoodTemperature(int index) const { return woodTemp_[index - 1]; }
    std::optional<double> TempSetPoint() const;
    std::optional<double> EMCSetPoint() const;

private:
    void Restart();
    void Integrate(double until);
    void FireEvents(TKilnModuleUpdate& update);
    double Noise(TPanel panel, int index, double amplitude) const;
    TKilnValueSet& Entry(TKilnModuleUpdate& update, TPanel panel, int index) const;

    TKilnModule module_;
    bool hasTemp_ = false;
    bool hasEMC_ = false;
    TSetPointProfile tempProfile_;
    TSetPointProfile emcProfile_;
    double time_ = 0;
    double temp_ = 0;
    double emc_ = 0;
    std::array<double, 10> wood_{};
    std::array<double, 4> woodTemp_{};
    std::size_t nextEvent_ = 0;
};

}  // namespace qvs

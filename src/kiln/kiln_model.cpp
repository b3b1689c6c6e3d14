/*
 * Simulates one module's kiln run. Set-point profiles turn the run's steps into linear pieces, and
 * the model carries air temperature, air EMC, wood moisture and wood temperature forward through
 * first-order lags solved in closed form. Advance is the only call that moves time: it integrates
 * stretch by stretch, fires the run's events as their times pass, restarts looping runs, then
 * reports each driven sensor in tenths with per-second noise.
 */
#include "kiln/kiln_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qvs {

namespace {

constexpr double Forever = std::numeric_limits<double>::infinity();

// A lagged reading under an input u0 + r s: y(s) = a + r s + A e^(-s/tau).
struct TLagPath {
    double a = 0, r = 0, A = 0, tau = 0;
    double At(double s) const { return a + r * s + (A != 0 ? A * std::exp(-s / tau) : 0); }
};

// With tau 0 the reading is the input itself; otherwise a is the steady trail (the input less r
// times tau) and A is the gap from y0 that decays, so y0 20, u0 60, r 0, tau 600 gives a 60, A -40
// and the reading 60 - 40e^(-s/600).
TLagPath LagPath(double y0, double u0, double r, double tau) {
    if (tau <= 0) {
        return {u0, r, 0, 0};
    }
    double a = u0 - r * tau;
    return {a, r, y0 - a, tau};
}

// Where a follower with time constant `tau` of the path p stands after h, from m0.
double Follow(double m0, const TLagPath& p, double tau, double h) {
    if (tau <= 0) {
        return p.At(h);
    }
    // The answer is the follower's response to the path's linear part, which trails it by r times
    // tau, plus its response to the decaying part, with m0 setting the start of the homogeneous
    // term.
    double linear0 = p.a - p.r * tau;
    double decay = std::exp(-h / tau);
    double m = linear0 + p.r * h + (m0 - linear0) * decay;
    if (p.A != 0) {
        // Equal time constants have their own solution; the general one would divide by ~0.
        if (std::abs(p.tau - tau) > 1e-6 * tau) {
            m += p.A * p.tau / (p.tau - tau) * (std::exp(-h / p.tau) - decay);
        } else {
            m += p.A * (h / tau) * decay;
        }
    }
    return m;
}

std::uint64_t SplitMix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// Scales to tenths and clamps to the int16 range before rounding: 2.25 gives 22, 2.75 gives 28
// under the default rounding mode, and 4000 saturates at 32767.
std::int16_t Tenths(double value) {
    double tenths = std::clamp(value * 10, -32768.0, 32767.0);
    return static_cast<std::int16_t>(std::nearbyint(tenths));  // ties to even, as elsewhere
}

}  // namespace

TSetPointProfile::TSetPointProfile(double initial, const std::vector<TKilnStep>& steps,
                                   std::optional<double> TKilnStep::*target) {
    double t = 0;
    double value = initial;
    // A step without the target keeps the current value, and a ramp of 0 adds no piece, so the
    // value jumps; initial 20 with one step ramping 3600 s to 60 and holding 7200 s gives 0-3600
    // from 20 to 60, then 3600-10800 at 60, then 60.
    for (const auto& step : steps) {
        double to = (step.*target).value_or(value);
        if (step.Ramp > 0) {
            pieces_.push_back({t, t + step.Ramp, value, to});
        }
        t += step.Ramp;
        value = to;
        if (step.Hold > 0) {
            pieces_.push_back({t, t + step.Hold, value, value});
        }
        t += step.Hold;
    }
    final_ = value;  // pieces begin at 0, so the set point before the first is never asked for
}

const TSetPointProfile::Piece* TSetPointProfile::PieceAt(double t) const {
    // The last piece that begins at or before t; a jump takes effect at its own time.
    auto it = std::upper_bound(pieces_.begin(), pieces_.end(), t,
                               [](double time, const Piece& p) { return time < p.Begin; });
    // Null before the first piece and once t reaches the end of the last, where At falls back to
    // final_ and the slope is 0; at a shared boundary the later piece wins.
    if (it == pieces_.begin()) {
        return nullptr;
    }
    const Piece* p = &*(it - 1);
    return t < p->End ? p : nullptr;
}

double TSetPointProfile::At(double t) const {
    const Piece* p = PieceAt(t);
    if (!p) {
        return final_;
    }
    return p->From + (p->To - p->From) * (t - p->Begin) / (p->End - p->Begin);
}

double TSetPointProfile::SlopeAt(double t) const {
    const Piece* p = PieceAt(t);
    return p ? (p->To - p->From) / (p->End - p->Begin) : 0;
}

// With the pieces above, t 1000 gives 3600 and t 3600 gives 10800; an empty profile, as for a
// quantity the run lacks, gives infinity and so never cuts a stretch.
double TSetPointProfile::NextBreak(double t) const {
    for (const auto& p : pieces_) {
        if (p.Begin > t) {
            return p.Begin;
        }
        if (p.End > t) {
            return p.End;
        }
    }
    return Forever;
}

TKilnModuleModel::TKilnModuleModel(TKilnModule module) : module_(std::move(module)) {
    auto firstOf = [&](std::optional<double> TKilnStep::*target) -> std::optional<double> {
        for (const auto& s : module_.Steps) {
            if (s.*target) {
                return s.*target;
            }
        }
        return std::nullopt;
    };
    // Each start is the module's own Start or else the first step that sets that quantity; with
    // neither, the quantity is not modelled and its profile stays empty.
    auto tempInitial = module_.Temp.Start ? module_.Temp.Start : firstOf(&TKilnStep::Temp);
    auto emcInitial = module_.EMC.Start ? module_.EMC.Start : firstOf(&TKilnStep::EMC);
    hasTemp_ = tempInitial.has_value();
    hasEMC_ = emcInitial.has_value();
    if (hasTemp_) {
        tempProfile_ = TSetPointProfile(*tempInitial, module_.Steps, &TKilnStep::Temp);
    }
    if (hasEMC_) {
        emcProfile_ = TSetPointProfile(*emcInitial, module_.Steps, &TKilnStep::EMC);
    }
    Restart();
}

void TKilnModuleModel::Restart() {
    time_ = 0;
    nextEvent_ = 0;
    temp_ = hasTemp_ ? module_.Temp.Start.value_or(tempProfile_.At(0)) : 0;
    emc_ = hasEMC_ ? module_.EMC.Start.value_or(emcProfile_.At(0)) : 0;
    wood_.fill(0);
    for (const auto& s : module_.Wood.Sensors) {
        wood_[s.Index - 1] = s.Start;
    }
    // Sensor numbers start at 1, hence Index - 1; wood temperature without its own start begins
    // level with the air temperature just set.
    woodTemp_.fill(module_.WoodTemp.Start.value_or(temp_));
}

std::optional<double> TKilnModuleModel::TempSetPoint() const {
    return hasTemp_ ? std::optional(tempProfile_.At(time_)) : std::nullopt;
}

std::optional<double> TKilnModuleModel::EMCSetPoint() const {
    return hasEMC_ ? std::optional(emcProfile_.At(time_)) : std::nullopt;
}

void TKilnModuleModel::Integrate(double until) {
    while (time_ < until) {
        // Cutting each stretch at the next break of either profile keeps both set points linear
        // over it, so the closed-form lag holds; the lagged air path, not the set point, drives
        // wood temperature and moisture, each sensor with its own lag.
        double end = std::min({until, tempProfile_.NextBreak(time_), emcProfile_.NextBreak(time_)});
        double h = end - time_;
        if (hasTemp_) {
            TLagPath air =
                LagPath(temp_, tempProfile_.At(time_), tempProfile_.SlopeAt(time_), module_.Temp.Lag);
            for (auto& w : woodTemp_) {
                w = Follow(w, air, module_.WoodTemp.Lag, h);
            }
            temp_ = air.At(h);
        }
        if (hasEMC_) {
            TLagPath air = LagPath(emc_, emcProfile_.At(time_), emcProfile_.SlopeAt(time_), module_.EMC.Lag);
            for (const auto& s : module_.Wood.Sensors) {
                wood_[s.Index - 1] = Follow(wood_[s.Index - 1], air, s.Drying, h);
            }
            emc_ = air.At(h);
        }
        time_ = end;
    }
}

TKilnValueSet& TKilnModuleModel::Entry(TKilnModuleUpdate& update, TPanel panel, int index) const {
    // One entry per panel and index, so an event's flags and the later reading of the same sensor
    // merge.
    for (auto& v : update.Values) {
        if (v.Panel == panel && v.Index == index) {
            return v;
        }
    }
    TKilnValueSet entry;
    entry.Panel = panel;
    entry.Index = index;
    update.Values.push_back(entry);
    return update.Values.back();
}

void TKilnModuleModel::FireEvents(TKilnModuleUpdate& update) {
    // Events are taken in list order from where the last call stopped, halting at the first not
    // yet due; a later event overwrites fields an earlier one set in the same update.
    while (nextEvent_ < module_.Events.size() && module_.Events[nextEvent_].At <= time_) {
        const TKilnEvent& e = module_.Events[nextEvent_++];
        if (e.Panel) {
            TKilnValueSet& v = Entry(update, *e.Panel, e.Index);
            if (e.State) v.State = e.State;
            if (e.Ready) v.Ready = e.Ready;
            if (e.Error) v.Error = e.Error;
        } else {
            auto it = std::find_if(update.RF.begin(), update.RF.end(),
                                   [&](const TKilnRFSet& r) { return r.Slot == *e.RFSlot; });
            if (it == update.RF.end()) {
                TKilnRFSet slot;
                slot.Slot = *e.RFSlot;
                update.RF.push_back(slot);
                it = update.RF.end() - 1;
            }
            if (e.Battery) it->Battery = e.Battery;
            if (e.Signal) it->Signal = e.Signal;
        }
    }
}

double TKilnModuleModel::Noise(TPanel panel, int index, double amplitude) const {
    if (amplitude <= 0) {
        return 0;
    }
    // A pure function of the seed, the sensor and the simulated second: the same run gives the
    // same readings whatever the tick length.
    std::uint64_t h = SplitMix(module_.Seed);
    h = SplitMix(h ^ static_cast<std::uint64_t>(panel));
    h = SplitMix(h ^ static_cast<std::uint64_t>(index));
    h = SplitMix(h ^ static_cast<std::uint64_t>(std::floor(time_)));
    // The top 53 bits give a unit in [0, 1), mapped to [-amplitude, amplitude): amplitude 0.5 with
    // unit 0.75 gives 0.25.
    double unit = static_cast<double>(h >> 11) * 0x1.0p-53;  // [0, 1)
    return amplitude * (2 * unit - 1);
}

TKilnModuleUpdate TKilnModuleModel::Advance(double seconds) {
    TKilnModuleUpdate update;
    update.Address = module_.Address;
    double remaining = std::max(0.0, seconds);
    FireEvents(update);  // events due at the current time (at 0 on the first call)
    // Duration 100, time 90 and 250 s to play: 10 s reach the end, 240 remain, fmod leaves 40, and
    // after the restart the run integrates from 0 to 40; events at the end and at 0 both fire on
    // the way.
    if (module_.End == TKilnEnd::Loop && time_ + remaining >= module_.Duration) {
        remaining -= module_.Duration - time_;
        Integrate(module_.Duration);
        FireEvents(update);
        // Whole loops in between change nothing that is reported; skip them.
        remaining = std::fmod(remaining, module_.Duration);
        Restart();
        FireEvents(update);
    }
    Integrate(time_ + remaining);
    FireEvents(update);

    update.Time = time_;
    update.TempSetPoint = TempSetPoint();
    update.EMCSetPoint = EMCSetPoint();
    for (int i : module_.Temp.Sensors) {
        Entry(update, TPanel::Temp, i).Value =
            Tenths(temp_ + Noise(TPanel::Temp, i, module_.Temp.Noise));
    }
    for (int i : module_.EMC.Sensors) {
        Entry(update, TPanel::EMC, i).Value = Tenths(emc_ + Noise(TPanel::EMC, i, module_.EMC.Noise));
    }
    for (const auto& s : module_.Wood.Sensors) {
        double m = wood_[s.Index - 1] + Noise(TPanel::Wood, s.Index, module_.Wood.Noise);
        Entry(update, TPanel::Wood, s.Index).Value = Tenths(std::max(0.0, m));
    }
    for (int i : module_.WoodTemp.Sensors) {
        double w = woodTemp_[i - 1] + Noise(TPanel::WoodTemp, i, module_.WoodTemp.Noise);
        Entry(update, TPanel::WoodTemp, i).Value = Tenths(w);
    }
    return update;
}

}  // namespace qvs

/*
 * Couples a kiln player to the module table and keeps trends of what the modules then report. Load
 * keeps the current run unless the new one names a held module; Play, Pause, Stop and SetSpeed
 * pass through to the player. Each refresh tick calls ApplyDue, KeepFlags and RecordTrends in that
 * order, and these share times_, setPoints_ and readyHeld_.
 */
#include "app/kiln_driver.h"

#include <algorithm>
#include <cstdio>

#include "app/module_access.h"

namespace qvs {

std::string KilnRunStatusText(const TKilnRunStatus& status) {
    if (!status.Loaded) return {};
    // Negative time counts as zero and fractions are dropped: 93784.7 s gives 26:03:04, and the
    // hours go past 24 without wrapping.
    const long long seconds = static_cast<long long>(std::max(0.0, status.Time));
    char clock[48];
    std::snprintf(clock, sizeof clock, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    std::string text = std::string("Sušenje ") + clock;
    if (status.Speed) {
        char speed[32];
        std::snprintf(speed, sizeof speed, " ×%g", *status.Speed);
        text += speed;
    }
    if (status.Paused) text += " (pauza)";
    // EndedAt is set only while playing or paused, so a paused run that has ended gets both marks,
    // while a stopped run gets only the stop mark.
    if (!status.Playing && !status.Paused) {
        text += " (stop)";
    } else if (status.EndedAt) {
        text += " (kraj)";
    }
    return text;
}

void TKilnDriver::Load(const std::string& path) { Load(ReadKilnRunFile(path), path); }

void TKilnDriver::Load(TKilnRun run, const std::string& file) {
    bool known = false;
    std::string named;
    for (const TKilnModule& m : run.Modules) {
        known = known || HasModule(modules_, m.Address);
        named += (named.empty() ? "" : ", ") + std::to_string(m.Address);
    }
    if (!known) {
        // A run that drives nothing would look like one that does not work.
        std::string held;
        for (int address : ModuleAddresses(modules_)) held += (held.empty() ? "" : ", ") + std::to_string(address);
        throw TKilnRunError(file + ": the run names no module of the simulator (it names " + named +
                            "; the simulator holds " + held + ")");
    }
    // The player takes the run only after the check, so a Load that throws leaves the current run
    // as it was. Stop then drops the ready flags held from the previous run.
    player_.Load(std::move(run));
    file_ = file;
    Stop();
}

void TKilnDriver::Play() {
    // Only a start from stopped clears the trends and the per-module times; resuming from pause
    // continues them.
    if (player_.State() == TKilnPlayState::Stopped && player_.Loaded()) {
        trends_.Clear();
        times_.clear();
        setPoints_.clear();
    }
    player_.Play();
}

void TKilnDriver::Pause() { player_.Pause(); }

void TKilnDriver::Stop() {
    player_.Stop();
    readyHeld_.clear();
}

void TKilnDriver::SetSpeed(std::optional<double> speed) { player_.SetSpeed(speed); }

TKilnRunStatus TKilnDriver::Status() const {
    TKilnRunStatus s;
    s.Loaded = player_.Loaded();
    if (s.Loaded) {
        s.File = file_;
        s.Title = player_.Run().Title;
    }
    s.Playing = player_.State() == TKilnPlayState::Playing;
    s.Paused = player_.State() == TKilnPlayState::Paused;
    s.Time = player_.Time();
    s.Speed = player_.Speed();
    if (s.Playing || s.Paused) {
        double end = 0;
        // With no models, ended stays false. Otherwise every model must hold at its end and have
        // reached its duration, and the end reported is the longest duration.
        bool ended = !player_.Models().empty();
        for (const TKilnModuleModel& model : player_.Models()) {
            const TKilnModule& m = model.Module();
            ended = ended && m.End == TKilnEnd::Hold && model.Time() >= m.Duration;
            end = std::max(end, m.Duration);
        }
        if (ended) s.EndedAt = end;
    }
    return s;
}

void TKilnDriver::ApplyDue() {
    for (const TKilnModuleUpdate& update : player_.Tick()) {
        if (!ApplyToModule(modules_, update.Address, update)) continue;
        TModuleTime& t = times_[update.Address];
        double step = update.Time - t.Last;
        // e.g. Last 3590 and a new time of 10 on a 3600 s pass: -3580 + 3600 = 20 s elapsed.
        if (step < 0) {
            // Started over: the rest of the pass before, then the new one.
            for (const TKilnModuleModel& model : player_.Models()) {
                if (model.Module().Address == update.Address) step += model.Module().Duration;
            }
        }
        t.Elapsed += std::max(0.0, step);
        t.Last = update.Time;
        setPoints_[update.Address] = {update.TempSetPoint, update.EMCSetPoint};
        for (const TKilnValueSet& set : update.Values) {
            // Only sets that carry a ready flag are held, and a later event for the same sensor
            // replaces the earlier one.
            if (set.Ready) readyHeld_[{update.Address, set.Panel, set.Index}] = *set.Ready;
        }
    }
}

void TKilnDriver::KeepFlags() {
    // Gathers the held flags into one update per address that carries only Ready, so the values
    // and states the run set are left alone.
    std::map<int, TKilnModuleUpdate> updates;
    for (const auto& [where, ready] : readyHeld_) {
        const auto& [address, panel, index] = where;
        TKilnModuleUpdate& update = updates[address];
        TKilnValueSet set;
        set.Panel = panel;
        set.Index = index;
        set.Ready = ready;
        update.Values.push_back(set);
    }
    for (const auto& [address, update] : updates) ApplyToModule(modules_, address, update);
}

void TKilnDriver::RecordTrends() {
    // Nothing is recorded while paused or stopped. Points sit on Elapsed rather than run time, so
    // the trend of a looping run keeps going forward.
    if (player_.State() != TKilnPlayState::Playing) return;
    for (const auto& [address, time] : times_) {
        for (const TModuleReading& r : ReadModuleReadings(modules_, address)) {
            trends_.Add({address, r.Panel, r.Index}, {time.Elapsed, r.Value});
        }
        const auto& [temp, emc] = setPoints_[address];
        if (temp) trends_.Add({address, TPanel::Temp, 0}, {time.Elapsed, *temp});
        if (emc) trends_.Add({address, TPanel::EMC, 0}, {time.Elapsed, *emc});
    }
}

}  // namespace qvs

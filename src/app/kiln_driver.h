#pragma once

// Plays a kiln run into the modules on the refresh tick and keeps the trends of what the master
// reads. The window, the headless front end and the HTTP interface all go through this.

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "app/trend_store.h"
#include "kiln/kiln_player.h"
#include "kiln/run_file.h"

namespace qvs {

class TModuleTable;

struct TKilnRunStatus {
    bool Loaded = false;
    std::string File;   // the path it was loaded from
    std::string Title;  // the run's own title
    bool Playing = false;
    bool Paused = false;
    double Time = 0;              // simulated seconds into the run (of its current pass)
    std::optional<double> Speed;  // none: each module's own time scale
    // A run whose every module holds at its end, once all have got there: the run time it ended at.
    // The readings stay where the run left them (with their noise) and the trends go on recording.
    std::optional<double> EndedAt;
};

// The status strip's text: "Sušenje 26:03:04 ×60", "(pauza)" or "(stop)" after it when not
// playing, "(kraj)" once a holding run has ended; empty without a run.
std::string KilnRunStatusText(const TKilnRunStatus& status);

class TKilnDriver {
public:
    TKilnDriver(const TKilnClock& clock, TModuleTable& modules) : modules_(modules), player_(clock) {}

    // Reads and checks a run file and puts it in place, stopped. Throws TKilnRunError with the
    // file, the line and the key; a run already loaded or playing goes on untouched.
    void Load(const std::string& path);
    // The same for a run already read; it must name a module the simulator holds.
    void Load(TKilnRun run, const std::string& file);

    // Throw std::logic_error without a loaded run.
    void Play();
    void Pause();
    // Back to the beginning; the readings keep what the run set last.
    void Stop();
    // 1..3600 simulated seconds per second for every module, none for their own; throws
    // std::invalid_argument outside that.
    void SetSpeed(std::optional<double> speed);

    TKilnRunStatus Status() const;
    const TTrendStore& Trends() const { return trends_; }

    // The refresh tick, in its order: what is due goes into the modules before the tick
    // publishes...
    void ApplyDue();
    // ...the ready flags the run's events set are put back after the periodic readiness
    // refresh, which would undo them...
    void KeepFlags();
    // ...and once published, the readings join the trends.
    void RecordTrends();

private:
    struct TModuleTime {
        double Elapsed = 0;  // simulated seconds since Play from stopped, across loops
        double Last = 0;     // the run time of the latest update
    };

    TModuleTable& modules_;
    TKilnPlayer player_;
    std::string file_;
    TTrendStore trends_;
    std::map<int, TModuleTime> times_;
    std::map<int, std::pair<std::optional<double>, std::optional<double>>> setPoints_;
    // (address, panel, sensor) -> the ready flag an event set last.
    std::map<std::tuple<int, TPanel, int>, bool> readyHeld_;
};

}  // namespace qvs

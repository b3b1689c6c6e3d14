#pragma once

#include <optional>
#include <vector>

#include "kiln/kiln_model.h"
#include "kiln/kiln_run.h"

namespace qvs {

// Real time the run plays against: the app hands in the steady clock, tests a fake one.
class TKilnClock {
public:
    virtual ~TKilnClock() = default;
    virtual double Seconds() const = 0;  // from any fixed origin
};

class TSteadyKilnClock : public TKilnClock {
public:
    double Seconds() const override;
};

enum class TKilnPlayState { Stopped, Playing, Paused };

// Plays a loaded run: each module's simulated time moves by the real time elapsed while playing
// times its time scale (or the speed chosen here for all of them).
class TKilnPlayer {
public:
    explicit TKilnPlayer(const TKilnClock& clock) : clock_(clock) {}

    // Replaces the run and stops; the new run starts from its beginning on Play.
    void Load(TKilnRun run);
    bool Loaded() const { return run_.has_value(); }
    const TKilnRun& Run() const { return *run_; }

    // From stopped, starts the run at its beginning; from paused, goes on. Needs a loaded run.
    void Play();
    void Pause();
    // Back to the beginning; what the run has set stays as it is.
    void Stop();
    TKilnPlayState State() const { return state_; }

    // Simulated seconds per real second for every module (1..3600); none: each module's own.
    void SetSpeed(std::optional<double> scale);
    std::optional<double> Speed() const { return speed_; }

    // What is due since the last call, in order; a module can appear more than once.
    std::vector<TKilnModuleUpdate> Tick();

    // Simulated seconds into the run of the first module (all share it unless their scales differ).
    double Time() const;
    const std::vector<TKilnModuleModel>& Models() const { return models_; }

private:
    void CatchUp();
    double ScaleOf(const TKilnModuleModel& model) const;

    const TKilnClock& clock_;
    std::optional<TKilnRun> run_;
    std::vector<TKilnModuleModel> models_;
    TKilnPlayState state_ = TKilnPlayState::Stopped;
    std::optional<double> speed_;
    double last_ = 0;
    std::vector<TKilnModuleUpdate> pending_;
};

}  // namespace qvs

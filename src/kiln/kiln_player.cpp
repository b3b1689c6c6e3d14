/*
 * Drives the kiln models from a real clock. Play builds one model per module of the loaded run
 * when starting from stopped. Each CatchUp advances every model by the real seconds since the last
 * one times its scale and queues the updates until Tick takes them. Pause and SetSpeed catch up
 * first while playing, so elapsed time plays at the speed it passed under.
 */
#include "kiln/kiln_player.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>

namespace qvs {

double TSteadyKilnClock::Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void TKilnPlayer::Load(TKilnRun run) {
    Stop();
    run_ = std::move(run);
}

void TKilnPlayer::Play() {
    if (!run_) {
        throw std::logic_error("no kiln run loaded");
    }
    if (state_ == TKilnPlayState::Playing) {
        return;
    }
    if (state_ == TKilnPlayState::Stopped) {
        models_.clear();
        for (const auto& m : run_->Modules) {
            models_.emplace_back(m);
        }
    }
    state_ = TKilnPlayState::Playing;
    // Resetting the origin here keeps time spent stopped or paused from being played.
    last_ = clock_.Seconds();
}

void TKilnPlayer::Pause() {
    if (state_ == TKilnPlayState::Playing) {
        CatchUp();
        state_ = TKilnPlayState::Paused;
    }
}

void TKilnPlayer::Stop() {
    state_ = TKilnPlayState::Stopped;
    models_.clear();
    // Updates queued but not yet taken by Tick are discarded along with the models.
    pending_.clear();
}

void TKilnPlayer::SetSpeed(std::optional<double> scale) {
    // The negated range test also rejects NaN; 0.5 and 7200 throw, while none goes back to each
    // module's own scale.
    if (scale && !(*scale >= 1 && *scale <= 3600)) {
        throw std::invalid_argument("the speed runs from 1 to 3600 simulated seconds per second");
    }
    // Time already played counts at the old speed.
    if (state_ == TKilnPlayState::Playing) {
        CatchUp();
    }
    speed_ = scale;
}

double TKilnPlayer::ScaleOf(const TKilnModuleModel& model) const {
    return speed_.value_or(model.Module().TimeScale);
}

void TKilnPlayer::CatchUp() {
    double now = clock_.Seconds();
    double elapsed = std::max(0.0, now - last_);  // a clock that steps back plays nothing
    last_ = now;
    for (auto& model : models_) {
        pending_.push_back(model.Advance(elapsed * ScaleOf(model)));
    }
}

std::vector<TKilnModuleUpdate> TKilnPlayer::Tick() {
    if (state_ == TKilnPlayState::Playing) {
        CatchUp();
    }
    return std::exchange(pending_, {});
}

double TKilnPlayer::Time() const { return models_.empty() ? 0 : models_.front().Time(); }

}  // namespace qvs

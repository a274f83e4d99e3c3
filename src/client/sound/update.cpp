#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "audio/mixer/mixer.h"
#include "client/sound/sound.h"
#include "logging/log.h"

namespace sound {
namespace {

// Oldest first; a text that arrives meanwhile waits for the next call.
void run_pending(SoundState& state) {
  std::vector<std::string> pending = std::exchange(state.pending_commands, {});
  for (const std::string& text : pending) run_command(state, text);
}

}  // namespace

void update(SoundState& state, const std::array<float, 3>& listener_origin, float listener_yaw, float frame_seconds) {
  state.listener_origin = listener_origin;
  state.listener_yaw = listener_yaw;
  audio::AudioEngine* engine = ready_engine(state);
  if (engine == nullptr) return;
  audio::engine::set_listener(*engine, listener_origin, listener_yaw);
  // A long stall (a map load, a debugger) must not make the mixer catch up seconds of audio in one frame.
  // A frame time that is no number counts as none.
  const float step = frame_seconds > 0 ? std::min(frame_seconds, kLongestEngineStep) : 0.0f;
  audio::engine::update(*engine, std::chrono::nanoseconds(std::llround(static_cast<double>(step) * 1e9)));
  const float lowest = audio::mixer::channel_volume(*engine->stats);
  if (state.fade_phase != FadePhase::None) {
    state.fade_elapsed += step * 1000.0f;
    if (state.fade_phase == FadePhase::Fading && state.fade_elapsed >= kFadeSampleMs) {
      state.fade_phase = FadePhase::Sampled;
      state.fade_sample = lowest;
    }
  }
  run_pending(state);
}

void submit_command(SoundState& state, std::string_view text) {
  if (ready_engine(state) != nullptr) {
    run_pending(state);
    run_command(state, text);
    return;
  }
  if (state.pending_commands.size() >= kPendingCommandLimit) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "pending", kTarget, "sound command dropped while the tables load");
    return;
  }
  state.pending_commands.emplace_back(text);
}

}  // namespace sound

/*
 * Turns a SoundState into a JSON report whose shape follows the slot: the full set of counters for
 * a ready engine, a short object otherwise. The two public functions share slot_report and differ
 * only in the peak, which report_stats takes and peek_stats merely reads. Neither takes over a
 * loader's result, so a delivered bank still counts as not ready until ready_engine has run.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <ranges>
#include <utility>
#include <vector>

#include "audio/mixer/mixer.h"
#include "client/sound/sound.h"

namespace sound {
namespace {

constexpr std::size_t kTopAliases = 12;
constexpr std::string_view kExplosionMark = "explo";

// Gives null until a fade has been posted. The sample stays null until the phase is Sampled, so a
// value not yet measured can't be read as a real volume.
nlohmann::json level_fade(const SoundState& state, const audio::MixerStats& stats) {
  if (state.fade_phase == FadePhase::None) return nullptr;
  nlohmann::json fade = {{"ms", state.fade_time}, {"start", audio::mixer::sampled_channel_volume(stats)}};
  fade["after_300ms"] = state.fade_phase == FadePhase::Sampled ? nlohmann::json(state.fade_sample) : nullptr;
  return fade;
}

nlohmann::json ready_report(const SoundState& state, const audio::AudioEngine& engine, bool take_peak) {
  // The engine is const but its stats are reached through a pointer, so they stay writable;
  // take_peak depends on this.
  audio::MixerStats& stats = *engine.stats;
  // alias_plays is a sorted map: a stable sort by count keeps equal counts in name order.
  std::vector<std::pair<std::string_view, std::uint64_t>> plays(engine.alias_plays.begin(), engine.alias_plays.end());
  // The pairs hold views of the map's keys, so alias_plays must not change until the names are
  // copied into top.
  std::ranges::stable_sort(plays, std::greater<>{}, &std::pair<std::string_view, std::uint64_t>::second);

  nlohmann::json loaded_ms = nlohmann::json::object();
  for (const auto& [file, took] : engine.bank.load_times) {
    loaded_ms[file] = std::chrono::duration<double, std::milli>(took).count();
  }
  // Adds up plays, not names, over the whole map, so aliases that miss the top list count too.
  std::uint64_t explosion_cues = 0;
  for (const auto& [alias, count] : engine.alias_plays) {
    if (alias.find(kExplosionMark) != std::string::npos) explosion_cues += count;
  }
  nlohmann::json top = nlohmann::json::array();
  for (const auto& [alias, count] : plays | std::views::take(kTopAliases)) top.push_back(nlohmann::json::array({alias, count}));
  const float peak = take_peak ? audio::mixer::take_peak(stats) : stats.peak.load(std::memory_order_relaxed);

  // Each counter is loaded on its own with relaxed order, so together they are not one exact
  // moment. A peak that is not finite is written as null.
  return {
      {"ready", true},
      {"device", engine.stream != nullptr},
      {"device_note", engine.device_note ? nlohmann::json(*engine.device_note) : nullptr},
      {"lists", engine.bank.lists},
      {"aliases", engine.bank.aliases},
      {"loaded_ms", std::move(loaded_ms)},
      {"active", stats.active.load(std::memory_order_relaxed)},
      {"finished", stats.finished.load(std::memory_order_relaxed)},
      {"lost_commands", stats.lost_commands.load(std::memory_order_relaxed)},
      {"refused", stats.refused.load(std::memory_order_relaxed)},
      {"replaced", stats.replaced.load(std::memory_order_relaxed)},
      {"started", stats.started.load(std::memory_order_relaxed)},
      {"underruns", stats.underruns.load(std::memory_order_relaxed)},
      {"peak", std::isfinite(peak) ? nlohmann::json(peak) : nullptr},
      {"by_channel", engine.by_channel},
      {"out_of_range", engine.out_of_range},
      {"missing", engine.missing},
      {"failed", engine.failed},
      {"explosion_cues", explosion_cues},
      {"top_aliases", std::move(top)},
      {"dropped_before_ready", state.plays_before_ready},
      {"level_fade", level_fade(state, stats)},
  };
}

nlohmann::json slot_report(const SoundState& state, bool take_peak) {
  if (const auto* ready = std::get_if<Ready>(&state.slot)) return ready_report(state, ready->engine, take_peak);
  nlohmann::json report = {{"dropped_before_ready", state.plays_before_ready}, {"ready", false}};
  // Only an off slot has the error key, which is how a reader tells it from one still loading.
  if (const auto* off = std::get_if<Off>(&state.slot)) report["error"] = off->reason;
  return report;
}

}  // namespace

nlohmann::json report_stats(SoundState& state) { return slot_report(state, true); }

nlohmann::json peek_stats(const SoundState& state) { return slot_report(state, false); }

}  // namespace sound

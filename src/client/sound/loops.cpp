/*
 * Keeps the looping sounds of entities in step with a list from the snapshot, and plays a sniper's
 * held breath together with its volume ducking. The loop update first drops each record the list
 * no longer repeats exactly, then starts or moves what the list holds, so a changed loop is
 * stopped before its successor starts. The breath code advances the state kept in SoundState by
 * one frame per call, picks at most one sound, and then sets or clears the channel volumes from
 * the breath level.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "client/sound/sound.h"

namespace sound {
namespace {

constexpr float kBreathRate = 2.0f;  // level per second
constexpr float kBreathFloor = 0.5f;
constexpr std::string_view kBreathAliases[] = {"weap_sniper_breathin", "weap_sniper_heartbeat", "weap_sniper_breathout",
                                               "weap_sniper_breathgasp"};
enum BreathStep : std::uint8_t { kBreathIn = 0, kHeartbeat = 1, kBreathOut = 2, kGasp = 3 };

constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
std::int32_t add_saturated(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{a} + b, kMin, kMax));
}

}  // namespace

void update_entity_loops(SoundState& state, std::span<const LoopEntry> loops) {
  for (auto it = state.entity_loops.begin(); it != state.entity_loops.end();) {
    // Copied out of the map, because the erase below destroys the pair while the entity is still
    // needed for the stop.
    const auto [entity, index] = *it;
    const bool kept = std::ranges::any_of(loops, [&](const LoopEntry& e) { return e.entity == entity && e.loop_index == index; });
    if (kept) {
      ++it;
      continue;
    }
    it = state.entity_loops.erase(it);
    if (audio::AudioEngine* engine = ready_engine(state)) audio::engine::stop_entity_loops(*engine, entity);
  }
  for (const LoopEntry& entry : loops) {
    // Loop indices count from 1, with 0 for no loop: index 3 reads alias_names[2].
    if (entry.loop_index == 0 || entry.loop_index > state.alias_names.size()) continue;
    const std::string& name = state.alias_names[entry.loop_index - 1];
    if (name.empty()) continue;
    const auto [slot, added] = state.entity_loops.insert_or_assign(entry.entity, entry.loop_index);
    (void)slot;
    if (!added) {
      if (audio::AudioEngine* engine = ready_engine(state)) {
        audio::engine::move_entity_sounds(*engine, entry.entity, entry.origin);
      }
      continue;
    }
    play_alias(state, name, {.position = entry.origin, .entity = entry.entity});
  }
}

void sniper_breath(SoundState& state, std::int32_t frame_ms, bool held, std::int32_t longest_hold_ms) {
  audio::AudioEngine* engine = ready_engine(state);
  if (engine == nullptr) return;
  BreathState& b = state.breath;
  // Negating the lowest 32-bit value would overflow, so that one frame time is replaced by the
  // largest value.
  if (b.cool_down > 0) b.cool_down = add_saturated(b.cool_down, frame_ms == kMin ? static_cast<std::int32_t>(kMax) : -frame_ms);

  std::optional<BreathStep> step;
  if (held) {
    const float rest = 1.0f - b.level;
    const float rise = kBreathRate * rest * (static_cast<float>(frame_ms) * 0.001f);
    // The level closes on 1 by a share of what remains: 16 ms from level 0 adds 2 * 1 * 0.016 =
    // 0.032. A frame over 500 ms would overshoot, so it lands on 1 exactly.
    if (std::abs(rest) <= 0.001f || std::abs(rest) < std::abs(rise)) {
      b.level = 1.0f;
    } else {
      b.level += rise;
    }
    if (b.hold_time == -1) {
      if (b.cool_down <= 0) {
        // Asked only when a breath begins: the alias lookup folds the name into a new string.
        const auto length = audio::engine::alias_length_ms(*engine, kBreathAliases[kBreathIn]);
        b.breath_in_length = static_cast<std::int32_t>(std::min<std::int64_t>(length.value_or(0), kMax));
        b.cool_down = kBreathCoolDownMs;
        step = kBreathIn;
      } else {
        b.breath_in_length = 0;
      }
      b.hold_time = frame_ms;
    } else {
      // With a 100 ms breath in and 16 ms frames the hold reads 112 after seven frames, so the
      // eighth asks for the heartbeat.
      if (b.hold_time > b.breath_in_length) step = kHeartbeat;
      b.hold_time = add_saturated(b.hold_time, frame_ms);
    }
  } else {
    if (b.hold_time != -1) {
      // Summed in 64 bits so that a saturated hold time cannot wrap and miss the gasp.
      if (std::int64_t{b.hold_time} + frame_ms > longest_hold_ms) {
        step = kGasp;
      } else if (b.cool_down <= 0) {
        b.cool_down = kBreathCoolDownMs;
        step = kBreathOut;
      }
    }
    b.breath_in_length = 0;
    b.level = 0;
    b.hold_time = -1;
  }

  if (step) {
    const std::string_view alias = kBreathAliases[*step];
    const auto variants = audio::bank::find_alias(engine->bank, alias);
    // A looping sound is tied to kBreathEntity so that the release path below can stop it by
    // entity and alias.
    const bool loops = !variants.empty() && variants.front()->looping;
    audio::engine::play_alias(*engine, alias, {.entity = loops ? kBreathEntity : -1, .volume = 1.0f});
  }
  if (b.level != 0) {
    std::array<float, audio::kChannelVolumeCount> volumes{};
    const std::size_t count = std::min(engine->bank.channels.size(), volumes.size());
    std::fill_n(volumes.begin(), count, 1.0f - kBreathFloor * b.level);
    audio::engine::set_channel_volumes(*engine, kBreathVolumePriority, std::span(volumes).first(count), 0);
  } else {
    audio::engine::stop_entity_alias(*engine, kBreathEntity, kBreathAliases[kHeartbeat]);
    audio::engine::clear_channel_volumes(*engine, kBreathVolumePriority, 0);
  }
}

}  // namespace sound

/*
 * Follows an entity's fire from call to call in its FireTrack. The burst flag restarts a burst
 * once kBurstMs has passed, and a new fire event starts one and looks up its shot in the sound
 * state. That shot may be known only later, so the track waits and asks again on later calls.
 */
#include "client/netplay/fire.h"

#include <algorithm>


namespace netplay {
namespace {

constexpr std::uint32_t kBurstFlag = 0x80;
constexpr std::uint8_t kOwnFire = 26;
constexpr std::uint8_t kOwnFireLast = 27;

// The sound state's shot for that sequence, once it holds a value.
const ShotEntry* known_shot(const Netplay& netplay, std::uint16_t entity, std::uint8_t sequence) {
  if (!netplay.sound_state) return nullptr;
  const auto it = netplay.sound_state->shots.find(entity);
  if (it == netplay.sound_state->shots.end()) return nullptr;
  const ShotEntry& shot = it->second;
  return shot.sequence == sequence && shot.present && shot.value > 0 ? &shot : nullptr;
}

void begin_burst(FireTrack& track, std::int32_t time) {
  track.burst_time = time;
  track.burst_position = track.position;
  track.shot_value = 0;
}

}  // namespace

std::uint32_t track_fire(FireTrack& track, std::uint32_t flag_word, std::uint8_t sequence,
                         std::span<const std::uint8_t> codes, std::size_t count, bool tracked, std::int32_t time,
                         const Netplay& netplay, const net::EntityState& entity) {
  bool found = false;
  // Runs before the steps below, while burst_sequence still names the burst that is waiting.
  if (track.waiting) {
    if (const ShotEntry* shot = known_shot(netplay, entity.number, track.burst_sequence)) {
      track.shot_value = shot->value;
      track.waiting = false;
      found = true;
    }
  }

  bool restarted = false;
  if ((flag_word & kBurstFlag) != 0 &&
      (track.burst_time == 0 || static_cast<std::int64_t>(time) - track.burst_time >= kBurstMs)) {
    begin_burst(track, time);
    // Ends the wait, so a late value for the earlier shot cannot land in the restarted burst.
    track.waiting = false;
    restarted = true;
  }

  bool fired = false;
  if (sequence != track.event_sequence) {
    // The cast back to 8 bits keeps the difference right when the sequence wraps: from 254 to 1 is
    // 3 new events.
    const std::size_t fresh = static_cast<std::uint8_t>(sequence - track.event_sequence);
    track.event_sequence = sequence;
    const std::size_t looked = std::min({fresh, count, codes.size()});
    // The newest codes come last: with a count of 4 and 2 new events, entries 2 and 3 are
    // examined.
    const auto newest = codes.subspan(std::min(count, codes.size()) - looked, looked);
    const bool fire_code = std::ranges::any_of(newest, [](std::uint8_t c) { return c == kOwnFire || c == kOwnFireLast; });
    if (fire_code && tracked) {
      fired = true;
      begin_burst(track, time);
      track.waiting = true;
      track.burst_sequence = sequence;
      if (const ShotEntry* shot = known_shot(netplay, entity.number, sequence)) {
        track.shot_value = shot->value;
        track.waiting = false;
      }
    }
  }

  return (restarted ? kBurstRestarted : 0u) | (fired ? kFired : 0u) | (found ? kShotFound : 0u);
}

}  // namespace netplay

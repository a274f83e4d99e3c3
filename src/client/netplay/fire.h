// Remote weapon fire tracking: per remote entity, whether it started firing, whether its burst restarted,
// and whether the sound state has learnt the shot's value yet. The entity event dispatcher keeps one
// `FireTrack` per entity number, refreshes its position and asks once per entity of each snapshot:
//
//   track.position = {e.origin[0], e.origin[1]};
//   const std::uint32_t answer = netplay::track_fire(track, e.move_word, e.event_sequence, codes, 4,
//                                                    tracked, time, netplay, e);
//   if (answer & netplay::kFired) ...
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "client/netplay/netplay.h"
#include "net/entity_state.h"

namespace netplay {

struct FireTrack {
  std::array<float, 2> position{};
  std::array<float, 2> burst_position{};
  std::int32_t burst_time = 0;  // 0 before the first burst
  std::int32_t shot_value = 0;
  std::uint8_t event_sequence = 0;
  bool waiting = false;
  std::uint8_t burst_sequence = 0;
};

inline constexpr std::uint32_t kBurstRestarted = 0x1;
inline constexpr std::uint32_t kFired = 0x100;
inline constexpr std::uint32_t kShotFound = 0x10000;
// A burst flag seen again this soon after the last burst began belongs to the same burst.
inline constexpr std::int32_t kBurstMs = 3000;

// `codes` are the entity's last events, oldest first; `count` of them are looked at (4).
std::uint32_t track_fire(FireTrack& track, std::uint32_t flag_word, std::uint8_t sequence,
                         std::span<const std::uint8_t> codes, std::size_t count, bool tracked, std::int32_t time,
                         const Netplay& netplay, const net::EntityState& entity);

}  // namespace netplay

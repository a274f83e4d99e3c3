// What one frame's new player-state events ask of the client game state: stance requests (stand, crouch,
// prone) from the server's stance events, a stand request when the weapon changed since the last frame,
// and three flags the frame acts on. The caller keeps the tracker between frames; nothing else is kept.
//
//   const auto frame_events = netplay::event_requests(netplay.event_tracker, ps, events);
//   requests.insert(requests.end(), frame_events.requests.begin(), frame_events.requests.end());
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/state/player_state.h"

namespace netplay {

// The weapon seen last frame; `known` is 0 until the first frame.
struct EventTracker {
  std::uint16_t known = 0;
  std::uint16_t last_weapon = 0;
  bool operator==(const EventTracker&) const = default;
};

// One event of the player state: its code and its parameter byte.
struct PlayerEvent {
  std::uint8_t code = 0;
  std::uint8_t parameter = 0;
};

struct EventRequests {
  std::vector<std::int32_t> requests;  // stance latches: 0 stand, 256 crouch, 512 prone
  bool event14_seen = false;
  bool bit11_set = false;
  bool event11_seen = false;
  bool operator==(const EventRequests&) const = default;
};

// Reads the player state's movement flags (bit 11) and weapon; the tracker then holds this frame's weapon.
EventRequests event_requests(EventTracker& tracker, const sim::state::PlayerState& ps,
                             std::span<const PlayerEvent> events);

}  // namespace netplay

// Sections of the control channel's state document that describe the network client: `net` (the link
// and the netplay's view counters) and `scoreboard` (the last scoreboard the server sent). A section never
// fails: what is missing reads as null or as its default.
//
//   document["net"] = netplay::control::net_section(netplay.connection, game_state_of(netplay.connection), counters);
//
// Client only.
#pragma once

#include <cstdint>

#include "devctrl/protocol.h"
#include "net/connection.h"
#include "net/game_state.h"

namespace netplay::control {

inline constexpr std::uint16_t kMotdConfigString = 10;

// What the netplay counts of its own, copied into `net`.
struct NetplayCounters {
  bool spawned = false;
  std::uint32_t levels = 0;
  std::uint64_t death_view_frames = 0;
  float death_view_range_max = 0;
  std::uint64_t kill_cam_frames = 0;
  std::uint64_t dof_frames = 0;
};

// `game_state` is the one the connection plays (a live session's or a demo's), none before it has one.
devctrl::Json net_section(const net::ServerConnection& connection, const net::ui::GameState* game_state,
                          const NetplayCounters& counters);
// Null unless connected or playing a demo.
devctrl::Json scoreboard_section(const net::ServerConnection& connection, const net::ui::GameState* game_state);

}  // namespace netplay::control

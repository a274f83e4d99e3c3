// The net-match stage: a team deathmatch headless in the driver's process. A server with twelve bots on
// mp_ruins runs on the stage thread; four real UDP clients, each on a thread and socket of its own, answer
// the menus, spawn, walk, predict and watch the others, and a fifth stays without a team and flies as a free
// spectator. The stage judges interpolation and the switch of g_smoothClients, culling, prediction, damage
// and earthquake feedback and the team scores, and measures bandwidth and the server's tick cost.
//
//   auto report = harness::net_match::run(ctx);
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assets/zone/clipmap.h"
#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"
#include "net/address.h"
#include "net/connection.h"
#include "sim/cm/vec3.h"
#include "sim/pm/params.h"
#include "sim/weapon/table.h"

namespace server {
struct FrameTiming;
}

namespace harness::net_match {

inline constexpr std::size_t kClients = 4;
inline constexpr std::size_t kBots = 12;
inline constexpr std::uint32_t kWalkTicks = 300;
inline constexpr std::uint16_t kFirstClientSlot = 12;
inline constexpr std::uint64_t kSmoothSightings = 20;
inline constexpr std::chrono::seconds kSmoothSwitchAfter{7};

// What the stage shares with its client threads; read-only but for the three counters.
struct MatchRun {
  net::Address server;
  std::shared_ptr<const assets::zone::Clipmap> clip_map;
  std::shared_ptr<const sim::weapon::WeaponTable> weapons;
  std::shared_ptr<const sim::pm::MoveParams> params;
  std::atomic<bool> stop{false};
  std::atomic<std::uint32_t> spawned{0};
  std::atomic<std::uint32_t> smooth{0};
  std::atomic<std::uint32_t> ended{0};  // thread bodies that returned or failed
};

struct MatchClientReport {
  std::vector<std::string> menus;
  std::optional<std::string> refused;
  std::uint64_t clear_passes = 0;
  std::uint64_t corrections = 0;
  std::uint64_t crowded_passes = 0;
  std::uint64_t max_ahead = 0;
  std::uint64_t max_players = 0;
  std::uint64_t visible_and_compass = 0;
  std::uint64_t beyond_visibility = 0;
  std::uint64_t withheld = 0;
  std::uint64_t interp_steps = 0;
  std::uint64_t interp_snaps = 0;
  std::uint64_t snapshots = 0;
  std::uint64_t wounds = 0;
  std::uint64_t damage_events = 0;
  std::uint64_t bytes_down = 0;
  std::uint64_t bytes_up = 0;
  double secs = 0;
  std::uint64_t unusable_snapshots = 0;
  std::uint64_t max_hud_elems = 0;
  std::uint64_t max_materials = 0;
  std::uint64_t earthquakes = 0;
  std::uint64_t linear_stop_first = 0;
  std::uint64_t interpolate = 0;
  std::uint64_t other = 0;
  std::uint64_t linear_stop_again = 0;
  float moved = 0;
  float max_step = 0;
  float shake_max = 0;
  bool got_snapshot = false;
  bool got_body = false;
};

struct SpectatorReport {
  sim::Vec3 first_origin{};
  sim::Vec3 last_origin{};
  bool had_frame = false;
  bool is_spectator = false;
};

// The match client and spectator thread bodies.
MatchClientReport client_run(const net::Address& server, std::uint16_t index, MatchRun& run);
// What a client thread runs: the client with what it was given, its report the thread's result; the run
// state it shares is released when it returns.
MatchClientReport client_thread(net::Address server, std::uint16_t index, std::shared_ptr<MatchRun> run);
SpectatorReport spectator_run(const net::Address& server, MatchRun& run);
// The connection's UI events: the opened menus' names into the report, the most HUD elements and named
// materials held, and the answers to the team and class menus sent.
void drain_ui(net::ServerConnection& connection, std::uint64_t& class_counter, MatchClientReport& report);

struct FrameSample {
  double tick_ms = 0;
  double net_ms = 0;
  std::size_t connected = 0;
};
// The server's frame hook: the frame's timing with the connected-client count of the moment.
void record_frame(std::vector<FrameSample>& samples, std::size_t connected, const server::FrameTiming& timing);

// The g_smoothClients switch is due once every client saw smoothed players first, or 7 whole seconds after
// the fourth client got its body.
bool smooth_switch_due(std::uint32_t smooth, std::optional<std::chrono::nanoseconds> since_four_spawned);

// What the judging reads of the server and the threads.
struct MatchOutcome {
  std::optional<std::string> switch_failure;  // "set g_smoothClients 0: {text}"
  bool switched = false;
  std::int64_t axis_kills = 0;
  std::int64_t allies_kills = 0;
  std::int32_t axis_score = 0;
  std::int32_t allies_score = 0;
  SpectatorReport spectator;
  std::vector<MatchClientReport> clients;
  bool has_visibility = false;
  std::vector<FrameSample> samples;
  std::uint64_t snapshots_out = 0;
  std::uint64_t bytes_out = 0;
  std::uint64_t bytes_in = 0;
  std::size_t script_errors = 0;
};
StageReport judge(const MatchOutcome& outcome);

util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace harness::net_match

// Small readers and requests that the client-HUD stage's steps and checks share: one count or list read
// out of the controlled client's state document, one fixed request to the client or its listen server, or
// one fact tested on an already read report object. None keeps state.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/control/json_member.h"
#include "harness/control/session.h"
#include "harness/stages/common/json_lists.h"

namespace harness::client_hud {

using control::member_or_null;

inline constexpr std::string_view kWhiteTint = "1.000 1.000 1.000";
inline constexpr std::string_view kMissingRecordLevel = "missing record level";

using stages::count_or_zero;
using stages::whole_count;
// Any JSON number as a 64-bit float, 0 for anything else.
double number_or_zero(const control::Json* value);

// The unsigned count at the state path, 0 when it holds none; fails only when the read fails.
util::Result<std::uint64_t> state_number(control::ControlSession& session, std::string_view path);
util::Result<std::uint64_t> talker_marks(control::ControlSession& session);
// {"cmd":"server","op":"cvar","name":<name>,"value":<value>}.
util::Result<void> server_cvar(control::ControlSession& session, std::string_view name, std::string_view value);
// The listen server's sv_cheats set to the value even where the cvar is guarded ("force").
util::Result<void> set_sv_cheats(control::ControlSession& session, std::string_view value);
// The client's console runs "god".
util::Result<void> god(control::ControlSession& session);

// hud.stats' crosshair_enemy_due_frames and crosshair_enemy_due_white_frames, read at once.
struct EnemyDueCounts {
  std::uint64_t due = 0;
  std::uint64_t white = 0;
  bool operator==(const EnemyDueCounts&) const = default;
};
util::Result<EnemyDueCounts> enemy_due_counts(control::ControlSession& session);
// player.crosshair_state_frames as (state, frames) pairs; "no player.crosshair_state_frames".
util::Result<std::vector<std::pair<std::uint64_t, std::uint64_t>>> crosshair_state_frames(
    control::ControlSession& session);
// Frames the client drew per second while it ran for the duration; "no client.frames".
util::Result<double> measure_frame_rate(control::ControlSession& session, std::chrono::nanoseconds duration);

// Whether every text tint of stats[key] is white or, when `team_tints` has an entry at `index`, that entry
// (index 0 the player's side, 1 the enemy's). A key without texts passes.
bool tints_ok(const control::Json& stats, const std::vector<std::string>& team_tints, std::string_view key,
              std::size_t index);
// The text entries of stats.crosshair_team_tints, in order.
std::vector<std::string> team_tints(const control::Json& stats);

// The viewer's 1-based line among the scoreboard rows of their side, from the HUD's "live" object.
util::Result<std::uint64_t> scoreboard_rows(const control::Json& live);
inline util::Result<std::uint64_t> viewer_scoreboard_line(const control::Json& live) { return scoreboard_rows(live); }

// The numbers of the "glow" and then the "film" object, as ("glow.key" or "film.key.i", value) in key order.
std::vector<std::pair<std::string, double>> vision_settings(const control::Json& object);

// One sample of a running vision-set blend judged: its progress (0 to 1) and its kind, 2 when no blend
// runs any more, 1 where the sin-eased curve has left the straight line measurably, else 0.
struct BlendSample {
  double progress = 0;
  int kind = 0;
};
util::Result<BlendSample> vision_blend_sample(const control::Json& look);

}  // namespace harness::client_hud

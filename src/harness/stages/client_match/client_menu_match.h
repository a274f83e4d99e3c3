// The client-menu-match stage: the client started without match options plays a whole match from the stock
// menus (Start New Server with a short score limit, a team, a class), sees the end-of-match scoreboard,
// follows the server's map rotation into the next map in the same process and spawns there again; before
// it, two short runs of one profile check that a stat written in the first is read back in the second.
// The menu road, the cvar setting and the map waits are shared with the client-sd-rounds stage.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/control/session.h"
#include "harness/stage/stage.h"
#include "harness/stages/common/client_run.h"
#include "util/error.h"

namespace harness::client_menu_match {

inline constexpr std::string_view kName = "client-menu-match";

// Types "set {name} {value}" in the console and reads the cvar back: it must be that text.
util::Result<void> set_cvar(control::ControlSession& session, std::string_view name, std::string_view value);
// The body of "set match limits": a three-kill, four-minute team deathmatch.
util::Result<void> set_match_limits(control::ControlSession& session);
// From the main menu through "Start New Server" and the createserver menu to "Start".
util::Result<void> start_new_server(control::ControlSession& session);
// From the team menu through "auto_assign" and the class menu's "Assault" until the player is alive with
// no menu open.
util::Result<void> join_first_map(control::ControlSession& session);
// The intermission with the scoreboard menu open and a first row, within `window`.
util::Result<void> end_of_match_scoreboard(control::ControlSession& session, std::chrono::nanoseconds window);

// The listen server's map and how many levels it has loaded.
struct ServerMap {
  std::string map;
  std::uint64_t level_loads = 0;
};
util::Result<ServerMap> server_map(control::ControlSession& session);
// Polls the server's map every 0.25 s until its level-load count is above `baseline`, for up to `window`.
util::Result<ServerMap> wait_level_load(control::ControlSession& session, std::uint64_t baseline,
                                        std::chrono::nanoseconds window);
inline util::Result<ServerMap> map_rotation(control::ControlSession& session, std::uint64_t baseline,
                                            std::chrono::nanoseconds window) {
  return wait_level_load(session, baseline, window);
}

// The match run's control record judged: the run checks, each closing step exactly once, two map names
// and the client ending on the rotated one.
std::optional<std::string> judge_match(const nlohmann::json& run, std::string_view first_map,
                                       std::string_view rotated_map);

// The stage's closing note: a failure found by its report check comes back unchanged and nothing is
// noted; with none, "played to the score limit, saw the scoreboard, rotated from {first} into {next} and
// spawned again" is appended to `notes` and the result is still no failure.
std::optional<std::string> rotation_note(std::optional<std::string> failure, std::vector<std::string>& notes,
                                         std::string_view first_map, std::string_view next_map);

// How a client ended as failure texts show it (the common form).
using stages::exit_debug_text;

// The stage from the display probe on, with the client found; `timing` is the control channel's.
util::Result<StageReport> play(const std::filesystem::path& client, const std::filesystem::path& install,
                               const std::filesystem::path& stage_dir, const control::Timing& timing = {});

// The stage function.
util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace harness::client_menu_match

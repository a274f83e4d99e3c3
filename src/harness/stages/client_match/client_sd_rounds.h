// The client-sd-rounds stage: the client starts a three-round Search and Destroy from the stock menus and
// picks a team and a class once; every round restart must spawn the player again on the same team with no
// team menu, the objective text must swap after round one and be back for round three, and the final
// intermission must show the scoreboard with the player's team.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/control/session.h"
#include "harness/stage/stage.h"
#include "harness/stages/client_match/client_menu_match.h"
#include "util/error.h"

namespace harness::client_sd_rounds {

inline constexpr std::string_view kName = "client-sd-rounds";

// The menu road and the cvar setting are the client-menu-match stage's own.
using client_menu_match::set_cvar;
using client_menu_match::start_new_server;
// The body of "join first round": the team and class menus up to the spawn.
inline util::Result<void> join_first_round(control::ControlSession& session) {
  return client_menu_match::join_first_map(session);
}

// The client's cg_objectiveText, which must be a non-empty text.
util::Result<std::string> objective_text(control::ControlSession& session);
enum class Sense : std::uint8_t { Same, Different };
// Reads cg_objectiveText every 0.1 s for up to 5 s until it is the same as (or different from) `saved`.
util::Result<std::string> compare_cvar(control::ControlSession& session, std::string_view saved, Sense sense);
// The client's net.levels count.
util::Result<std::uint64_t> net_levels(control::ControlSession& session);
// The server's next level load past `previous`, within 150 s.
util::Result<client_menu_match::ServerMap> wait_level_load(control::ControlSession& session, std::uint64_t previous);
// The client beginning its next level past `previous` within 60 s; its new net.levels.
util::Result<std::uint64_t> wait_round(control::ControlSession& session, std::uint64_t previous, std::string_view word);
// The saved team still on the live HUD within 5 s.
util::Result<void> team_survived(control::ControlSession& session, std::uint64_t team);
// The final intermission of the level counted `levels` with the scoreboard and the team, within 150 s;
// what matched is kept in "end-scoreboard.json" in the session's folder.
util::Result<void> final_scoreboard(control::ControlSession& session, std::uint64_t team, std::uint64_t levels);

// The step bodies that only this stage runs.
// "set round limits": the six round rules, typed and read back; the first refused one ends it.
util::Result<void> set_round_limits(control::ControlSession& session);
// "team=save": the player's team, 1 or 2.
util::Result<std::uint64_t> save_team(control::ControlSession& session);
// "round=next:150": the next level load, on the first round's map; its count. `round` is "two" or "three".
util::Result<std::uint64_t> next_round(control::ControlSession& session, std::uint64_t level_loads,
                                       std::string_view first_map, std::string_view round);
// "ingame=120": the client in the next level and the player alive there; the client's new level count.
util::Result<std::uint64_t> in_game(control::ControlSession& session, std::uint64_t levels, std::string_view round);
// "nomenu=5": no menu in the way of the automatic spawn.
util::Result<void> no_menu(control::ControlSession& session, std::string_view round);

// The control-run record judged: the run checks that hold for this stage, a spawn, and each round step
// recorded as often as the three rounds run it.
std::optional<std::string> judge_run(const nlohmann::json& record);

// The stage's closing note: a failure found by its report check comes back unchanged and nothing is
// noted; with none, "three rounds on team {team}: objective role {one} -> {two} -> {three}" is appended to
// `notes` and the result is still no failure.
std::optional<std::string> rounds_note(std::optional<std::string> failure, std::vector<std::string>& notes,
                                       std::uint64_t team, std::string_view round_one, std::string_view round_two,
                                       std::string_view round_three);

// The stage from the display probe on, with the client found; `timing` is the control channel's.
util::Result<StageReport> play(const std::filesystem::path& client, const std::filesystem::path& install,
                               const std::filesystem::path& stage_dir, const control::Timing& timing = {});

// The stage function.
util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace harness::client_sd_rounds

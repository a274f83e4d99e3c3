// What every controlled client stage shares once it has a client in a match: the judgement of a finished
// run's document (GPU errors, render failures, failed steps, spawning, other players drawn, torso clips,
// HUD facts and the sprint budget), the helpers that step bodies call on a live session (the top menu's
// items, one observation of the local player, whether two observations are one life), and the steps of
// the client-session stage itself. The checks read JSON only and answer at their first failing rule.
//
//   if (auto judged = client_session::check_run_report(document); !judged) failures.push_back(judged.error().message);
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/control/session.h"
#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"
#include "util/error.h"

namespace harness::client_session {

// "{step} ({note})", both in JSON notation, for each step record whose "ok" is not the boolean true.
std::vector<std::string> failed_step_list(const nlohmann::json& steps);

// "{name} ({text})" for each member of the object in key order; the text is the member's string, else "?".
std::vector<std::string> material_failure_list(const nlohmann::json& failures);

// The entries of `a` equal to no entry of `b` (numbers of different kinds are different), in a's order.
std::vector<nlohmann::json> missing_entries(const nlohmann::json& a, const nlohmann::json& b);

// The whole judgement of a run document ({steps, gpu_health, render, net, hud}); the first failure wins.
util::Result<void> check_run_report(const nlohmann::json& document);
// The string entries of a GPU health record's "errors".
util::Result<void> check_report_errors(const nlohmann::json& gpu_health);
// The "render" member's material and image failures.
util::Result<void> check_render_report(const nlohmann::json& document);
// The "steps" member: some ran, none failed.
util::Result<void> check_steps(const nlohmann::json& document);
// The run's HUD report: live facts, health, ammunition, minimap, sprint budget and the HUD's owner-draws.
util::Result<void> check_hud_facts(const nlohmann::json& hud);
// The sprint budget of an object with "sprint" and "sprint_facts" against the stock sprint time and perk.
util::Result<void> check_sprint_budget(const nlohmann::json& hud);
// Other players that handled weapons must have played a torso animation.
util::Result<void> check_torso_clips(const nlohmann::json& net);

// Whether a visible item of `menu` (the owning menu's name byte for byte) has the name, or a non-empty text,
// equal to `text` without regard to ASCII case.
bool menu_item_visible(const nlohmann::json& menu_state, std::string_view menu, std::string_view text);

// The menu on top of the client's menu stack must show every `wanted` item and none of the `refused`.
util::Result<void> open_menus(control::ControlSession& session, std::span<const std::string> wanted,
                              std::span<const std::string> refused);
// The "player" section, after "{label}: player {section}, deaths {hud.deaths}" went to the log.
util::Result<nlohmann::json> observe_player(control::ControlSession& session, std::vector<std::string>& log,
                                            std::string_view label);
// The player is alive, not watching the kill-cam, and has not spawned since `earlier` was read.
util::Result<void> same_life(control::ControlSession& session, const nlohmann::json& earlier);
// The player alive and out of the kill-cam within 60 s (a kill-cam and respawn take about 7 s of play), then
// the "player" section read: a life for `same_life`. Else "the player did not come back to life: ...".
util::Result<nlohmann::json> wait_alive(control::ControlSession& session);
// `wait_alive` for a life after `ended`: the player alive and out of the kill-cam in a life of his own, the
// "player" section his own client's (a section that still shows the killer, alive, is no life of his, however
// the kill-cam's flags read) and his spawns past those of `ended`. Else "the player did not come back to
// life: ...".
util::Result<nlohmann::json> wait_next_life(control::ControlSession& session, const nlohmann::json& ended);
// A step's actions for a living player: a kill by the match's bots part way through says nothing of what they
// check, so they wait for the player to live and are made again, three times at most, when his life ended
// before they passed.
util::Result<void> in_one_life(control::ControlSession& session, const std::function<util::Result<void>()>& actions);
// {"cmd":"server","op":"exec","line":<line>}: one console line on the client's listen server; the request's
// failure text unchanged.
util::Result<void> server_exec(control::ControlSession& session, std::string_view line);
// `body` with the match's bots standing still ("set bot_idle 1" on the listen server) and the player alive
// out of the kill-cam (`wait_alive`), then "set bot_idle 0" whatever it did: a bot that shoots the player dead
// mid-check ends a check that needs him alive.
util::Result<void> with_bots_idle(control::ControlSession& session, const std::function<util::Result<void>()>& body);
// `stages::finish_control_run` into `file_name` while the player lives: the record ends with the HUD's health
// and ammunition, which say nothing of a run while a bot's last kill is shown. Written again when the player's
// life ended as it was read, three times at most; a player who does not come back is recorded dead. On the
// client's own listen server the bots stand still ("set bot_idle 1", then "set bot_idle 0") while it is read.
// A living player's record waits up to 30 s for the held weapon's clip to leave 0 (a reload under way).
util::Result<nlohmann::json> record_in_one_life(control::ControlSession& session, std::string_view file_name);
// Whether a member of a new reply differs from the earlier reply; "ok" and "id" never count.
bool entry_changed(std::string_view key, const nlohmann::json& value, const nlohmann::json& earlier);

// When a weapon wait gives up: once the clock has reached the deadline, or only once it has passed it.
enum class WeaponDeadline { reached, passed };
// Reads "player.weapon" every 0.1 s of client running until it is a text beginning with `prefix` (bytes
// compared exactly); a failed read or frame wait is handed back. Past the deadline `missed` names the failure
// from the last value read, so each weapon wait keeps its own wording.
util::Result<void> poll_weapon(control::ControlSession& session, std::string_view prefix, std::chrono::nanoseconds limit,
                               WeaponDeadline deadline, const std::function<std::string(const nlohmann::json&)>& missed);

// The launch-line run: joined, "+set cg_fov 75" over the profile's 65, and the "+exec" file ran.
util::Result<void> check_command_line(control::ControlSession& session);

// The spawn expectation ({"net.spawned": true, "player.alive": true}) within 120 s.
util::Result<void> wait_spawn(control::ControlSession& session);

// The client-session stage's steps. "spawn" runs under the name it is given ("spawn", "objective spawn").
util::Result<void> spawn_step(control::ControlSession& session, std::string_view name);
// One capture each: "direct capture", "menu capture" and "objective capture".
util::Result<void> capture_step(control::ControlSession& session, std::string_view name, std::string_view capture);
util::Result<void> direct_in_game_menu(control::ControlSession& session);
util::Result<void> stock_menu_spawn(control::ControlSession& session);
util::Result<void> menu_hud_after_the_prematch(control::ControlSession& session);

// The stage's three runs, each stopping at its first failed step.
util::Result<void> direct_steps(control::ControlSession& session);
util::Result<void> menu_steps(control::ControlSession& session);
util::Result<void> objective_steps(control::ControlSession& session);

inline constexpr std::string_view kStageName = "client-session";
inline constexpr std::string_view kClosingNote =
    "direct --listen and the stock-menu path each spawned the local player; the minimap marked domination's flags";
inline constexpr std::string_view kLaunchLineName = "CmdLineTest";

// One controlled run of the stage: its name (its folder, and the prefix of its metrics and failures), the
// client arguments of its own and its steps.
struct SessionRun {
  std::string_view name;
  std::vector<std::string> args;
  util::Result<void> (*steps)(control::ControlSession&);
};
// direct, menus, objectives, in the order the stage plays them.
std::span<const SessionRun> session_runs();

}  // namespace harness::client_session

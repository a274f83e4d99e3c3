/*
 * Drives a client through a whole match by way of its menus and turns the outcome into a
 * StageReport. After a display probe, play starts two profile clients on one shared folder, the
 * writing one first, then a longer session that play_through takes from the main menu to a spawn
 * on the rotated map. The walk stops at its first failure, but play still asks for the run record
 * and quits the client before it reports. judge_match then works from that record and finds steps
 * by name, so the names given to check_step are part of the contract.
 */
#include "harness/stages/client_match/client_menu_match.h"

#include <fmt/format.h>

#include "harness/control/input.h"
#include "harness/control/json_member.h"
#include "harness/control/waits.h"
#include "harness/stages/client_match/client_menu_match_steps.h"
#include "harness/stages/common/client_run.h"
#include "harness/stages/common/client_session.h"
#include "harness/stages/common/programs.h"
#include "harness/stages/common/support.h"

namespace harness::client_menu_match {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;
using control::member_or_null;

constexpr auto kQuitLimit = 30s;
constexpr auto kLevelLoadPoll = 250ms;

// Tests the prefix only. An empty name, which is what the map variables hold until play_through
// sets them, is refused.
bool is_map_name(std::string_view name) { return name.size() >= 3 && name.starts_with("mp_"); }

// One profile run: the steps of its name, its control record, and a clean exit.
std::optional<std::string> profile_run(const std::filesystem::path& client, const std::filesystem::path& install,
                                       const std::filesystem::path& folder, std::string_view name,
                                       const control::Timing& timing) {
  auto session = control::launch_client(client, install, folder, {"--duration", "90"}, timing);
  if (!session) return session.error().message;
  // A default Result<void> is a success, so the profile-read run skips the fixture and goes
  // straight to the readback.
  util::Result<void> steps;
  if (name == "profile-write") {
    steps = control::check_step(*session, "profile dev fixture", [&] { return profile_dev_fixture(*session); });
  }
  if (steps) steps = control::check_step(*session, "profile stat readback", [&] { return profile_stat_readback(*session); });
  std::optional<std::string> error;
  if (!steps) error = steps.error().message;
  if (!error) {
    if (auto written = control::write_run(*session, fmt::format("{}.json", name), {"console", "cvars", "menu"}); !written) {
      error = written.error().message;
    }
  }
  // Runs after a failed step too, so the client is told to quit either way. The session is moved
  // away here, which is why the record is written first. The exit is judged only when nothing
  // failed earlier, so the first cause stays the reported one.
  const control::ExitOutcome outcome = control::quit(std::move(*session), kQuitLimit);
  if (!error && !(outcome.exited && outcome.code == 0)) {
    error = fmt::format("the profile client did not exit successfully: {}", exit_debug_text(outcome));
  }
  return error;
}

// The match from the menus to the rotated map's spawn; the first failure ends it.
util::Result<void> play_through(control::ControlSession& session, std::string& first_map, std::string& rotated_map) {
  // The limits go in before a server is started, so that they are in place for the first match.
  if (auto done = control::check_step(session, "set match limits", [&] { return set_match_limits(session); }); !done) {
    return done;
  }
  if (auto done = control::check_step(session, "Start New Server", [&] { return start_new_server(session); }); !done) {
    return done;
  }
  if (auto done = control::check_step(session, "join first map", [&] { return join_first_map(session); }); !done) {
    return done;
  }
  // Read before the match ends: its load count is the baseline handed to the rotation step, and a
  // later reading would already include the rotation.
  const auto first = server_map(session);
  if (!first) return std::unexpected(first.error());
  if (!is_map_name(first->map)) {
    return util::fail(fmt::format("the first server map is not a map name: {}", Json(first->map).dump()));
  }
  // Set only after the name has passed the check, so the caller's string stays empty if the walk
  // fails before this point.
  first_map = first->map;
  if (auto waited = control::wait_frames(session, 2s); !waited) return waited;
  if (auto shot = control::capture(session, "match"); !shot) return std::unexpected(shot.error());
  if (auto done = control::check_step(session, "end-of-match scoreboard",
                                      [&] { return end_of_match_scoreboard_step(session); });
      !done) {
    return done;
  }
  auto rotated = control::check_step(session, "map rotation",
                                     [&] { return map_rotation_step(session, first->level_loads, first_map); });
  if (!rotated) return std::unexpected(rotated.error());
  rotated_map = *rotated;
  // The rotated map is joined through the same menus, so the same function serves for both maps.
  // The step name differs because judge_match looks for this one.
  if (auto done = control::check_step(session, "join rotated map", [&] { return join_first_map(session); }); !done) {
    return done;
  }
  const auto now = server_map(session);
  if (!now) return std::unexpected(now.error());
  const auto client_map = control::state_value(session, "client.map");
  if (!client_map) return std::unexpected(client_map.error());
  // Server and client must both name the rotated map, since the server alone could have moved on.
  // The type test comes before get, which throws on a value that is not a string.
  if (now->map != rotated_map || !client_map->is_string() || client_map->get<std::string>() != rotated_map) {
    return util::fail(fmt::format("the client did not follow the rotation: expected {}, server {}, client {}",
                                  rotated_map, now->map, client_map->dump()));
  }
  if (auto waited = control::wait_frames(session, 3s); !waited) return waited;
  if (auto shot = control::capture(session, "rotated"); !shot) return std::unexpected(shot.error());
  return {};
}

}  // namespace

// Typing the command proves nothing, so the value is read back and compared as text: after setting
// 3, the client must answer with the string "3", and a JSON number 3 is a failure. A reply without
// a value reads as null and fails as well.
util::Result<void> set_cvar(control::ControlSession& session, std::string_view name, std::string_view value) {
  if (auto typed = control::console_command(session, fmt::format("set {} {}", name, value)); !typed) return typed;
  const auto reply = control::request(session, Json{{"cmd", "cvar"}, {"name", name}});
  if (!reply) return std::unexpected(reply.error());
  const Json& read = member_or_null(*reply, "value");
  if (read.is_string() && read.get_ref<const std::string&>() == value) return {};
  return util::fail(fmt::format("set {} {}: the client reports {}", name, value, read.dump()));
}

util::Result<void> set_match_limits(control::ControlSession& session) {
  static constexpr std::pair<std::string_view, std::string_view> kLimits[] = {
      {"scr_war_scorelimit", "3"}, {"scr_war_timelimit", "4"}, {"ui_netGametypeName", "war"}};
  for (const auto& [name, value] : kLimits) {
    if (auto set = set_cvar(session, name, value); !set) return set;
  }
  return {};
}

// Returns as soon as Start is clicked, without waiting for the level. The 90 s that join_first_map
// allows for the team menu therefore have to cover the load.
util::Result<void> start_new_server(control::ControlSession& session) {
  if (auto open = control::expect_within(session, {{"menu.open", {{"contains", "main"}}}}, 30s,
                                         "the main menu did not open");
      !open) {
    return std::unexpected(open.error());
  }
  if (auto clicked = control::click_menu_item(session, "Start New Server"); !clicked) return std::unexpected(clicked.error());
  if (auto open = control::expect_within(session, {{"menu.open", {{"contains", "createserver"}}}}, 20s,
                                         "Start New Server did not open createserver");
      !open) {
    return std::unexpected(open.error());
  }
  if (auto clicked = control::click_menu_item(session, "Start"); !clicked) return std::unexpected(clicked.error());
  return {};
}

// Each click waits for its menu to be open first. The spawn is accepted only with the player alive
// and no menu left open, so a step that follows finds the game itself on screen.
util::Result<void> join_first_map(control::ControlSession& session) {
  if (auto open = control::expect_within(session, {{"menu.open", {{"contains", "team_marinesopfor"}}}}, 90s,
                                         "the team menu did not open");
      !open) {
    return std::unexpected(open.error());
  }
  if (auto clicked = control::click_menu_item(session, "auto_assign"); !clicked) return std::unexpected(clicked.error());
  if (auto open = control::expect_within(session, {{"menu.open", {{"contains", "changeclass"}}}}, 30s,
                                         "the class menu did not open");
      !open) {
    return std::unexpected(open.error());
  }
  if (auto waited = control::wait_frames(session, 1s); !waited) return waited;
  if (auto clicked = control::click_menu_item(session, "Assault"); !clicked) return std::unexpected(clicked.error());
  if (auto spawned = control::expect_within(
          session, {{"net.spawned", true}, {"player.alive", true}, {"menu.open", {{"len", 0}}}}, 120s,
          "the player did not spawn");
      !spawned) {
    return std::unexpected(spawned.error());
  }
  return {};
}

// An open scoreboard without rows does not pass: row 0 has to exist as well as the intermission
// flag.
util::Result<void> end_of_match_scoreboard(control::ControlSession& session, std::chrono::nanoseconds window) {
  const Json expectation = {{"hud.intermission", true},
                            {"menu.open", {{"contains", "scoreboard"}}},
                            {"scoreboard.rows.0", {{"exists", true}}}};
  if (auto shown = control::expect_within(session, expectation, window,
                                          "the end-of-match scoreboard did not open with player rows");
      !shown) {
    return std::unexpected(shown.error());
  }
  return {};
}

util::Result<ServerMap> server_map(control::ControlSession& session) {
  const auto reply = control::request(session, Json{{"cmd", "server"}, {"op", "state"}, {"what", "map"}});
  if (!reply) return std::unexpected(reply.error());
  const Json& map = member_or_null(*reply, "map");
  if (!map.is_string()) return util::fail(fmt::format("the server reported no map name: {}", reply->dump()));
  const Json& loads = member_or_null(*reply, "level_loads");
  // The JSON library keeps signed and unsigned integers apart, so both kinds are let in, the
  // signed one only from 0 up. A count of -1 or 3.0 is refused here, before the conversion to an
  // unsigned number could change it.
  const bool counted = loads.is_number_unsigned() || (loads.is_number_integer() && loads.get<std::int64_t>() >= 0);
  if (!counted) return util::fail(fmt::format("the server reported no level-load count: {}", reply->dump()));
  return ServerMap{.map = map.get<std::string>(), .level_loads = loads.get<std::uint64_t>()};
}

// Waits for the count to rise above the baseline, not for a new map name, so a reload of the same
// map is noticed too: with baseline 1, a reading of 1 waits on and 2 returns. The deadline is
// tested after the reading, so even a window of zero gets one look. An error from server_map ends
// the wait at once and is not retried.
util::Result<ServerMap> wait_level_load(control::ControlSession& session, std::uint64_t baseline,
                                        std::chrono::nanoseconds window) {
  const platform::Clock& clock = *session.timing().clock;
  const auto deadline = clock.now() + window;
  for (;;) {
    auto now = server_map(session);
    if (!now) return now;
    if (now->level_loads > baseline) return now;
    if (clock.now() >= deadline) {
      return util::fail(fmt::format("the server's level-load count stayed {} in {}", baseline, now->map));
    }
    if (auto waited = control::wait_frames(session, kLevelLoadPoll); !waited) return std::unexpected(waited.error());
  }
}

std::optional<std::string> judge_match(const Json& run, std::string_view first_map, std::string_view rotated_map) {
  // The keys do not map one to one: `net` is filled from the run's `report`, not from its own
  // `net`, and `hud` from the report inside hud. Absent members go in as null and are left to
  // check_run_report.
  const Json input = {{"steps", member_or_null(run, "steps")},
                      {"net", member_or_null(run, "report")},
                      {"hud", member_or_null(member_or_null(run, "hud"), "report")},
                      {"render", member_or_null(run, "render")},
                      {"gpu_health", member_or_null(member_or_null(run, "client"), "gpu_health")}};
  if (auto judged = client_session::check_run_report(input); !judged) return judged.error().message;
  const Json& steps = member_or_null(run, "steps");
  // Only the start of the name is compared, so a recorded step may carry further text. Exactly one
  // match is needed: 0 means the walk never got there, 2 that it was repeated, and steps that are
  // not an array count as 0.
  for (const std::string_view name : {"end-of-match scoreboard", "map rotation", "join rotated map"}) {
    std::size_t count = 0;
    if (steps.is_array()) {
      for (const Json& step : steps) {
        const Json& step_name = member_or_null(step, "step");
        if (step_name.is_string() && step_name.get_ref<const std::string&>().starts_with(name)) ++count;
      }
    }
    if (count != 1) {
      return fmt::format("the run has {} `{}` steps, not 1: the whole match was not exercised", count, name);
    }
  }
  if (!is_map_name(first_map) || !is_map_name(rotated_map)) {
    return fmt::format("the rotation does not name two maps: {} -> {}", first_map, rotated_map);
  }
  // The map is the one the client itself reported in the record. A rotation from a map into the
  // same map does not pass, even if the client ended there.
  const Json& ended = member_or_null(member_or_null(run, "client"), "map");
  if (first_map != rotated_map && ended.is_string() && ended.get_ref<const std::string&>() == rotated_map) {
    return std::nullopt;
  }
  return fmt::format("the map did not rotate ({} -> {}, ended in {})", first_map, rotated_map, ended.dump());
}

// Hands a failure on unchanged and adds the note only on success, so a failed report never claims
// a full match.
std::optional<std::string> rotation_note(std::optional<std::string> failure, std::vector<std::string>& notes,
                                         std::string_view first_map, std::string_view next_map) {
  if (failure) return failure;
  notes.push_back(fmt::format("played to the score limit, saw the scoreboard, rotated from {} into {} and spawned again",
                              first_map, next_map));
  return std::nullopt;
}

util::Result<StageReport> play(const std::filesystem::path& client, const std::filesystem::path& install,
                               const std::filesystem::path& stage_dir, const control::Timing& timing) {
  auto display = stages::list_display_modes(client, kName);
  // There are three outcomes: an error is passed up, a report inside the result ends the stage as
  // it stands, and an empty result lets the stage go on.
  if (!display) return std::unexpected(std::move(display.error()));
  if (*display) return std::move(**display);
  StageReport report = StageReport::make(std::string(kName), Status::Passed);

  for (const std::string_view name : {"profile-write", "profile-read"}) {
    if (auto error = profile_run(client, install, stage_dir / "profile", name, timing)) {
      return std::move(report).fail(fmt::format("{}: {}", name, *error));
    }
    report.files.push_back(fmt::format("profile/{}.json", name));
  }

  auto session = control::launch_client(client, install, stage_dir, {"--bots", "4", "--duration", "420"}, timing);
  if (!session) return std::move(report).fail(session.error().message);
  report.notes.push_back(fmt::format("channel {}", session->address()));
  std::string first_map;
  std::string rotated_map;
  // A failure is only kept here and looked at further down, because the record has to be requested
  // while the session is still live and the client must be quit in any case.
  const util::Result<void> played = play_through(*session, first_map, rotated_map);
  const auto record = control::write_run(*session, control::kRunFile,
                                         {"client", "menu", "hud", "scoreboard", "net", "report", "render"});
  const control::ExitOutcome outcome = control::quit(std::move(*session), kQuitLimit);
  // Listed on every outcome from here on, also when the walk ended before a picture was taken.
  for (const std::string_view file : {"control-run.json", "match.png", "scoreboard.png", "rotated.png"}) {
    report.files.emplace_back(file);
  }

  // The checks run from cause to consequence: a broken walk would also spoil the judgement, so its
  // message comes first, and the exit status counts only for a match that passed.
  if (!played) return std::move(report).fail(played.error().message);
  if (!record) return std::move(report).fail(fmt::format("the run's report could not be read: {}", record.error().message));
  if (auto failure = rotation_note(judge_match(*record, first_map, rotated_map), report.notes, first_map, rotated_map)) {
    return std::move(report).fail(std::move(*failure));
  }
  if (!(outcome.exited && outcome.code == 0)) {
    return std::move(report).fail(fmt::format("the client did not exit successfully: {}", exit_debug_text(outcome)));
  }
  return report;
}

util::Result<StageReport> run(const StageCtx& ctx) {
  const auto client = stages::client_binary();
  // A missing client or install is a skip and not a failure, and neither case starts a process.
  if (!client) return stages::skipped(kName, stages::kNoClientBinary);
  if (!ctx.install) return stages::skipped(kName, stages::kNoInstall);
  return play(*client, *ctx.install, ctx.stage_dir);
}

}  // namespace harness::client_menu_match

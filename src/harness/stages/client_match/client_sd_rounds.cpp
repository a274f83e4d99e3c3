/*
 * Drives a controlled client through three rounds of one match on the same map and judges them
 * from the live answers and the run's record. play launches the session and hands it to
 * play_rounds, which takes baselines in round one (team, objective text, level counters) and
 * compares the later rounds with them through the shared Rounds. The first failing step ends the
 * rounds, but the record is still written and the client still quit before a verdict is given. The
 * step names are part of the logic, because judge_run counts them by prefix in the record.
 */
#include "harness/stages/client_match/client_sd_rounds.h"

#include <fmt/format.h>

#include "harness/control/json_member.h"
#include "harness/control/waits.h"
#include "harness/stages/common/client_run.h"
#include "harness/stages/common/client_session.h"
#include "harness/stages/common/programs.h"
#include "harness/stages/common/support.h"
#include "platform/whole_file.h"

namespace harness::client_sd_rounds {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;
using control::member_or_null;

constexpr auto kQuitLimit = 30s;
// Also the window for the final scoreboard, which appears only after round three has been played
// out.
constexpr auto kLevelLoadWindow = 150s;
constexpr auto kCompareWindow = 5s;
constexpr auto kComparePoll = 100ms;

// Dumping as JSON adds the quotes and escapes line breaks, so a text of several lines stays on one
// line of a failure message.
std::string quoted_text(std::string_view text) { return Json(text).dump(); }

// Drops the value and keeps the error, so that steps which yield something can end functions that
// return only success or failure.
template <class T>
util::Result<void> done(const util::Result<T>& result) {
  if (!result) return std::unexpected(result.error());
  return {};
}

// What the rounds carry from one to the next.
struct Rounds {
  // Zero until save_team has run, and that accepts only 1 or 2.
  std::uint64_t team = 0;
  // Indexed by round from zero; an entry stays empty when the run fails before that round's text
  // is read.
  std::string objectives[3];
  std::string first_map;
  // Two separate counters: this one comes from the server's map answer, while `levels` is the
  // client's own net.levels. A new round has to show in both.
  std::uint64_t level_loads = 0;
  std::uint64_t levels = 0;
};

// Fills `rounds` as it goes, so after a failure it holds what was known up to that step. The round
// limits have to be set before the server is started, and the baselines can be read only once the
// player has joined.
util::Result<void> play_rounds(control::ControlSession& session, Rounds& rounds) {
  using control::check_step;
  if (auto r = check_step(session, "set round limits", [&] { return set_round_limits(session); }); !r) return r;
  if (auto r = check_step(session, "Start New Server", [&] { return start_new_server(session); }); !r) return r;
  if (auto r = check_step(session, "join first round", [&] { return join_first_round(session); }); !r) return r;
  auto team = check_step(session, "team=save", [&] { return save_team(session); });
  if (!team) return done(team);
  rounds.team = *team;
  auto first = check_step(session, "cvar=save cg_objectiveText", [&] { return objective_text(session); });
  if (!first) return done(first);
  rounds.objectives[0] = *first;
  const auto map = client_menu_match::server_map(session);
  if (!map) return done(map);
  rounds.first_map = map->map;
  rounds.level_loads = map->level_loads;
  const auto levels = net_levels(session);
  if (!levels) return done(levels);
  rounds.levels = *levels;
  if (auto r = control::wait_frames(session, 2s); !r) return r;
  if (auto r = control::capture(session, "round1"); !r) return done(r);

  // Each pass waits for counters above those of the round before and then stores the new ones.
  // Without that update, round three's wait would already be met by round two's level.
  for (const std::string_view round : {"two", "three"}) {
    auto loads = check_step(session, "round=next:150",
                            [&] { return next_round(session, rounds.level_loads, rounds.first_map, round); });
    if (!loads) return done(loads);
    rounds.level_loads = *loads;
    auto now = check_step(session, "ingame=120", [&] { return in_game(session, rounds.levels, round); });
    if (!now) return done(now);
    rounds.levels = *now;
    if (auto r = check_step(session, "nomenu=5", [&] { return no_menu(session, round); }); !r) return r;
    if (auto r = check_step(session, "team=same:5", [&] { return team_survived(session, rounds.team); }); !r) return r;
    const bool is_two = round == "two";
    // Both rounds are compared with round one, not with each other: round two must show another
    // text and round three the first one again, as in A, B, A. The names given here must keep the
    // prefixes that judge_run counts.
    auto objective = check_step(session, is_two ? "cvar=other cg_objectiveText:5" : "cvar=same cg_objectiveText:5", [&] {
      return compare_cvar(session, rounds.objectives[0], is_two ? Sense::Different : Sense::Same);
    });
    if (!objective) return done(objective);
    rounds.objectives[is_two ? 1 : 2] = *objective;
    if (auto r = control::wait_frames(session, 2s); !r) return r;
    if (auto r = control::capture(session, is_two ? "round2" : "round3"); !r) return done(r);
  }
  // rounds.levels is now round three's level, so the scoreboard has to belong to that round.
  if (auto r = check_step(session, "menu=scoreboard:150", [&] { return final_scoreboard(session, rounds.team, rounds.levels); });
      !r) {
    return r;
  }
  return done(control::capture(session, "end"));
}

}  // namespace

// A missing value, one that is no string and an empty string all fail alike. The failure prints
// the whole reply, so the three can be told apart.
util::Result<std::string> objective_text(control::ControlSession& session) {
  const auto reply = control::request(session, Json{{"cmd", "cvar"}, {"name", "cg_objectiveText"}});
  if (!reply) return std::unexpected(reply.error());
  const Json& value = member_or_null(*reply, "value");
  if (value.is_string() && !value.get_ref<const std::string&>().empty()) return value.get<std::string>();
  return util::fail(fmt::format("cg_objectiveText is empty: {}", reply->dump()));
}

// Polls for up to five seconds, because the text may still be the old one just after a spawn. Only
// a wrong text is retried; a failed request or an empty text ends the wait at once.
util::Result<std::string> compare_cvar(control::ControlSession& session, std::string_view saved, Sense sense) {
  const platform::Clock& clock = *session.timing().clock;
  const auto deadline = clock.now() + kCompareWindow;
  for (;;) {
    auto text = objective_text(session);
    if (!text) return text;
    // True when equality is what was asked for. With "A" saved and "B" read, Different gives false
    // == false and returns "B", while Same gives false == true and polls again.
    if ((*text == saved) == (sense == Sense::Same)) return text;
    // Checked after the reading, so the text is read at least once and the message shows the
    // latest value.
    if (clock.now() >= deadline) {
      return util::fail(fmt::format("cg_objectiveText is {}; expected {} the first round's {}", quoted_text(*text),
                                    sense == Sense::Same ? "the same as" : "different from", quoted_text(saved)));
    }
    if (auto waited = control::wait_frames(session, kComparePoll); !waited) return std::unexpected(waited.error());
  }
}

util::Result<std::uint64_t> net_levels(control::ControlSession& session) {
  const auto value = control::state_value(session, "net.levels");
  if (!value) return std::unexpected(value.error());
  // A missing, negative or fractional value is refused here, which keeps the later comparisons
  // between unsigned numbers.
  if (!value->is_number_unsigned()) return util::fail("the client reports no net.levels");
  return value->get<std::uint64_t>();
}

util::Result<client_menu_match::ServerMap> wait_level_load(control::ControlSession& session, std::uint64_t previous) {
  return client_menu_match::wait_level_load(session, previous, kLevelLoadWindow);
}

// The counter has to rise above `previous`: after 3, a 4 will do and a second 3 will not. It is
// then read afresh, so the result is the client's current level and not merely the bound that was
// passed.
util::Result<std::uint64_t> wait_round(control::ControlSession& session, std::uint64_t previous, std::string_view word) {
  if (auto began = control::expect_within(session, {{"net.levels", {{"gt", previous}}}}, 60s,
                                          fmt::format("the client never began round {} (net.levels stayed {})", word,
                                                      previous));
      !began) {
    return std::unexpected(began.error());
  }
  return net_levels(session);
}

util::Result<void> team_survived(control::ControlSession& session, std::uint64_t team) {
  return done(control::expect_within(session, {{"hud.live.own_team", team}}, 5s,
                                     "the player's team did not survive the round"));
}

// The level must equal round three's rather than exceed it, so an intermission seen after yet
// another level had begun would not match. The expectation and the reply that met it are saved
// together as evidence, and failing to write that file fails the step.
util::Result<void> final_scoreboard(control::ControlSession& session, std::uint64_t team, std::uint64_t levels) {
  const Json expectation = {{"hud.intermission", true},
                            {"net.levels", levels},
                            {"menu.open", {{"contains", "scoreboard"}}},
                            {"scoreboard.rows.0", {{"exists", true}}},
                            {"hud.live.own_team", team}};
  const auto reply = control::expect_within(
      session, expectation, kLevelLoadWindow,
      "the final intermission of round three's level did not show the scoreboard with player rows and the player's "
      "team");
  if (!reply) return std::unexpected(reply.error());
  const Json record = {{"matched", expectation}, {"reply", *reply}};
  if (auto written = platform::replace_file(session.folder() / "end-scoreboard.json", record.dump(2)); !written) {
    return util::fail(written.error());
  }
  return {};
}

// The values are passed as text, and the first one that cannot be set stops the rest.
util::Result<void> set_round_limits(control::ControlSession& session) {
  static constexpr std::pair<std::string_view, std::string_view> kRules[] = {
      {"scr_sd_roundlimit", "3"}, {"scr_sd_timelimit", "0.5"}, {"scr_sd_roundswitch", "1"},
      {"scr_sd_scorelimit", "0"}, {"scr_sd_winlimit", "0"},    {"ui_netGametypeName", "sd"}};
  for (const auto& [name, value] : kRules) {
    if (auto set = set_cvar(session, name, value); !set) return set;
  }
  return {};
}

// Other numbers are refused, so a player who has not joined one of the two sides fails here and
// not in a later round's team comparison.
util::Result<std::uint64_t> save_team(control::ControlSession& session) {
  const auto value = control::state_value(session, "hud.live.own_team");
  if (!value) return std::unexpected(value.error());
  if (value->is_number_unsigned() && (value->get<std::uint64_t>() == 1 || value->get<std::uint64_t>() == 2)) {
    return value->get<std::uint64_t>();
  }
  return util::fail(fmt::format("the player is on no playing team: {}", value->dump()));
}

// A load of another map is a failure even though the counter rose, since the rounds are meant to
// stay on the first map. The returned count is the caller's `level_loads` for the next round.
util::Result<std::uint64_t> next_round(control::ControlSession& session, std::uint64_t level_loads,
                                       std::string_view first_map, std::string_view round) {
  const auto loaded = wait_level_load(session, level_loads);
  if (!loaded) return std::unexpected(loaded.error());
  if (loaded->map != first_map) {
    return util::fail(fmt::format("round {} changed the map: {} -> {}", round, first_map, loaded->map));
  }
  return loaded->level_loads;
}

// The level counter is awaited first because the spawned and alive flags may still be true from
// the round before. The player then has up to 120 seconds to spawn, and the new level number is
// handed back.
util::Result<std::uint64_t> in_game(control::ControlSession& session, std::uint64_t levels, std::string_view round) {
  const auto now = wait_round(session, levels, round);
  if (!now) return now;
  if (auto alive = control::expect_within(session, {{"net.spawned", true}, {"player.alive", true}}, 120s,
                                          fmt::format("the player did not spawn in round {}", round));
      !alive) {
    return std::unexpected(alive.error());
  }
  return now;
}

// The list of open menus must become empty within five seconds; a menu that closes in that time is
// accepted.
util::Result<void> no_menu(control::ControlSession& session, std::string_view round) {
  return done(control::expect_within(session, {{"menu.open", {{"len", 0}}}}, 5s,
                                     fmt::format("a menu blocked the automatic round-{} spawn", round)));
}

// Returns the first failure found, or nullopt for a pass. The general checks on the GPU, rendering
// and steps come first, and the last part makes sure the rounds were really compared, not just
// that nothing went wrong.
std::optional<std::string> judge_run(const Json& record) {
  const Json& gpu_health = member_or_null(member_or_null(record, "client"), "gpu_health");
  if (auto judged = client_session::check_report_errors(gpu_health); !judged) {
    return judged.error().message;
  }
  if (auto judged = client_session::check_render_report(record); !judged) return judged.error().message;
  if (auto judged = client_session::check_steps(record); !judged) return judged.error().message;
  // Compared with true itself, so a missing or null member counts as never spawned.
  if (member_or_null(member_or_null(record, "net"), "spawned") != true) {
    return "the player never spawned (left floating as a spectator)";
  }
  // These follow from play_rounds: its loop runs twice, giving two each of round=next and
  // team=same, and its objective step is named "other" once and "same" once. Changing the loop or
  // a step name means changing this table.
  static constexpr std::pair<std::string_view, std::size_t> kCounts[] = {{"round=next", 2},
                                                                          {"cvar=other cg_objectiveText", 1},
                                                                          {"cvar=same cg_objectiveText", 1},
                                                                          {"team=same", 2},
                                                                          {"menu=scoreboard", 1}};
  const Json& steps = member_or_null(record, "steps");
  for (const auto& [prefix, expected] : kCounts) {
    std::size_t count = 0;
    if (steps.is_array()) {
      for (const Json& step : steps) {
        const Json& name = member_or_null(step, "step");
        // The prefix leaves out the time limit, so "round=next:150" counts as round=next.
        if (name.is_string() && name.get_ref<const std::string&>().starts_with(prefix)) ++count;
      }
    }
    // A record without a steps array leaves the count at zero and fails here too.
    if (count != expected) {
      return fmt::format("the run has {} `{}` steps, not {}: the rounds were not all checked", count, prefix, expected);
    }
  }
  return std::nullopt;
}

// Hands a failure through untouched and adds the note only to a run that passed.
std::optional<std::string> rounds_note(std::optional<std::string> failure, std::vector<std::string>& notes,
                                       std::uint64_t team, std::string_view round_one, std::string_view round_two,
                                       std::string_view round_three) {
  if (failure) return failure;
  notes.push_back(
      fmt::format("three rounds on team {}: objective role {} -> {} -> {}", team, round_one, round_two, round_three));
  return std::nullopt;
}

util::Result<StageReport> play(const std::filesystem::path& client, const std::filesystem::path& install,
                               const std::filesystem::path& stage_dir, const control::Timing& timing) {
  auto display = stages::list_display_modes(client, kName);
  if (!display) return std::unexpected(std::move(display.error()));
  // A report given back here is already the stage's result, and the client is not launched.
  if (*display) return std::move(**display);
  StageReport report = StageReport::make(std::string(kName), Status::Passed);
  auto session = control::launch_client(client, install, stage_dir, {"--bots", "4", "--duration", "600"}, timing);
  if (!session) return std::move(report).fail(session.error().message);
  report.notes.push_back(fmt::format("channel {}", session->address()));

  Rounds rounds;
  // The outcome is held back until the record is written and the client has quit, so a failed
  // round leaves its evidence and no running client behind.
  const util::Result<void> played = play_rounds(*session, rounds);
  const auto record =
      control::write_run(*session, control::kRunFile, {"client", "menu", "hud", "scoreboard", "net", "render"});
  // Takes the session over, so everything that needs it has to come before this line.
  const control::ExitOutcome outcome = control::quit(std::move(*session), kQuitLimit);
  for (const std::string_view file :
       {"control-run.json", "end-scoreboard.json", "round1.png", "round2.png", "round3.png", "end.png"}) {
    report.files.emplace_back(file);
  }

  // The failed step is reported ahead of the record: a run cut short would also miss steps in
  // judge_run, and that message would hide the cause.
  if (!played) return std::move(report).fail(played.error().message);
  if (!record) return std::move(report).fail(fmt::format("the run's report could not be read: {}", record.error().message));
  if (auto failure = rounds_note(judge_run(*record), report.notes, rounds.team, rounds.objectives[0],
                                 rounds.objectives[1], rounds.objectives[2])) {
    return std::move(report).fail(std::move(*failure));
  }
  // Judged last, so a bad exit is the reason only when the rounds themselves passed.
  if (!(outcome.exited && outcome.code == 0)) {
    return std::move(report).fail(
        fmt::format("the client did not exit successfully: {}", client_menu_match::exit_debug_text(outcome)));
  }
  return report;
}

// Without a client binary or an install the stage is skipped, not failed.
util::Result<StageReport> run(const StageCtx& ctx) {
  const auto client = stages::client_binary();
  if (!client) return stages::skipped(kName, stages::kNoClientBinary);
  if (!ctx.install) return stages::skipped(kName, stages::kNoInstall);
  return play(*client, *ctx.install, ctx.stage_dir);
}

}  // namespace harness::client_sd_rounds

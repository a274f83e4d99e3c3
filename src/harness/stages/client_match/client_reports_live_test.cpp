// The run-report checks against what the real orvik writes on the synthetic install: a timed listen-server
// run's client.json and frame tables as the match checks read them, and a controlled run's summary as the
// run-report checks read it. The documents of the checks' own tests are built by the test kit; here every
// member those checks ask for is looked up in the client's own documents, by the names both sides use.
// Values are the stages' business (the synthetic match is too short to reach the stage thresholds): these
// tests judge names only.
#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "harness/control/console.h"
#include "harness/control/json_member.h"
#include "harness/control/session.h"
#include "harness/control/testing/live_client.h"
#include "harness/control/waits.h"
#include "harness/stage/testing/live_install.h"
#include "harness/stages/client_match/client_match.h"
#include "harness/stages/common/client_run.h"
#include "harness/stages/common/client_session.h"
#include "harness/stages/common/programs.h"
#include "testkit/child.h"
#include "testkit/gpu/gpu.h"
#include "testkit/xvfb.h"
#include "util/ascii.h"

namespace harness::client_reports_live {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Path = std::vector<std::string_view>;

std::string dotted(const Path& path) { return fmt::format("{}", fmt::join(path, ".")); }

// The paths of `names` that `document` lacks: a key missing, or a value on the way that is no object. A key
// that is there holding null is there (the client writes null for a summary of too few samples).
std::vector<std::string> absent(const Json& document, const std::vector<Path>& names) {
  std::vector<std::string> missing;
  for (const Path& path : names) {
    const Json* at = &document;
    for (const std::string_view key : path) {
      if ((at = control::member(*at, key)) == nullptr) break;
    }
    if (at == nullptr) missing.push_back(dotted(path));
  }
  return missing;
}

// What the match checks read from client.json beside the counters their section readers name themselves
// (those come back in the checks' own "lacks the counter(s)" texts): the flags, the plain numbers, the lists
// and objects. Members the client writes only when they have something to say (net.sound.error without
// sound tables, net.fx.played.{name} for an effect that never played, net.view.stair_last_snap before a stair
// snap) are not listed.
const std::vector<Path> kMatchMembers = {
    {"net", "connected"},
    {"net", "spawned"},
    {"net", "moved"},
    {"net", "path"},
    {"net", "players_seen_max"},
    {"net", "snapshots"},
    {"net", "predictions"},
    {"net", "prediction_corrections"},
    {"net", "cmd_minus_drawn_ms", "median"},
    {"net", "cmd_minus_drawn_ms", "p95"},
    {"net", "eye_speed"},
    {"net", "clock_jumps"},
    {"net", "view", "stair_snaps"},
    {"net", "view", "stair_frames"},
    {"net", "view", "steps"},
    {"net", "view", "step_max"},
    {"net", "view", "lean_frames"},
    {"net", "view", "lean_max"},
    {"net", "view", "landings"},
    {"net", "view", "dip_max"},
    {"net", "viewmodel_frames"},
    {"net", "weapons_without_models"},
    {"net", "script_models_seen"},
    {"net", "script_models_drawn"},
    {"net", "script_models_unloaded"},
    {"net", "player_attachments"},
    {"net", "target_frames"},
    {"net", "attack_cmds"},
    {"net", "view_kick_max"},
    {"net", "view_kick_in_cmd_max"},
    {"net", "view_kick_settled"},
    {"net", "gun_speed_given"},
    {"net", "gun_has_spring"},
    {"net", "gun_recoil_max"},
    {"net", "gun_recoil_settled"},
    {"net", "damage_events"},
    {"net", "damage_flash_max"},
    {"net", "damage_wedges_max"},
    {"net", "sound", "ready"},
    {"net", "sound", "started"},
    {"net", "sound", "by_channel"},
    {"net", "sound", "lost_commands"},
    {"net", "sound", "failed"},
    {"net", "sound", "missing"},
    {"net", "events", "bullet_impact"},
    {"net", "events", "weapon_fire"},
    {"net", "fx", "flesh_hits"},
    {"net", "fx", "played"},
    {"net", "fx", "quads_max"},
    {"net", "fx", "look_missing"},
    {"net", "fx", "missing"},
    {"net", "fx", "names_at_gamestate"},
    {"net", "fx", "names"},
    {"net", "skin_faults"},
    {"net", "bytes_in"},
    {"net", "bytes_out"},
    {"server", "person", "shots"},
    {"server", "person", "hits"},
    {"server", "script_errors"},
    {"server", "script_error_sites"},
    {"server", "stats", "frag_suicides"},
    {"precache", "in_game_entries"},
    {"precache", "in_game_ms"},
    {"late_builds"},
};

// What the run-report checks read from the run summary of a controlled run.
const std::vector<Path> kRunMembers = {
    {"steps"},
    {"gpu_health", "errors"},
    {"render", "material_failures"},
    {"render", "image_failures"},
    {"net", "spawned"},
    {"net", "players_seen"},
    {"net", "players_drawn"},
    {"net", "player_faults"},
    {"net", "remote_weapon_frames"},
    {"net", "torso_clips"},
    {"hud", "live"},
    {"hud", "health"},
    {"hud", "max_health"},
    {"hud", "weapon", "clip"},
    {"hud", "map"},
    {"hud", "sprint"},
    {"hud", "sprint_facts", "scale"},
    {"hud", "sprint_facts", "player_sprint_time"},
    {"hud", "sprint_facts", "perk_sprint_multiplier"},
    {"hud", "sprint_facts", "perks"},
    {"hud", "sprint_facts", "weapon"},
    {"hud", "drawn"},
};

// The texts of the match checks that say a member was not found, as against a value that missed its mark.
bool tells_of_a_missing_member(const std::string& text) {
  return text.starts_with("the client report lacks the counter(s)") ||
         text == "the client reported no precache counts (precache.in_game_entries in client.json)" ||
         text.starts_with("the HUD reported no sprint budget") || text.starts_with("the run reported no ");
}

class ClientMatchReportLive : public stage_testing::LiveInstall {};

TEST_F(ClientMatchReportLive, ATimedRunsReportHoldsEveryMemberTheMatchChecksRead) {
  if (const auto problem = testkit::gpu::unavailable()) {
    if (testkit::gpu::in_ci()) FAIL() << *problem;
    GTEST_SKIP() << *problem;
  }
  const testkit::XvfbDisplay display(1280, 720);
  if (!display.ready()) GTEST_SKIP() << display.problem();
  const StageCtx stage = ctx("timed");
  const std::filesystem::path folder = stage.stage_dir / "match";
  std::filesystem::create_directories(folder);
  const testkit::ScopedEnv env({.set = {{"HOME", (stage.stage_dir / "home").string()},
                                        {"XDG_CONFIG_HOME", (stage.stage_dir / "home/config").string()},
                                        {"SDL_VIDEODRIVER", "x11"},
                                        {"ASAN_OPTIONS", "detect_leaks=0"}},
                                .unset = {"ORVIK_LOG_DIR", "WAYLAND_DISPLAY"}});
  const std::vector<std::string> args = {"--install", stage.install->string(), "--config-dir", (folder / "config").string(),
                                         "--listen",  "--map", "mp_tiny", "--bots", "2", "--autoplay", "--duration",
                                         "10",        "--out", folder.string()};
  const auto exited = stages::run_logged(ORVIK_CLIENT_BINARY, args, folder / "client.log", 240s);
  ASSERT_TRUE(exited) << exited.error().message;
  ASSERT_TRUE(*exited) << "the client hung; see " << (folder / "client.log");
  ASSERT_EQ((*exited)->code_word(), 0) << control::exit_status_text(**exited) << "; see " << (folder / "client.log");

  const auto text = client_match::read_run_file(folder / "client.json");
  ASSERT_TRUE(text) << text.error().message;
  const auto report = client_match::parse_report(*text);
  ASSERT_TRUE(report) << report.error().message;
  const auto raw = client_match::read_run_file(folder / "frames.raw.csv");
  ASSERT_TRUE(raw) << raw.error().message;
  const std::vector<double> costs = client_match::csv_column(*raw, 0);
  EXPECT_FALSE(costs.empty()) << raw->substr(0, 200);
  const auto phases_text = client_match::read_run_file(folder / "frames.phases.csv");
  ASSERT_TRUE(phases_text) << phases_text.error().message;
  const client_match::PhaseTable phases = client_match::read_phase_table(*phases_text, costs);

  const std::vector<std::string> lacking = absent(*report, kMatchMembers);
  EXPECT_TRUE(lacking.empty()) << "client.json lacks " << ::testing::PrintToString(lacking);
  const client_match::MatchVerdict verdict = client_match::check_match_report(*report, costs, phases);
  for (const std::string& failure : verdict.failures) {
    EXPECT_FALSE(tells_of_a_missing_member(failure)) << failure;
  }
  // The eye speed summary is null below 20 samples, which a 10 s run on the software GPU may not reach.
  if (const Json& eye = client_match::json_at(*report, {"net", "eye_speed"}); !eye.is_null()) {
    EXPECT_TRUE(client_match::json_at(eye, {"over_twice_median"}).is_number()) << eye.dump();
  }
  const Json& lag = client_match::json_at(*report, {"net", "cmd_minus_drawn_ms"});
  EXPECT_TRUE(lag.is_object()) << lag.dump();
  EXPECT_TRUE(client_match::json_at(lag, {"median"}).is_number()) << lag.dump();
  EXPECT_TRUE(client_match::json_at(lag, {"p95"}).is_number()) << lag.dump();

  // The phases the stalls are blamed on are columns the client writes; "other" is what none of them holds.
  const std::string_view header = std::string_view(*phases_text).substr(0, phases_text->find('\n'));
  std::vector<std::string> columns;
  for (std::string_view rest = header;;) {
    const std::size_t comma = rest.find(',');
    columns.emplace_back(util::trim(rest.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  for (const std::string_view phase : client_match::kPacingPhases) {
    if (phase == "other") continue;
    EXPECT_NE(std::ranges::find(columns, phase), columns.end()) << phase << " is no column of " << header;
    EXPECT_TRUE(phases.columns.contains(phase)) << phase;
  }
  EXPECT_GT(phases.row_count, 0u);
}

// One launch for the one test: the controlled client listening on mp_tiny with two bots.
TEST(ClientRunReportLive, AControlledRunsSummaryHoldsEveryMemberTheRunChecksRead) {
  control::testing::LiveClient live(ORVIK_CLIENT_BINARY, {"--listen", "--map", "mp_tiny", "--bots", "2", "--duration", "300"});
  ORVIK_LIVE_CLIENT_READY(live);
  control::ControlSession& session = live.session();
  const auto spawned = control::check_step(session, "spawn", [&] { return client_commands::wait_spawn(session, 120s); });
  ASSERT_TRUE(spawned) << spawned.error().message;
  // A few seconds among the bots, so that the counters of other players have had frames to count in.
  ASSERT_TRUE(control::wait_frames(session, 3s));
  const auto summary = stages::finish_control_run(session, control::kRunFile);
  ASSERT_TRUE(summary) << summary.error().message;

  const std::vector<std::string> lacking = absent(*summary, kRunMembers);
  EXPECT_TRUE(lacking.empty()) << "the run summary lacks " << ::testing::PrintToString(lacking) << "\n"
                               << summary->dump().substr(0, 4000);
  EXPECT_TRUE((*summary)["steps"].is_array() && !(*summary)["steps"].empty()) << (*summary)["steps"].dump();
  const auto judged = client_session::check_run_report(*summary);
  if (!judged) EXPECT_FALSE(tells_of_a_missing_member(judged.error().message)) << judged.error().message;
  EXPECT_EQ(control::quit(std::move(session), 30s), (control::ExitOutcome{.exited = true, .code = 0}));
}

}  // namespace
}  // namespace harness::client_reports_live

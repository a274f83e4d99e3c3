// The stock classes, weapons and equipment of the synthetic install played in the real orvik, launched once
// as a listen server on mp_tiny with three bots: the player joins through the team and class menus, sees
// the textured floor from his spawn, works the launcher, the smoke and the C4 with his own keys, changes team
// and class, is given every weapon and holds each in turn, and is shocked by a concussion grenade past his
// death; the view-model tour of the map names no problem, and at the end the client's log names no weapon
// without its models. The cases run in order, each going on from where the one before left the match, and
// the last ends the client.
#include <chrono>
#include <cmath>
#include <fstream>
#include <ranges>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "harness/control/input.h"
#include "harness/control/look.h"
#include "harness/control/screenshot.h"
#include "harness/control/session.h"
#include "harness/control/testing/live_client.h"
#include "harness/control/waits.h"
#include "harness/stages/client_hud/client_hud_night.h"
#include "harness/stages/client_menu/client_ingame_menu.h"
#include "harness/stages/client_world/client_equipment.h"
#include "harness/stages/client_world/client_hardpoint.h"
#include "harness/stages/client_world/world_steps.h"
#include "harness/stages/common/client_hud_helpers.h"
#include "harness/stages/common/json_lists.h"
#include "harness/stages/common/programs.h"
#include "harness/stages/selftest/client_viewmodel.h"

namespace harness::client_content_live {
namespace {

using namespace std::chrono_literals;
using control::Json;
using control::testing::LiveClient;

// What the log says of a weapon the client cannot show in the player's hands.
constexpr std::string_view kMissingModelTexts[] = {"has no view model", "has no hand model", "not loaded"};
constexpr std::string_view kScriptModel = "prop_supply_crate";
// How long the smoke grenade's cloud stands, ms.
constexpr std::int32_t kSmokeLifeMs = 61'000;
// A floor drawn from its textures rather than in one flat colour: the spread of its luma.
constexpr double kFloorLumaSpread = 8;

// The standard deviation of the luma (77 r + 150 g + 29 b) / 256 over the picture's part between the
// fractions [x0, x1) x [y0, y1) of its width and height; 0 for an empty part.
double luma_spread(const client_models::Screenshot& picture, double x0, double x1, double y0, double y1) {
  const auto at = [](double f, std::uint32_t side) { return static_cast<std::uint32_t>(f * side); };
  double sum = 0, squares = 0;
  std::size_t count = 0;
  for (std::uint32_t y = at(y0, picture.height); y < at(y1, picture.height); ++y) {
    for (std::uint32_t x = at(x0, picture.width); x < at(x1, picture.width); ++x) {
      const std::uint8_t* p = picture.pixels.data() + (static_cast<std::size_t>(y) * picture.width + x) * 3;
      const double luma = (77u * p[0] + 150u * p[1] + 29u * p[2]) >> 8;
      sum += luma;
      squares += luma * luma;
      ++count;
    }
  }
  if (count == 0) return 0;
  const double mean = sum / static_cast<double>(count);
  return std::sqrt(std::max(squares / static_cast<double>(count) - mean * mean, 0.0));
}

struct ClassCase {
  std::string_view item;    // the class menu's text
  std::string_view weapon;  // what the class spawns holding (a prefix)
};

class ClientContentLive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    live_ = new LiveClient(ORVIK_CLIENT_BINARY,
                           {"--listen", "--map", "mp_tiny", "--bots", "3", "--no-autojoin", "--duration", "900"});
  }
  static void TearDownTestSuite() {
    delete live_;
    live_ = nullptr;
  }
  void SetUp() override { ORVIK_LIVE_CLIENT_READY(*live_); }

  static control::ControlSession& session() { return live_->session(); }

  // The listen server's record of the person playing.
  static util::Result<Json> person() { return client_hardpoint::airstrike_reward_setup(session()); }
  static util::Result<std::int64_t> person_team() {
    auto record = person();
    if (!record) return std::unexpected(std::move(record.error()));
    const auto team = record->find("team");
    if (team == record->end() || !team->is_number_integer()) return util::fail("the server names no team: " + record->dump());
    return team->get<std::int64_t>();
  }
  // God mode toggled until the server reports it as wanted.
  static void set_god(bool on) {
    for (int tries = 0; tries < 2; ++tries) {
      const auto record = person();
      ASSERT_TRUE(record) << record.error().message;
      if (record->value("godmode", !on) == on) return;
      ASSERT_TRUE(exec("god"));
      ASSERT_TRUE(control::wait_frames(session(), 500ms));
    }
    const auto record = person();
    ASSERT_TRUE(record) << record.error().message;
    ASSERT_EQ(record->value("godmode", !on), on) << record->dump();
  }
  static util::Result<std::uint64_t> explosions() {
    auto value = control::state_value(session(), "events.world.explosion");
    if (!value) return std::unexpected(std::move(value.error()));
    return stages::count_or_zero(&*value);
  }
  static util::Result<Json> exec(std::string_view line) {
    return control::request(session(), Json{{"cmd", "exec"}, {"line", line}});
  }
  // Through the in-game menu's Change Team to the other team, then the class: the player spawns on that team
  // holding the class's weapon.
  static void change_team_and_class(const ClassCase& row) {
    // The team change kills the player on his way out, which no god mode may keep from him.
    set_god(false);
    const auto alive = control::expect_within(session(), Json{{"player.alive", true}}, 60s, "the player is not alive");
    ASSERT_TRUE(alive) << alive.error().message;
    const auto before = person_team();
    ASSERT_TRUE(before) << before.error().message;
    ASSERT_TRUE(client_ingame_menu::open_menu(session()));
    const auto change = control::click_menu_item(session(), "change_team|Change Team");
    ASSERT_TRUE(change) << change.error().message;
    const std::string_view other = *before == first_team_ ? "axis|OpFor" : "allies|Marines";
    const auto team = world_steps::team_menu(session(), "team menu", other);
    ASSERT_TRUE(team) << team.error().message;
    const auto cls = world_steps::class_menu(session(), "class menu", row.item);
    ASSERT_TRUE(cls) << cls.error().message;
    const auto weapon = client_equipment::wait_weapon(session(), row.weapon, 20s, fmt::format("{} spawned", row.item));
    EXPECT_TRUE(weapon) << weapon.error().message;
    const auto after = person_team();
    ASSERT_TRUE(after) << after.error().message;
    EXPECT_NE(*after, *before) << row.item << " spawned on the team he left";
  }

  static LiveClient* live_;
  static std::int64_t first_team_;
};

LiveClient* ClientContentLive::live_ = nullptr;
std::int64_t ClientContentLive::first_team_ = -1;

TEST_F(ClientContentLive, TheMarinesAssaultSpawnsWithTheRifle) {
  const auto team = world_steps::team_menu(session(), "team menu", "allies|Marines");
  ASSERT_TRUE(team) << team.error().message;
  const auto cls = world_steps::class_menu(session(), "class menu", "Assault");
  ASSERT_TRUE(cls) << cls.error().message;
  const auto weapon = client_equipment::wait_weapon(session(), "m16", 20s, "Assault spawned");
  ASSERT_TRUE(weapon) << weapon.error().message;
  const auto joined = person_team();
  ASSERT_TRUE(joined) << joined.error().message;
  first_team_ = *joined;
  // The bots stand still from here on, and the player cannot die of his own launcher's shell, so that no
  // death breaks a sequence of keys.
  const auto idle = client_hud::server_cvar(session(), "bot_idle", "1");
  EXPECT_TRUE(idle) << idle.error().message;
  ASSERT_TRUE(client_hud::set_sv_cheats(session(), "1"));
  set_god(true);
}

// From a spawn the floor ahead is drawn from its textures: its luma spreads where one flat colour would not.
// The part judged lies low on the left, below the kill feed and clear of the gun, the ammunition and the
// action slots.
TEST_F(ClientContentLive, TheFloorSeenFromASpawnIsTextured) {
  ASSERT_TRUE(control::wait_frames(session(), 1s));
  const auto file = control::capture(session(), "spawn_floor");
  ASSERT_TRUE(file) << file.error().message;
  const auto picture = client_models::read_screenshot(*file);
  ASSERT_TRUE(picture) << picture.error().message;
  EXPECT_GE(luma_spread(*picture, 0.03, 0.33, 0.88, 0.98), kFloorLumaSpread) << *file;
}

// The bots and the player draw as their team's body with its head, and the level's own prop stands among
// the entities.
TEST_F(ClientContentLive, TheEntityListShowsBodiesWithHeadsAndTheScriptModel) {
  ASSERT_TRUE(control::wait_frames(session(), 2s));
  const auto entities = control::state(session(), "entities");
  ASSERT_TRUE(entities) << entities.error().message;
  std::set<std::string> bodies, props;
  for (const Json& entity : entities->value("list", Json::array())) {
    const Json name = entity.value("model_name", Json(nullptr));
    if (!name.is_string()) continue;
    const std::string text = name.get<std::string>();
    if (entity.value("kind", "") == "player" && text.starts_with("body_mp_")) bodies.insert(text);
    if (text == kScriptModel) props.insert(text);
  }
  EXPECT_FALSE(bodies.empty()) << entities->dump();
  EXPECT_EQ(props.size(), 1u) << entities->dump();
  const auto heads = control::state_value(session(), "report.player_attachments");
  ASSERT_TRUE(heads) << heads.error().message;
  bool any_head = false;
  for (const Json& head : heads->is_array() ? *heads : Json::array()) {
    any_head = any_head || (head.is_string() && head.get<std::string>().starts_with("head_mp_"));
  }
  EXPECT_TRUE(any_head) << heads->dump();
}

// Aiming down the rifle's sight blurs what lies outside its focus: frames with a depth of field are drawn
// while the sight is up.
TEST_F(ClientContentLive, AimingTheRifleDrawsADepthOfField) {
  const auto before = control::state_value(session(), "net.view.dof_frames");
  ASSERT_TRUE(before) << before.error().message;
  ASSERT_TRUE(control::key_bind(session(), "+toggleads_throw", control::Action::Tap));
  const auto aimed = control::expect_within(session(), Json{{"player.ads", Json{{"ge", 0.99}}}}, 10s, "the rifle's sight never came up");
  EXPECT_TRUE(aimed) << aimed.error().message;
  ASSERT_TRUE(control::wait_frames(session(), 1s));
  const auto after = control::state_value(session(), "net.view.dof_frames");
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_GT(stages::count_or_zero(&*after), stages::count_or_zero(&*before));
  ASSERT_TRUE(control::key_bind(session(), "+toggleads_throw", control::Action::Tap));
  const auto lowered = control::expect_within(session(), Json{{"player.ads", Json{{"le", 0.01}}}}, 10s, "the rifle's sight stayed up");
  EXPECT_TRUE(lowered) << lowered.error().message;
}

// Key 5 (+actionslot 3) raises the rifle's launcher; its shell reaches the client as a missile and explodes.
TEST_F(ClientContentLive, ActionSlotThreeRaisesTheLauncherWhoseShellExplodes) {
  const auto before = explosions();
  ASSERT_TRUE(before) << before.error().message;
  const auto seen = client_equipment::launcher_sequence(session());
  ASSERT_TRUE(seen) << seen.error().message;
  EXPECT_EQ((*seen)[1].weapon, "gl_m16_mp");
  std::uint64_t after = *before;
  for (int i = 0; i < 40 && after <= *before; ++i) {
    ASSERT_TRUE(control::wait_frames(session(), 250ms));
    const auto now = explosions();
    ASSERT_TRUE(now) << now.error().message;
    after = *now;
  }
  EXPECT_GT(after, *before) << "the launcher's shell never exploded";
  const auto shells = control::state_value(session(), "report.missiles_seen.gl_m16_mp");
  ASSERT_TRUE(shells) << shells.error().message;
  EXPECT_GT(stages::count_or_zero(&*shells), 0u) << "no shell reached the client as a missile";
}

// The Assault's special off-hand throws one smoke cloud that stands for 61 s.
TEST_F(ClientContentLive, TheSmokeStandsSixtyOneSeconds) {
  const Json ready{{"player.weapons_enabled", true},
                   {"player.weapon_state", 0},
                   {"player.offhand_secondary", 0},
                   {"player.smoke_ammo", Json{{"gt", 0}}}};
  const auto armed = control::expect_within(session(), ready, 30s, "the Assault never stood ready with a smoke");
  ASSERT_TRUE(armed) << armed.error().message;
  ASSERT_TRUE(control::key_bind(session(), "+smoke", control::Action::Down));
  const auto primed = control::expect_within(session(), Json{{"player.weapon_state", Json{{"ge", 17}}}}, 5s,
                                             "the smoke bind never primed the grenade");
  ASSERT_TRUE(control::key_bind(session(), "+smoke", control::Action::Up));
  ASSERT_TRUE(primed) << primed.error().message;
  Json smoke;
  Json entities;
  for (int i = 0; i < 80 && smoke.is_null(); ++i) {
    ASSERT_TRUE(control::wait_frames(session(), 250ms));
    auto read = control::state(session(), "entities");
    ASSERT_TRUE(read) << read.error().message;
    entities = std::move(*read);
    for (const Json& entity : entities.value("list", Json::array())) {
      if (entity.value("persistent_smoke", false)) smoke = entity;
    }
  }
  ASSERT_FALSE(smoke.is_null()) << "no smoke cloud stood in the world: " << entities.dump();
  const std::int64_t start = smoke.value("custom_explode_start_time", 0), end = smoke.value("time2", 0);
  EXPECT_EQ(end - start, kSmokeLifeMs) << smoke.dump();
  // The client started the cloud's effect once.
  const auto played = control::expect_within(session(), Json{{"fx.played.persistent_smoke", 1}}, 5s,
                                             "the client never played the smoke cloud");
  EXPECT_TRUE(played) << played.error().message;
}

TEST_F(ClientContentLive, ChangeTeamThenSpecOpsSpawnsOnTheOtherTeam) { change_team_and_class({"Spec Ops", "mp5"}); }

// What the scripts told the player reached the HUD's message windows and was drawn there: the connect lines
// in the game window, the class picked while alive in the bold one, and the team change's suicide among the
// obituaries.
TEST_F(ClientContentLive, PrintsAndObituariesReachTheMessageWindows) {
  ASSERT_TRUE(control::wait_frames(session(), 1s));
  const auto stats = control::state_value(session(), "hud.stats");
  ASSERT_TRUE(stats) << stats.error().message;
  ASSERT_TRUE(stats->is_object()) << stats->dump();
  const Json messages = stats->value("messages", Json::array()), lines = stats->value("window_lines", Json::array());
  ASSERT_TRUE(messages.is_array() && messages.size() >= 2) << stats->dump();
  ASSERT_TRUE(lines.is_array() && lines.size() >= 2) << stats->dump();
  EXPECT_GT(stages::count_or_zero(&messages[0]), 0u) << "no print reached the game window: " << stats->dump();
  EXPECT_GT(stages::count_or_zero(&messages[1]), 0u) << "no bold line told the class change: " << stats->dump();
  EXPECT_GT(stages::count_or_zero(&lines[0]), 0u) << "the game window drew nothing: " << stats->dump();
  EXPECT_GT(stages::count_or_zero(&lines[1]), 0u) << "the bold window drew nothing: " << stats->dump();
  const Json obituaries = stats->value("obituaries", Json(0));
  EXPECT_GT(stages::count_or_zero(&obituaries), 0u) << stats->dump();
}

// Spec Ops' key 5 raises the C4 and the throw button plants it, spending a pack while the C4 stays in hand
// and the charge lies in the world; the attack button then sets it off.
TEST_F(ClientContentLive, TheC4IsPlantedFromTheHandAndSetOff) {
  const auto seen = client_equipment::c4_sequence(session());
  ASSERT_TRUE(seen) << seen.error().message;
  SCOPED_TRACE(fmt::format("in hand, planted, set off: {}", fmt::join(*seen | std::views::transform([](const auto& o) {
                             return fmt::format("{} ({} missiles, {} explosions, {} packs)", o.weapon, o.missiles,
                                                o.explosions, o.stock);
                           }),
                                                                         "; ")));
  EXPECT_TRUE((*seen)[0].weapon.starts_with("c4")) << (*seen)[0].weapon;
  EXPECT_EQ((*seen)[1].weapon, (*seen)[0].weapon) << "the C4 left the hand with the plant";
  EXPECT_LT((*seen)[1].stock, (*seen)[0].stock) << "the plant spent no C4";
  // The charge lies in the world, whole.
  EXPECT_GE((*seen)[1].missiles, 1u) << "no planted charge reached the client";
  EXPECT_EQ((*seen)[1].explosions, (*seen)[0].explosions) << "the charge went off as it was planted";
  EXPECT_GT((*seen)[2].explosions, (*seen)[1].explosions) << "the attack button set nothing off";
  EXPECT_EQ((*seen)[2].stock, (*seen)[1].stock) << "setting the charge off spent a pack";
}

TEST_F(ClientContentLive, EveryOtherStockClassSpawnsAcrossATeamChange) {
  for (const ClassCase& row : {ClassCase{"Heavy Gunner", "ak47"}, ClassCase{"Demolitions", "rifle"},
                               ClassCase{"Sniper", "rifle"}}) {
    SCOPED_TRACE(std::string(row.item));
    change_team_and_class(row);
    if (HasFatalFailure()) return;
  }
}

// With cheats on, "give all" hands the player more than ten weapons; then each is given alone in turn and
// comes up in his hands.
TEST_F(ClientContentLive, EveryWeaponGivenComesUpInHand) {
  ASSERT_TRUE(client_hud::set_sv_cheats(session(), "1"));
  ASSERT_TRUE(control::wait_frames(session(), 1s));
  ASSERT_TRUE(exec("give all"));
  ASSERT_TRUE(control::wait_frames(session(), 1s));
  const auto record = person();
  ASSERT_TRUE(record) << record.error().message;
  std::vector<std::string> weapons;
  for (const Json& weapon : record->value("weapons", Json::array())) {
    if (weapon.is_string()) weapons.push_back(weapon.get<std::string>());
  }
  EXPECT_GT(weapons.size(), 10u) << record->dump();
  std::vector<std::string> never_held;
  for (const std::string& weapon : weapons) {
    ASSERT_TRUE(exec("take weapons"));
    ASSERT_TRUE(control::wait_frames(session(), 500ms));
    ASSERT_TRUE(exec("give " + weapon));
    const auto held = client_equipment::wait_weapon(session(), weapon, 10s, weapon);
    if (!held) never_held.push_back(held.error().message);
  }
  EXPECT_TRUE(never_held.empty()) << fmt::format("{}", fmt::join(never_held, "; "));
  const auto without = control::state_value(session(), "report.weapons_without_models");
  ASSERT_TRUE(without) << without.error().message;
  EXPECT_TRUE(without->is_null() || without->empty()) << without->dump();
}

// A concussion grenade at the player's feet shocks him for longer than a death and a respawn take, and the
// respawn ends the shock.
TEST_F(ClientContentLive, TheConcussionShockOutlastsADeathAndTheRespawnEndsIt) {
  set_god(false);
  auto keys = control::look_driver(session());
  ASSERT_TRUE(keys) << keys.error().message;
  std::vector<std::string> notes;
  const auto checked = client_hud::shock_ends_at_spawn(session(), notes, "concussion", *keys);
  EXPECT_TRUE(checked) << checked.error().message << "\n" << fmt::format("{}", fmt::join(notes, "\n"));
  // The cases after this one play with the bots still and the player kept alive.
  const auto idle = client_hud::server_cvar(session(), "bot_idle", "1");
  EXPECT_TRUE(idle) << idle.error().message;
  set_god(true);
}

// The view-model tour of the suite's map, run by the same client program on the same install: its report
// names no problem.
TEST_F(ClientContentLive, TheViewModelTourOfTheMapNamesNoProblem) {
  const std::filesystem::path out = live_->folder() / "viewmodel_tour";
  const auto ran = stages::run_to_end(ORVIK_CLIENT_BINARY, client_viewmodel::tour_args(live_->install(), "mp_tiny", out));
  ASSERT_TRUE(ran) << ran.error().message;
  std::ifstream file(out / "viewmodel.json");
  ASSERT_TRUE(file) << out / "viewmodel.json" << "\n" << ran->err;
  const Json report = Json::parse(file, nullptr, false);
  ASSERT_TRUE(report.is_object()) << out / "viewmodel.json";
  const Json problems = report.value("problems", Json(nullptr));
  ASSERT_TRUE(problems.is_array()) << report.dump();
  EXPECT_TRUE(problems.empty()) << problems.dump();
  EXPECT_EQ(ran->exit_code, 0) << ran->err;
}

TEST_F(ClientContentLive, TheLogNamesNoWeaponWithoutItsModels) {
  std::ifstream file(live_->folder() / "client.log");
  ASSERT_TRUE(file) << live_->folder() / "client.log";
  std::vector<std::string> found;
  for (std::string line; std::getline(file, line);) {
    for (const std::string_view text : kMissingModelTexts) {
      if (line.find(text) != std::string::npos) found.push_back(line);
    }
  }
  EXPECT_TRUE(found.empty()) << fmt::format("{}", fmt::join(found, "\n"));
}

TEST_F(ClientContentLive, AQuitEndsTheClientWithZero) {
  EXPECT_EQ(control::quit(std::move(session()), 30s), (control::ExitOutcome{.exited = true, .code = 0}));
}

}  // namespace
}  // namespace harness::client_content_live

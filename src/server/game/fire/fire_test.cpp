/*
 * Feeds weapon event records to fire_weapon and checks what shots, swings, throws and launches
 * leave in the level, the player state and the raised temp events. A script runner supplies the
 * server and VM, a box room supplies what traces can hit, and player 0 aims along +x at an enemy
 * 200 units away. Launches, view kicks and damage trigger calls end in a recording hook object, so
 * no projectile is spawned. Some tests also compare the level's random state, which shows a draw
 * even where damage and events agree. The rewind test calls fire_bullets directly, as it has to
 * choose the shot time.
 */
#include "server/game/fire/fire.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/core/cvar.h"
#include "server/game/random.h"
#include "server/game/lagcomp.h"
#include "server/game/testing/players.h"
#include "server/game/testing/scene.h"
#include "server/script/testing/script_runner.h"
#include "server/game/tempev/testing/recorder.h"
#include "sim/weapon/table.h"
#include "testkit/weapon/weapon_records.h"

namespace server::fire {
namespace {

namespace record = sim::weapon::record;
using game::testing::place_entity;
using game::testing::place_player;

// A call of watch waits for a single notify and then ends, so each event needs its own call. The
// names collect in level.heard in order of arrival, with a space after each.
constexpr std::string_view kScript = R"(
watch(event) {
  self waittill(event);
  if (!isdefined(level.heard)) level.heard = "";
  level.heard = level.heard + event + " ";
}
)";

// The fire code's calls into the parts of the game around it, recorded.
struct RecordingFireHooks final : FireHooks {
  std::vector<GrenadeLaunch> grenades;
  std::vector<RocketLaunch> rockets;
  std::vector<std::pair<float, float>> kicks;
  std::vector<std::int32_t> trigger_damage;
  std::uint16_t grenade_owner = kNoEntity;
  bool launches_fail = false;

  std::expected<std::uint16_t, std::string> launch_grenade(game::GameContext&, const sim::weapon::WeaponTable&,
                                                           const GrenadeLaunch& launch) override {
    // Stored before the failure check, so a failed launch is recorded too.
    grenades.push_back(launch);
    if (launches_fail) return std::unexpected("spawn_entity: no free entities");
    return 100;
  }
  std::expected<std::uint16_t, std::string> launch_rocket(game::GameContext&, const sim::weapon::WeaponTable&,
                                                          const RocketLaunch& launch) override {
    rockets.push_back(launch);
    if (launches_fail) return std::unexpected("unknown weapon 9");
    return 101;
  }
  void add_weapon_view_kick(Server&, std::uint16_t, float pitch, float yaw) override { kicks.emplace_back(pitch, yaw); }
  std::uint16_t held_grenade_owner(const Server&, std::uint16_t) const override { return grenade_owner; }
  void notify_damage_triggers(game::GameContext&, std::uint16_t, const Vec3&, const Vec3&, std::int32_t damage,
                              std::uint8_t) override {
    trigger_damage.push_back(damage);
  }
};

// A weapon whose record stores these damage ranges (full damage up to the first, the minimum of 10 from the
// second on).
testkit::WeaponRecord zero_ranges(testkit::WeaponRecord record, float full, float min) {
  record.numbers().max_damage_range = full;
  record.numbers().min_damage_range = min;
  record.numbers().min_damage = 10;
  return record;
}

sim::weapon::WeaponTable weapon_table() {
  // The rifle's hip kick pairs have equal ends (4, 4 and 5, 5), so the expected kick is known
  // whatever fraction is drawn.
  std::vector<std::shared_ptr<const assets::zone::ZoneWeaponDef>> zone{
      testkit::rifle().rifle_bullets().view_kick({1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 5, 5}).shared(),
      testkit::pistol().melee(100).shared(),
      testkit::pellets().shared(),
      testkit::grenade().projectile_speed(600, 100, 50).shared(),
      testkit::grenade_launcher().shared(),
      testkit::rocket().shared(), zero_ranges(testkit::pellets("shotgun_zero_mp"), 0, 0).shared(),
      zero_ranges(testkit::rifle("rifle_falloff_mp"), 0, 500).shared()};
  auto table = sim::weapon::weapon_table::build_from_list(zone);
  EXPECT_TRUE(table.has_value());
  return std::move(*table);
}

// Members are built in declaration order: params and hooks stand before fire, which is built from
// them, and run comes first because game_ctx and raised need its server. Moving fire up would hand
// it objects that are not yet constructed.
struct FireFixture : ::testing::Test {
  FireFixture()
      : run(kScript),
        game_ctx(script::game_context(*run.host, run.vm())),
        weapons(weapon_table()),
        fire{game_ctx, weapons, params, hooks} {
    scene.install(run.testing_game());
    level().level_time = 1000;
    place_player(run.fixture, 0, {.team = GameClient::kTeamAxis});
    // On the other team and straight down player 0's default aim, so a level shot counts as an
    // enemy hit.
    place_player(run.fixture, 1, {.origin = {200, 0, 0}, .team = GameClient::kTeamAllies});
  }
  LevelState& level() { return run.server().level; }
  std::uint16_t weapon(std::string_view name) const { return sim::weapon::weapon_table::weapon_index(weapons, name); }
  // One command's weapon events, as movement left them.
  void events(std::initializer_list<sim::weapon::WeaponEventRecord> list, std::uint16_t client = 0) {
    sim::pm::MoveContext move = sim::pm::new_move(level().clients[client].ps, std::make_shared<const sim::pm::MoveParams>());
    for (const auto& e : list) move.weapon_events.add(e);
    fire_weapon(fire, client, move);
  }
  void watch(std::uint16_t entity, std::string_view event) {
    run.call("watch", {gsc::value::new_string(event)}, gsc::vm::entity_object(run.vm(), entity, 0));
  }
  std::string heard() {
    const auto v = gsc::value::get_field(*run.vm().level, "heard");
    return v && v->kind() == gsc::ValueKind::String ? std::string(v->text().view()) : "";
  }
  std::vector<std::uint8_t> temp_event_codes() { return raised.codes(); }
  const sim::pm::FireFrame frame_of(std::uint16_t client) {
    const auto& ps = level().clients[client].ps;
    return sim::pm::fire_frame({ps.origin[0], ps.origin[1], ps.origin[2] + ps.eye_height},
                               {ps.view_angles[0], ps.view_angles[1], ps.view_angles[2]});
  }

  script::testing::ScriptRunner run;
  game::GameContext game_ctx;
  sim::weapon::WeaponTable weapons;
  sim::pm::MoveParams params;
  RecordingFireHooks hooks;
  FireContext fire;
  game::testing::Scene scene = game::testing::box_room();
  tempev::testing::Recorder raised{run.server().level.temp_events};
};

TEST_F(FireFixture, WeaponZeroOnlyNotifiesWeaponFired) {
  watch(0, "weapon_fired");
  const std::uint64_t random = level().random_state;
  events({record::Fire{.weapon = 0}});
  EXPECT_EQ(heard(), "weapon_fired ");
  EXPECT_TRUE(temp_event_codes().empty());
  EXPECT_EQ(level().counters.shots, 0u);
  EXPECT_EQ(level().random_state, random) << "no kick drawn";
  EXPECT_TRUE(hooks.kicks.empty());
}

TEST_F(FireFixture, ARifleShotHitsCountsAndKicks) {
  // A second level starts from the same random state and makes four kick draws. If the shot leaves
  // the real level in the same state, it drew four times as well.
  LevelState expected_random;
  expected_random.random_state = level().random_state;
  std::array<float, 4> r{};
  for (float& v : r) v = game::random_kick_fraction(expected_random);

  events({record::Fire{.last = true, .weapon = weapon("rifle_mp")}});
  // The shot's event comes before the impact's, and the slot checks below depend on that order.
  EXPECT_EQ(temp_event_codes(), (std::vector<std::uint8_t>{135, 128}));
  const net::EntityState& shot = level().temp_events.slots[0].state;
  EXPECT_EQ(shot.other_num, 0);
  EXPECT_EQ(shot.event_parm, 1) << "the shot emptied the clip";
  EXPECT_EQ(shot.origin[2], 60.0f);
  const net::EntityState& impact = level().temp_events.slots[1].state;
  EXPECT_EQ(impact.event_parm, 7);
  EXPECT_EQ(impact.other_num, 0);
  EXPECT_EQ(level().counters.shots, 1u);
  EXPECT_EQ(level().clients[0].shots_fired, 1);
  EXPECT_EQ(level().counters.hits, 1u);
  EXPECT_EQ(level().clients[0].enemy_hits, 1);

  // The kick: the hip group (3..3, 4..4 pairs are C and D of the aiming group; hip is 4..4 and 5..5).
  ASSERT_EQ(hooks.kicks.size(), 1u);
  EXPECT_EQ(hooks.kicks[0].first, 4.0f);
  EXPECT_EQ(hooks.kicks[0].second, 5.0f);
  EXPECT_EQ(level().random_state, expected_random.random_state) << "four kick draws";
}

// A record's damage range of 0 or less reaches as far as a range can: a shotgun storing 0 fires pellets that
// reach the target, and a rifle with a full-damage range of 0 keeps its full damage short of its minimum's
// range.
TEST_F(FireFixture, DamageRangesOfZeroReachAsFarAsTheyCan) {
  events({record::Fire{.weapon = weapon("shotgun_zero_mp")}});
  EXPECT_GT(level().counters.hits, 0u) << "pellets reached the target 200 units away";
  ASSERT_FALSE(hooks.trigger_damage.empty());
  // Ranges of 0 taken literally would put the target past both of them and give at most the
  // minimum of 10.
  EXPECT_EQ(hooks.trigger_damage.front(), 50) << "the full damage";

  hooks.trigger_damage.clear();
  place_player(run.fixture, 1, {.origin = {250, 0, 0}, .team = GameClient::kTeamAllies});
  events({record::Fire{.weapon = weapon("rifle_falloff_mp")}});
  ASSERT_EQ(hooks.trigger_damage.size(), 1u);
  // A plain falloff from 0 to 500 would give about 25 at 250 units, midway between 40 and 10.
  EXPECT_EQ(hooks.trigger_damage[0], 40) << "the rifle's full damage, halfway to its minimum's range";
}

TEST_F(FireFixture, ShotsAreRewoundOnlyWithinTheWindow) {
  cvar::set(run.server().cvars, "sv_fps", "20");  // a frame of 50 ms
  cvar::set(run.server().cvars, "g_antilag", "1");
  auto& lag = run.state.game.lag;
  // Player state and entity get the same position. The level time is set first, as record is
  // passed no time of its own.
  const auto move_target = [&](std::int32_t time, float y) {
    level().level_time = time;
    level().clients[1].ps.origin[1] = y;
    level().entities[1].origin[1] = y;
    lagcomp::record(run.server(), lag);
  };
  // This record is older than the oldest shot tried, so positions exist on both sides of 599 and
  // 600. The miss at 599 therefore comes from the shot's age and not from a lack of history.
  move_target(550, 0.0f);
  move_target(900, 0.0f);
  move_target(1000, 100.0f);  // out of the line of fire now
  struct Case {
    std::int32_t shot_time;
    bool hit;
  };
  // The level time stays 1000, so the shots are 40, 50, 100, 400 and 401 ms old. Those of 100 and
  // 400 ms meet the target at its old y of 0; at 401 ms the window is over and the target counts
  // at 100, out of the line.
  for (const Case c : {Case{960, false}, Case{950, false}, Case{900, true}, Case{600, true}, Case{599, false}}) {
    SCOPED_TRACE(c.shot_time);
    const std::int32_t hits = level().clients[0].enemy_hits;
    fire_bullets(fire, 0, weapon("rifle_mp"), frame_of(0), 0.0f, c.shot_time);
    EXPECT_EQ(level().clients[0].enemy_hits - hits, c.hit ? 1 : 0);
    EXPECT_EQ(level().entities[1].origin[1], 100.0f) << "restored";
  }
}

TEST_F(FireFixture, MeleeDamageGetsARandomBonus) {
  // Forty swings take at most 40 * 104 = 4160, so this health outlasts them and no death cuts the
  // series short. The box below, centred on the entity at the shooter's eye height of 60, is what
  // the swing meets.
  const std::uint16_t target = place_entity(run.fixture, {40, 0, 60}, 100000);
  scene.boxes.push_back({.mins = {32, -8, 52}, .maxs = {48, 8, 68}, .entity = target});
  std::int32_t lowest = 1000;
  std::int32_t highest = 0;
  for (int i = 0; i < 40; ++i) {
    const std::int32_t health = level().entities[target].health;
    events({record::Melee{.weapon = weapon("pistol_mp")}});
    const std::int32_t dealt = health - level().entities[target].health;
    lowest = std::min(lowest, dealt);
    highest = std::max(highest, dealt);
  }
  EXPECT_GE(lowest, 100);
  EXPECT_LE(highest, 104);
  // The two bounds alone would also pass with a fixed 100; this one shows that the bonus varies.
  EXPECT_LT(lowest, highest);
  EXPECT_EQ(hooks.trigger_damage.size(), 40u);
  EXPECT_EQ(level().temp_events.slots[0].state.event, 144) << "a hit on something that is no player";
  EXPECT_EQ(level().temp_events.slots[0].state.model, target);

  // A miss still draws and tells the damage triggers.
  level().entities[target].origin = {};
  // The target's box was pushed last, so this removes it and leaves the room as it was.
  scene.boxes.pop_back();
  const std::uint64_t before = level().random_state;
  events({record::Melee{.weapon = weapon("pistol_mp")}});
  EXPECT_NE(level().random_state, before);
  EXPECT_EQ(hooks.trigger_damage.size(), 41u);
}

TEST_F(FireFixture, RocketsFlyAlongTheAimAndKickTheShooterBack) {
  // Turned to +y, so the checks cannot pass on the default aim along +x.
  level().clients[0].ps.view_angles[1] = 90.0f;
  events({record::Fire{.weapon = weapon("rpg_mp")}});
  ASSERT_EQ(hooks.rockets.size(), 1u);
  const sim::pm::FireFrame frame = frame_of(0);
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_NEAR(hooks.rockets[0].direction[axis], frame.forward[axis], 1e-6f) << axis;
    EXPECT_NEAR(level().clients[0].ps.velocity[axis], -64.0f * frame.forward[axis], 1e-4f) << axis;
  }
  EXPECT_EQ(hooks.rockets[0].owner, 0);

  hooks.launches_fail = true;
  events({record::Fire{.weapon = weapon("rpg_mp")}});
  // The pushes add up: -64 from the first shot and -64 from the failed one.
  EXPECT_NEAR(level().clients[0].ps.velocity[1], -128.0f, 1e-3f) << "kicked back after a failed launch too";
  ASSERT_FALSE(level().queued_prints.empty());
  EXPECT_EQ(level().queued_prints.back(), "fire_rocket: unknown weapon 9\n");
}

TEST_F(FireFixture, GrenadesAreThrownAndLaunched) {
  level().clients[0].ps.velocity[0] = 100.0f;
  // Differs from the event's fuse_left of 1500, so the fuse check below tells which of the two the
  // launch takes.
  level().clients[0].ps.grenade_time_left = 1800;
  events({record::OffhandThrow{.weapon = weapon("frag_grenade_mp"), .fuse_left = 1500}});
  ASSERT_EQ(hooks.grenades.size(), 1u);
  // Refers into the vector, which the next launch may reallocate, so it must not be read after
  // that.
  const GrenadeLaunch& thrown = hooks.grenades[0];
  // The forward speed adds to the throw speed along the aim, 600 + 50 = 650 on x, with the 100 up
  // on z. The player's own 100 is not mixed in; it shows in inherited.
  EXPECT_EQ(thrown.velocity, (Vec3{650, 0, 100})) << "speed, speed up and forward speed";
  EXPECT_TRUE(thrown.tumble);
  EXPECT_EQ(thrown.fuse_ms, 1500);
  EXPECT_GT(thrown.inherited[0], 0.0f);
  EXPECT_EQ(level().clients[0].ps.grenade_time_left, 0);

  level().clients[0].ps.grenade_time_left = 700;
  events({record::Fire{.weapon = weapon("gl_mp")}});
  ASSERT_EQ(hooks.grenades.size(), 2u);
  EXPECT_EQ(hooks.grenades[1].velocity, (Vec3{1200, 0, 100}));
  EXPECT_FALSE(hooks.grenades[1].tumble);
  EXPECT_EQ(hooks.grenades[1].fuse_ms, 0);
  EXPECT_EQ(level().clients[0].ps.grenade_time_left, 700) << "a launcher leaves the hand's grenade alone";

  hooks.launches_fail = true;
  events({record::OffhandThrow{.weapon = weapon("frag_grenade_mp"), .fuse_left = 1500}});
  EXPECT_EQ(level().queued_prints.back(), "fire_grenade: spawn_entity: no free entities\n");
}

TEST_F(FireFixture, TheGrenadeInTheHandCreditsItsOwner) {
  place_player(run.fixture, 2, {.origin = {0, 300, 0}, .team = GameClient::kTeamAxis});
  hooks.grenade_owner = 1;
  events({record::GrenadeExplodeInHand{.weapon = weapon("frag_grenade_mp")}}, 2);
  EXPECT_EQ(level().clients[2].ps.move_type, 7);
  EXPECT_EQ(level().counters.kills, 1u) << "killed by the grenade's owner";

  // Without an owner the death is the victim's own: deaths rises to 2 while kills stays at 1.
  hooks.grenade_owner = kNoEntity;
  events({record::GrenadeExplodeInHand{.weapon = weapon("frag_grenade_mp")}}, 0);
  EXPECT_EQ(level().clients[0].ps.move_type, 7);
  EXPECT_EQ(level().counters.kills, 1u) << "a suicide";
  EXPECT_EQ(level().counters.deaths, 2u);
}

TEST_F(FireFixture, BrassDetonateAndReload) {
  watch(0, "detonate");
  watch(0, "reload");
  events({record::RechamberDone{.weapon = weapon("rifle_mp")}, record::Detonate{}, record::ReloadAddAmmo{},
          record::RechamberDone{.weapon = 0}});
  // Two RechamberDone records went in and one event came out, since weapon 0 ejects no brass.
  EXPECT_EQ(temp_event_codes(), (std::vector<std::uint8_t>{142}));
  EXPECT_EQ(heard(), "detonate reload ");
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(run.errors.empty()) << run.errors.front();
}

}  // namespace
}  // namespace server::fire

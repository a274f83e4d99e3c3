// Player corpses through the script host, in the box room: the clone, its death animation, the eight
// corpse slots and the first steps of its physics.
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "server/game/testing/players.h"
#include "server/game/link/corpse.h"
#include "server/game/link/testing/mover_scene.h"

namespace server::script {
namespace {

using testing::integer;

// Tests the corpse builtins through script threads, with the world stepped where the physics
// matters. The fixture places two players, a watcher and a dying one; move_dying sets the state a
// clone is made from, and clone() returns the corpse's entity number. The tests cover the choice
// of animation, the copied look and record, the reuse of slots 64 to 71, the refusals, and how a
// corpse lands or is freed.
constexpr std::string_view kScript = R"(
clone(d) { c = self cloneplayer(d); if (!isdefined(c)) return -1; return c getentitynumber(); }
cloneNone() { return self cloneplayer(); }
corpseAnim() { return self getcorpseanim(); }
ragdoll() { self startragdoll(); }
ragdollWith(x) { self startragdoll(x); }
isRag() { return self isragdoll(); }
)";

constexpr std::uint16_t kWatcher = 0;  // the first client in game: the corpses' reference point
constexpr std::uint16_t kDying = 1;

// A player whose animation plays the same one-shot whenever it is asked.
struct OneShotHooks final : game::GameHooks {
  // The returned view points at a literal, which lives for the whole program, so it stays valid
  // after the call.
  std::string_view special_animation(const Server&, std::uint16_t) const override { return "pb_runjump_land"; }
};

struct Corpses : ::testing::Test {
  Corpses() : s(kScript) {
    game::init_game(s.server().level, 4);
    game::testing::place_player(s.run.fixture, kWatcher, {.origin = {0, 0, 0}});
    game::testing::place_player(s.run.fixture, kDying, {.origin = {100, 0, 0}, .team = 2});
    // The level holds its own copy of the time, and a corpse's start time comes from it, so both
    // clocks start equal.
    s.server().level.level_time = s.server().level_time;
  }
  GameClient& dying() { return s.server().level.clients[kDying]; }
  // Writes the position to both the client's player state and its entity so that the two agree;
  // the velocity and the yaw are read from the player state by cloneplayer.
  void move_dying(const Vec3& at, const Vec3& velocity = {}, float yaw = 0.0f) {
    GameClient& c = dying();
    for (int axis = 0; axis < 3; ++axis) {
      c.ps.origin[axis] = at[axis];
      c.ps.velocity[axis] = velocity[axis];
    }
    c.ps.view_angles[1] = yaw;
    s.entity(kDying).origin = at;
  }
  std::int32_t clone(std::int32_t duration = 1000) {
    const auto v = s.call_on(kDying, "clone", {integer(duration)});
    // Three outcomes stay apart: an entity number for a corpse, -1 from the script when the clone
    // is undefined, and -2 when the thread gave no value, as after an error.
    return v ? v->as_int() : -2;
  }
  std::string error_of(std::uint16_t n, std::string_view f, std::vector<gsc::Value> args = {}) {
    s.run.errors.clear();
    s.call_on(n, f, std::move(args));
    return s.run.errors.empty() ? std::string() : s.run.errors.back();
  }

  link::testing::MoverScene s;
};

TEST_F(Corpses, TheDeathAnimationFollowsTheRunAgainstTheView) {
  struct Case {
    float heading;  // of the velocity, degrees
    float speed;
    std::string_view animation;
  };
  // With the view at 30, a heading of 210 is 180 away and falls back, 120 is 90 to the left, and
  // -60 is 90 to the right. The last three cases sit either side of 45 degrees: 76 is 46 off and
  // goes left, -14 is 44 off and still counts as forward, -16 is 46 off and goes right. The first
  // two are too slow for the heading to count.
  const float yaw = 30.0f;
  const Case cases[] = {
      {0, 0, "pb_death_run_onfront"},          {0, 39, "pb_death_run_onfront"},
      {30, 200, "pb_death_run_forward_crumple"}, {210, 200, "pb_death_run_back"},
      {120, 200, "pb_death_run_left"},          {-60, 200, "pb_death_run_right"},
      {76, 200, "pb_death_run_left"},           {-14, 200, "pb_death_run_forward_crumple"}, {-16, 200, "pb_death_run_right"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heading);
    const float radians = c.heading * 3.14159265f / 180.0f;
    const Vec3 velocity = {c.speed * std::cos(radians), c.speed * std::sin(radians), 0};
    EXPECT_EQ(link::death_animation(velocity, yaw), c.animation);
  }
  // Through the method: the five, each as its corpse's animation.
  for (const std::size_t i : {0, 2, 3, 4, 5}) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.animation);
    const float radians = c.heading * 3.14159265f / 180.0f;
    move_dying({100, 0, 0}, {c.speed * std::cos(radians), c.speed * std::sin(radians), 0}, yaw);
    const std::int32_t corpse = clone();
    // Corpses start at entity 64, so this also rules out the -1 and -2 that clone() gives on
    // failure.
    ASSERT_GE(corpse, 64);
    const auto anim = s.call_on(static_cast<std::uint16_t>(corpse), "corpseAnim");
    ASSERT_TRUE(anim.has_value());
    EXPECT_EQ(anim->kind(), gsc::ValueKind::Animation);
    EXPECT_EQ(anim->text().view(), c.animation);
  }
}

TEST_F(Corpses, TheCloneLooksLikeThePlayerAndKeepsItsRecord) {
  GameEntity& body = s.entity(kDying);
  // The model, attachment, hidden part, animation byte and time are set to values of their own, so
  // a field that was not copied shows up below.
  body.model = "body_mp";
  body.attachments.push_back({"head_mp", "j_head", false});
  body.hidden_parts[1] = 0x40;
  dying().anim_byte = 9;
  s.server().level.level_time = 2000;
  move_dying({100, 50, 0}, {300, -300, 50}, 90.0f);
  OneShotHooks hooks;
  s.run.state.game.hooks = &hooks;
  // The clock is at 2000, so adding the largest 32-bit duration would overflow; the end time must
  // stay at the maximum instead.
  const std::int32_t n = clone(std::numeric_limits<std::int32_t>::max());
  // The hooks object is local to the test, while the fixture outlives the test body. The pointer
  // is put back before the assertion below, which can leave the function early.
  s.run.state.game.hooks = &game::no_hooks();
  ASSERT_EQ(n, 64);
  const GameEntity& corpse = s.entity(64);
  EXPECT_EQ(corpse.model, "body_mp");
  EXPECT_EQ(corpse.origin, (Vec3{100, 50, 0}));
  EXPECT_EQ(corpse.angles, (Vec3{0, 90, 0}));
  EXPECT_EQ(corpse.contents, link::kLiveCorpseContents);
  EXPECT_EQ(corpse.attachments.size(), 1u);
  EXPECT_EQ(corpse.hidden_parts[1], 0x40u);
  EXPECT_TRUE(corpse.animations.empty());
  ASSERT_TRUE(corpse.corpse);
  const CorpseState& record = *corpse.corpse;
  // Without the limit's cvar the horizontal speeds above 80 are cut; the others are kept.
  EXPECT_EQ(record.velocity, (Vec3{80, -300, 50}));
  EXPECT_EQ(record.start_time, 2000);
  EXPECT_EQ(record.end_time, std::numeric_limits<std::int32_t>::max()) << "the end time saturates";
  EXPECT_EQ(record.source, kDying);
  EXPECT_EQ(record.team, 2);
  EXPECT_EQ(record.animation_byte, 9);
  EXPECT_EQ(record.animation_index, 3) << "the landing the player's animation played";
  // The record holds only the low eight bits of the level's counter, hence the cast.
  EXPECT_EQ(record.sequence, static_cast<std::uint8_t>(s.server().level.corpse_counter));
  EXPECT_EQ(record.state, CorpseState::kFalling);
}

TEST_F(Corpses, TheNinthTakesTheFarthestSlotAndTiesGoHigh) {
  // Distances from the watcher at the origin: slots 65 and 67 are the farthest, at 500.
  const float x[] = {100, 500, 200, 500, 50, 60, 70, 80};
  for (const float at : x) {
    move_dying({at, 0, 0});
    ASSERT_GE(clone(), 64);
  }
  // Free slots are taken from the lowest up, so the eight clones lie in the order of the table:
  // slot 64 at 100, 65 at 500, up to 71 at 80.
  for (std::uint16_t n = 64; n < 72; ++n) EXPECT_EQ(s.entity(n).origin[0], x[n - 64]);
  // The slots are full now. 65 and 67 tie at 500 and the higher number goes first; 67 then holds
  // the new corpse at -30, which leaves 65 as the single farthest for the next clone.
  move_dying({-30, 0, 0});
  EXPECT_EQ(clone(), 67);
  EXPECT_EQ(s.entity(67).origin[0], -30.0f);
  EXPECT_EQ(clone(), 65);
  // The reference is the first client in game, not the dying one.
  s.server().level.clients[kWatcher].connection_state = GameClient::kConnecting;
  s.server().level.clients[kDying].ps.origin[0] = 60;
  move_dying({60, 0, 0});
  EXPECT_EQ(clone(), 66) << "the farthest from the dying player at 60 is slot 66 at 200";
}

TEST_F(Corpses, MethodRefusals) {
  const std::uint16_t plain = s.place({});
  EXPECT_EQ(error_of(plain, "clone", {integer(5)}), fmt::format("entity {} is not a player", plain));
  // Run on a real player, because on any other entity the player check would answer before the
  // missing duration.
  EXPECT_EQ(error_of(kDying, "cloneNone"), "parameter 1 does not exist");
  EXPECT_EQ(error_of(kDying, "clone", {testing::num(5)}), "type float is not an int");
  EXPECT_EQ(error_of(kDying, "corpseAnim"), "Only valid on player corpses");
  EXPECT_EQ(error_of(plain, "ragdollWith", {testing::str("x")}), "type string is not an int");
  // The string argument was refused before the flag was written, so it still reads 0.
  EXPECT_EQ(s.call_on(plain, "isRag")->as_int(), 0);
  EXPECT_EQ(error_of(plain, "ragdoll"), "");
  EXPECT_EQ(s.call_on(plain, "isRag")->as_int(), 1);
  EXPECT_EQ(error_of(plain, "ragdollWith", {integer(3)}), "");
  // No slot was taken by the refused clones.
  for (std::uint16_t n = 64; n < 72; ++n) EXPECT_FALSE(game::entity_in_use(s.server(), n));
}

TEST_F(Corpses, ACorpseOnTheFloorLandsAtOnceAndStopsAnimatingAtItsEnd) {
  move_dying({100, 0, 0}, {0, 0, 0}, 45.0f);
  const std::int32_t n = clone(200);
  ASSERT_EQ(n, 64);
  // After the first step the corpse is on the ground with its yaw kept, but its contents are still
  // those of a playing animation; they change only in the later steps, once the 200 given as
  // duration has run out.
  s.step(1);
  const GameEntity& corpse = s.entity(64);
  EXPECT_EQ(corpse.corpse->state, CorpseState::kOnGround);
  EXPECT_NEAR(corpse.origin[2], 0.0f, 1e-4f);
  EXPECT_NEAR(corpse.angles[0], 0.0f, 1e-3f);
  EXPECT_NEAR(corpse.angles[1], 45.0f, 1e-3f);
  EXPECT_EQ(corpse.contents, link::kLiveCorpseContents);
  s.step(4);
  EXPECT_EQ(s.entity(64).contents, game::kCorpseContents) << "the death animation is over";
}

TEST_F(Corpses, ACorpseDroppedInAKillingVolumeIsFreed) {
  // The player is placed 40 above the floor, so the corpse has to fall before it reaches the
  // volume, which lies below a height of 1.
  move_dying({100, 0, 40});
  ASSERT_EQ(clone(), 64);
  s.run.fixture.game->contents_at = [](const Vec3& p, std::uint16_t, std::uint32_t mask) {
    // The bit is returned only when the query's mask asks for it, so queries for other contents
    // still find empty space here.
    return p[2] < 1.0f ? mask & 0x80000000u : 0u;
  };
  s.step(10);
  EXPECT_FALSE(game::entity_in_use(s.server(), 64));
}

}  // namespace
}  // namespace server::script

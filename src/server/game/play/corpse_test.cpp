// Corpses and scripted animations in the play loop, against a real collision world: a corpse slides off a
// ledge, falls and comes to lie along the slope below; an entity's animations send their events.
#include <cmath>

#include <gtest/gtest.h>

#include "gsc/testing/fake_host.h"
#include "content/registry.h"
#include "server/game/testing/players.h"
#include "server/game/link/corpse.h"
#include "server/game/play/play.h"
#include "sim/playeranim/testing/sets.h"
#include "server/core/testing/server_fixture.h"
#include "testkit/clipmap/clipmap_builder.h"
#include "testkit/content/registry_filler.h"

namespace server::play {
namespace {

using game::testing::place_player;

constexpr std::string_view kDeath = "pb_death_run_onfront";

// The ledge room as the level's world. The fixture's entity world answers box sweeps from it.
struct LedgeLevel {
  LedgeLevel() {
    // A death animation of one second that carries the body 96 units forward.
    testkit::RegistryFiller(registry, content::zone_tag::kCommon)
        .anim(testkit::AnimSpec{.name = std::string(kDeath), .move = std::array<float, 3>{96, 0, 0}});
    f.content->registry = &registry;
    f.content->clip = testkit::corpse_ledge_room().shared();
    f.start_map();
    server().vm.reset();
    server().vm.emplace(gsc::testing::load_script("main() {}", f.clock));
    EXPECT_EQ(rules.bind_program(server(), *server().vm->program), std::nullopt);
    f.game->box_sweep = [this](const Vec3& a, const Vec3& b, const Vec3& lo, const Vec3& hi, std::uint16_t pass,
                               std::uint32_t mask) { return rules.sweep_box(a, b, lo, hi, pass, mask); };
    game::init_game(server().level, 2);
    server().level.frame_duration = 50;
  }
  Server& server() { return *f.server; }
  void frame(std::uint16_t n) {
    server().level.level_time += 50;
    ++server().level.frame_number;
    rules.run_entity(server(), n);
  }

  content::ContentRegistry registry = content::new_registry();
  server::testing::ServerFixture f;
  PlayRules rules;
};

TEST(PlayCorpses, ACorpseSlidesOffTheLedgeFallsAndLiesAlongTheSlope) {
  LedgeLevel level;
  Server& server = level.server();
  place_player(level.f, 0, {.origin = {-60, 0, testkit::kCorpseLedgeHeight}});
  const auto n = link::clone_player(server, *level.rules.state().game.hooks, 0, 10'000, kDeath);
  ASSERT_EQ(n, 64);
  const GameEntity& corpse = server.level.entities[64];

  level.frame(64);
  EXPECT_EQ(corpse.corpse->state, CorpseState::kOnGround) << "made on the ledge, it lands at once";
  EXPECT_NEAR(corpse.origin[2], testkit::kCorpseLedgeHeight, 0.5f);
  bool fell = false;
  for (int i = 0; i < 60; ++i) {
    level.frame(64);
    fell = fell || corpse.corpse->state == CorpseState::kFalling;
  }
  EXPECT_TRUE(fell) << "it went over the edge";
  EXPECT_EQ(corpse.corpse->state, CorpseState::kOnGround);
  EXPECT_GT(corpse.origin[0], 15.0f);
  EXPECT_LT(corpse.origin[2], 32.0f);
  // The slope falls 1 in 8 along +x: the body pitches down by that much and keeps its heading.
  const float pitch = std::atan(0.125f) * 180.0f / 3.14159265f;
  EXPECT_NEAR(corpse.angles[0], pitch, 0.5f);
  EXPECT_NEAR(std::remainder(corpse.angles[1], 360.0f), 0.0f, 0.5f);
  EXPECT_NEAR(std::remainder(corpse.angles[2], 360.0f), 0.0f, 0.5f);
}

// A corpse's one-shot travels as the player's did: its legs toggle is the one the player's entity state
// carried when the clone was made.
TEST(PlayCorpses, ACorpseCarriesThePlayersLegsToggle) {
  server::testing::ServerFixture f;
  f.start_map();
  Server& server = *f.server;
  const content::ContentRegistry registry = sim::playeranim::test::player_registry();
  f.content->registry = &registry;
  server.vm.reset();
  server.vm.emplace(gsc::testing::load_script("main() {}", f.clock));
  PlayRules rules;
  ASSERT_EQ(rules.bind_program(server, *server.vm->program), std::nullopt);
  place_player(f, 0, {});
  server.level.clients[0].ps.ground_entity = kWorldEntity;
  server.level.frame_duration = 50;
  ASSERT_TRUE(rules.state().game.hooks->load_player_hit_model(server));
  rules.end_client_frame(server, 0);
  server.level.entities[0].health = 0;  // dead: the death starts as a one-shot
  rules.end_client_frame(server, 0);
  net::EntityState player{};
  rules.snapshot_records()->player_anims(server, 0, player);
  ASSERT_NE(player.legs_anim_aux, 0);

  const auto n = link::clone_player(server, *rules.state().game.hooks, 0, 5000, kDeath);
  ASSERT_TRUE(n);
  EXPECT_EQ(server.level.entities[*n].corpse->animation_byte, player.legs_anim_aux);
  const auto body = rules.snapshot_records()->record_state(server, *n, net::EntityState{});
  ASSERT_TRUE(body);
  EXPECT_EQ(body->state.legs_anim_aux, player.legs_anim_aux);
}

TEST(PlayAnimations, TheDriverSendsAnEntitysNotesAsNotifies) {
  LedgeLevel level;
  Server& server = level.server();
  testkit::RegistryFiller(level.registry, content::zone_tag::kCommon)
      .anim(testkit::AnimSpec{.name = "wave", .notes = {{"fire", 0.5f}}});
  const auto info = content::find_slot5_asset(level.registry, "wave");
  ASSERT_TRUE(info);
  const std::uint16_t n = game::testing::place_entity(level.f, {0, 0, 0});
  GameEntity& e = server.level.entities[n];
  e.has_anim_tree = true;
  e.animations.push_back({.animation = info, .notify_name = std::make_shared<const std::string>("waving")});
  const auto first = level.rules.advance_anim_tree(server, n, 0.75);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, "waving");
  EXPECT_EQ(first->argument, "fire");
  EXPECT_NEAR(first->consumed_seconds, 0.5, 1e-6);
  const auto second = level.rules.advance_anim_tree(server, n, 0.75 - first->consumed_seconds);
  EXPECT_FALSE(second);
  const auto end = level.rules.advance_anim_tree(server, n, 1.0);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->argument, "end");
  // A freed entity or one whose list is gone sends nothing.
  e.has_anim_tree = false;
  EXPECT_FALSE(level.rules.advance_anim_tree(server, n, 1.0));
  EXPECT_FALSE(level.rules.advance_anim_tree(server, 900, 1.0));
}

}  // namespace
}  // namespace server::play

// Shots at the synthetic install's players: its common zone holds the stock body and head, so the play
// rules pose every player with them and a bullet meets the posed body, not the stance box.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/zones.h"
#include "gsc/compiler.h"
#include "gsc/vm.h"
#include "server/core/testing/server_fixture.h"
#include "server/game/fire/fire.h"
#include "server/game/play/play.h"
#include "server/game/testing/players.h"
#include "sim/pm/params.h"
#include "sim/weapon/table.h"
#include "testkit/clipmap/clipmap_builder.h"
#include "testkit/install/main_job.h"
#include "testkit/temp_dir.h"

namespace server::play {
namespace {

using game::testing::place_player;
using game::testing::Stance;

// The game's damage callback, which the hit leaves queued with its damage and hit location.
gsc::Vm damage_program(const platform::Clock& clock) {
  const gsc::ScriptSource source{game::kCallbackScript, R"(
CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j) {}
)"};
  auto program = gsc::compiler::compile(std::span(&source, 1), gsc::builtins::standard_names(), true);
  EXPECT_TRUE(program.has_value());
  return gsc::vm::load_program(std::move(*program), clock).value();
}

// The box room with the install's common zone as the server's content and its weapons as the table; a
// rifleman at the origin and a target 200 units along +x facing him.
struct InstallTargets {
  explicit InstallTargets(Stance stance) {
    testkit::synthetic_install(dir.path());
    registry.client_assets = false;
    const auto read = content::read_zone(registry, dir / "zone/english/common_mp.ff", "common_mp",
                                         content::zone_tag::kCommon);
    EXPECT_TRUE(read.has_value()) << read.error();
    f.content->registry = &registry;
    f.content->clip = testkit::box_room().shared();
    f.start_map();
    std::vector<std::shared_ptr<const assets::zone::ZoneWeaponDef>> weapons;
    for (const char* name : {"rifle_mp", "pistol_mp"}) weapons.push_back(content::find_weapon(registry, name));
    auto table = sim::weapon::weapon_table::build_from_list(weapons);
    EXPECT_TRUE(table.has_value());
    if (table) server().weapons = std::move(*table);
    server().vm.reset();
    server().vm.emplace(damage_program(f.clock));
    EXPECT_EQ(rules.bind_program(server(), *server().vm->program), std::nullopt);
    place_player(f, 0, {.origin = {0, 0, 0}, .team = GameClient::kTeamAxis, .weapons = {"rifle_mp"}});
    place_player(f, 1, {.origin = {200, 0, 0}, .team = GameClient::kTeamAllies, .yaw = 180, .stance = stance});
    server().level.clients[1].ps.ground_entity = kWorldEntity;  // standing on the floor, not jumping
    server().level.frame_duration = 50;
    // The hit model is built at the first shot; a second of end frames settles the target into his stance.
    EXPECT_TRUE(rules.state().game.hooks->load_player_hit_model(server()));
    for (int i = 0; i < 20; ++i) {
      server().level.level_time += 50;
      rules.end_client_frame(server(), 1);
    }
  }
  Server& server() { return *f.server; }

  // A level shot from the rifleman at height z; the damage and hit location the game's callback is given,
  // none when the bullet found no player.
  struct Hit {
    std::int32_t damage;
    std::string location;
  };
  std::optional<Hit> shoot_at_height(float z) {
    auto& calls = rules.state().pending_calls;
    calls.clear();
    auto ctx = rules.context(server());
    if (!ctx) return std::nullopt;
    LevelFireHooks hooks(rules);
    const sim::pm::MoveParams params;
    fire::FireContext fire{*ctx, server().weapons, params, hooks};
    const auto rifle = sim::weapon::weapon_table::weapon_index(server().weapons, "rifle_mp");
    fire::fire_bullets(fire, 0, rifle, sim::pm::fire_frame({0, 0, z}, {0, 0, 0}), 0.0f, server().level.level_time);
    const auto call = std::ranges::find_if(calls, [](const game::PendingScriptCall& c) { return c.self == 1; });
    if (call == calls.end()) return std::nullopt;
    return Hit{call->arguments[2].as_int(), std::string(call->arguments[8].text().view())};
  }

  testkit::TempDir dir;
  content::ContentRegistry registry = content::new_registry();
  server::testing::ServerFixture f;
  PlayRules rules;
};

TEST(PosedHits, AShotOverACrouchingPlayersHeadMisses) {
  InstallTargets t(Stance::Crouch);
  // Inside the crouched box (50 high), above the crouched head (its top at 48).
  EXPECT_FALSE(t.shoot_at_height(49).has_value());
  const auto head = t.shoot_at_height(45);
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(head->location, "head");
  EXPECT_EQ(head->damage, 60) << "the rifle's 40 with its head multiplier of 1.5";
  const auto chest = t.shoot_at_height(32);
  ASSERT_TRUE(chest.has_value());
  EXPECT_EQ(chest->location, "torso_upper");
  EXPECT_EQ(chest->damage, 40);
}

// Where the stance box would call the hit by its share of the box's height, the posed body names the bone.
TEST(PosedHits, TheBoneHitNamesTheLocation) {
  struct Case {
    Stance stance;
    float z;
    const char* location;
  };
  const Case cases[] = {
      {Stance::Prone, 24, "head"},       // the prone box's 0.8 of its height would be the upper torso
      {Stance::Stand, 62, "neck"},       // the standing box's 0.89 would be the head
      {Stance::Stand, 67, "head"},
      {Stance::Stand, 38, "torso_lower"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.z);
    InstallTargets t(c.stance);
    const auto hit = t.shoot_at_height(c.z);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->location, c.location);
  }
}

}  // namespace
}  // namespace server::play

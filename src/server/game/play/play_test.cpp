/*
 * Exercises PlayRules against a fixture server, calling its frame steps directly instead of
 * running a game loop. The usual path is to start a map, swap the callback program into the
 * server's VM, bind it, place players, then run client think and the end frame and read the
 * results from the shared level state. Binding is what gives the rules their callbacks and
 * collision world, so several tests first check what a call does without it. Tests that need
 * collision use the box room, and those that need posed or animated bodies also supply an
 * animation registry before the bind. Time moves only when a test writes the level time and a
 * matching command time.
 */
#include "server/game/play/play.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "gsc/testing/fake_host.h"
#include "server/game/combat.h"
#include "server/game/testing/players.h"
#include "server/game/weapon_view.h"
#include "server/game/missile/missile.h"
#include "sim/playeranim/names.h"
#include "sim/playeranim/testing/sets.h"
#include "server/core/testing/server_fixture.h"
#include "server/game/tempev/testing/recorder.h"
#include "sim/pm/move.h"
#include "sim/weapon/table.h"
#include "server/core/cvar.h"
#include "server/core/ui.h"
#include "server/script/uicmd/uicmd.h"
#include "testkit/clipmap/clipmap_builder.h"
#include "testkit/clipmap/missile_range.h"
#include "testkit/entity_text.h"

namespace server::play {
namespace {

using game::testing::place_player;
using server::testing::ServerFixture;

// A level whose program holds the game's callback script.
gsc::Vm callback_program(const platform::Clock& clock) {
  // Only the connect and damage callbacks are defined. The first test relies on the killed
  // callback being absent, so adding it here would break that check.
  const gsc::ScriptSource source{game::kCallbackScript, R"(
CodeCallback_PlayerConnect() {}
CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j) {}
)"};
  auto program = gsc::compiler::compile(std::span(&source, 1), gsc::builtins::standard_names(), true);
  EXPECT_TRUE(program.has_value());
  return gsc::vm::load_program(std::move(*program), clock).value();
}

// The box room's map started with the callback program loaded, not yet bound.
Server& box_room_level(ServerFixture& f) {
  // The clip map goes into the content before the map starts, and the program replaces whatever
  // the map start left in the VM. A caller must bind afterwards, because the bind is given the
  // program that sits in the VM at that moment.
  f.content->clip = testkit::box_room().shared();
  f.start_map();
  f.server->vm.reset();
  f.server->vm.emplace(callback_program(f.clock));
  return *f.server;
}

TEST(PlayRules, BindsTheLevelAndRunsItsClientsThroughTheFrameSteps) {
  ServerFixture f;
  f.start_map();
  Server& server = *f.server;
  server.vm.reset();
  server.vm.emplace(callback_program(f.clock));
  PlayRules rules;
  ASSERT_EQ(rules.bind_program(server, *server.vm->program), std::nullopt);
  EXPECT_TRUE(rules.state().game.callbacks.player_connect.has_value());
  EXPECT_TRUE(rules.state().game.callbacks.player_damage.has_value());
  // The script does not define this callback. Its slot stays empty and the bind still succeeds, so
  // callbacks are optional one by one.
  EXPECT_FALSE(rules.state().game.callbacks.player_killed.has_value());

  place_player(f, 0, {.origin = {10, 20, 0}});
  server.level.level_time = 5000;
  UserCmd command;
  command.time = 5000;
  rules.client_think(server, 0, command);
  EXPECT_EQ(server.level.clients[0].command.time, 5000) << "think ran the command";
  rules.end_client_frame(server, 0);
  EXPECT_EQ(server.level.clients[0].ps.gravity, 800);
  rules.record_lag_compensation(server);
  ASSERT_FALSE(rules.state().game.lag.rings.empty());
  // One call records one sample for client 0, so a count above one would mean that a single frame
  // was stored more than once.
  EXPECT_EQ(rules.state().game.lag.rings[0].count, 1u);
}

// The end frame animates the players; once the hit model is built, shots trace the posed body and deaths
// last as long as their animation; a new level starts over.
TEST(PlayRules, PlayersAreAnimatedAndTracedAgainstTheirPosedBodies) {
  ServerFixture f;
  f.start_map();
  Server& server = *f.server;
  const content::ContentRegistry registry = sim::playeranim::test::player_registry();
  // The content holds a plain pointer to the local registry, so the registry has to stay alive for
  // as long as the rules animate players from it.
  f.content->registry = &registry;
  server.vm.reset();
  server.vm.emplace(callback_program(f.clock));
  PlayRules rules;
  ASSERT_EQ(rules.bind_program(server, *server.vm->program), std::nullopt);
  place_player(f, 0, {.origin = {100, 200, 0}, .yaw = 90});
  server.level.frame_duration = 50;

  // The reference is taken once and used again after the second bind below, so a rebind has to
  // keep the same hooks object.
  game::GameHooks& hooks = *rules.state().game.hooks;
  EXPECT_EQ(hooks.trace_posed_body(server, 0, {100, 300, 40}, {100, 100, 40}, true, 1.0f), std::nullopt)
      << "no hit model yet";
  EXPECT_EQ(hooks.death_anim_ms(server, 0), std::nullopt);
  // This end frame comes before the hit model is loaded, which shows that animation state is set
  // up without one.
  rules.end_client_frame(server, 0);
  ASSERT_NE(rules.player_anims().state(0), nullptr);
  EXPECT_TRUE(rules.player_anims().state(0)->initialized);

  ASSERT_TRUE(hooks.load_player_hit_model(server));
  // The frame is run again after the load, so the body is posed with the hit model present before
  // it is traced.
  rules.end_client_frame(server, 0);
  const auto hit = hooks.trace_posed_body(server, 0, {100, 300, 40}, {100, 100, 40}, true, 1.0f);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->location, 5) << "the pelvis, facing +y";
  // The ray runs 200 units along y and the player stands at its middle, so it meets the body near
  // fraction 0.5. That beats the limit of 1.0 above but not 0.3, so the same ray now reports
  // nothing.
  EXPECT_EQ(hooks.trace_posed_body(server, 0, {100, 300, 40}, {100, 100, 40}, true, 0.3f), std::nullopt)
      << "only hits nearer than the best so far";
  // At height 120 the same ray passes over the body, which shows that the pose is tested and not
  // just the player's position.
  EXPECT_EQ(hooks.trace_posed_body(server, 0, {100, 300, 120}, {100, 100, 120}, true, 1.0f), std::nullopt);
  EXPECT_EQ(hooks.death_anim_ms(server, 0), 1000) << "every test animation lasts a second";

  // The flag is raised by hand so that the check after the rebind proves the bind cleared it. The
  // animation state and the traceable body must be gone as well.
  rules.state().game.player_hit_model = true;
  ASSERT_EQ(rules.bind_program(server, *server.vm->program), std::nullopt);
  EXPECT_FALSE(rules.state().game.player_hit_model);
  EXPECT_EQ(rules.player_anims().state(0), nullptr);
  EXPECT_EQ(hooks.trace_posed_body(server, 0, {100, 300, 40}, {100, 100, 40}, true, 1.0f), std::nullopt);
}

// Without a bind the frame steps must return quietly. The command carries time 100 and the
// client's stored time stays 0, so the think did not even keep the command; finishing disconnects
// only has to return.
TEST(PlayRules, BeforeABindNothingRuns) {
  ServerFixture f;
  f.start_map();
  place_player(f, 0, {});
  PlayRules rules;
  UserCmd command;
  command.time = 100;
  rules.client_think(*f.server, 0, command);
  rules.finish_disconnects(*f.server);
  EXPECT_EQ(f.server->level.clients[0].command.time, 0);
}

// The console's devobjective reaches the level's slots through the game seam, as the builtins do.
TEST(PlayRules, DevobjectiveSetsTheObjectiveSlots) {
  ServerFixture f;
  f.start_map();
  Server& server = *f.server;
  PlayRules rules;
  GameSeam& seam = rules;
  // The seam answers with an empty optional on success and with the error text on refusal. The
  // fractions are cut toward zero: 10.7 becomes 10 and -20.2 becomes -20, where rounding down
  // would give -21.
  EXPECT_EQ(seam.set_objective(server, 2, "current", Vec3{10.7f, -20.2f, 30}, std::nullopt), std::nullopt);
  EXPECT_EQ(server.level.objectives[2].state, 3);
  EXPECT_EQ(server.level.objectives[2].origin, (Vec3{10, -20, 30}));
  EXPECT_EQ(seam.set_objective(server, 2, "empty", std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(server.level.objectives[2].state, 0);
  // The last valid slot is 15, so 16 is the first index to be refused.
  EXPECT_EQ(seam.set_objective(server, 16, "active", std::nullopt, std::nullopt),
            "index 16 is an illegal objective index. Valid indexes are 0 to 15\n");
  EXPECT_EQ(seam.set_objective(server, 1, "done", std::nullopt, std::nullopt),
            "Illegal objective state \"done\". Valid states are \"empty\", \"invisible\", \"current\", \"active\"\n");
  // A refused state name must leave the slot as it was.
  EXPECT_EQ(server.level.objectives[1].state, 0);
}

// devgrenade's grenade is the client's own, flying from where it is launched; an unknown weapon is refused
// with the launch's text, and before a bind there are no game rules to launch it.
TEST(PlayRules, DevgrenadeLaunchesTheClientsGrenade) {
  ServerFixture f;
  Server& server = box_room_level(f);
  game::testing::use_weapons(f, {testkit::grenade()});
  PlayRules rules;
  GameSeam& seam = rules;
  // The rules are not bound yet, so the refusal comes back before the weapon or the client
  // matters; client 0 has not even been placed.
  EXPECT_EQ(seam.launch_grenade(server, 0, 1, {0, 0, 60}, {0, 0, 0}, 100), std::string(kNoGameRules));
  ASSERT_EQ(rules.bind_program(server, *server.vm->program), std::nullopt);
  place_player(f, 0, {.origin = {0, 0, 0}});
  const auto frag = sim::weapon::weapon_table::weapon_index(server.weapons, "frag_grenade_mp");
  // Index 0 means no such weapon, so this stops the test if the weapon table was not filled.
  ASSERT_NE(frag, 0);
  const std::size_t before = server.level.entities.size();
  EXPECT_EQ(seam.launch_grenade(server, 0, frag, {0, 0, 60}, {100, 0, 0}, 100), std::nullopt);
  // A launch returns only an error or nothing, never the new entity's number, so the grenade is
  // found as the first entity that carries a missile record.
  const auto launched = std::find_if(server.level.entities.begin(), server.level.entities.end(),
                                     [](const GameEntity& e) { return e.missile != nullptr; });
  ASSERT_NE(launched, server.level.entities.end()) << before << " entities before";
  // Client 0 is a real owner. The optional keeps it apart from a missile that has no owner at all.
  EXPECT_EQ(launched->missile->owner, std::optional<std::uint16_t>(0));
  EXPECT_EQ(launched->origin, (Vec3{0, 0, 60}));
  EXPECT_EQ(launched->missile->weapon_def.name, "frag_grenade_mp");
  EXPECT_EQ(seam.launch_grenade(server, 0, 999, {0, 0, 60}, {}, 100), "unknown weapon 999");
}

// Follows the collision world from absent, to the bare map, to a map with a linked box, and back.
// The same trace is repeated around each link change so that only the change can explain a new
// result.
TEST(PlayRules, TheLevelWorldIsTheMapsClipMapWithItsLinkedEntities) {
  ServerFixture f;
  Server& server = box_room_level(f);
  PlayRules rules;
  EXPECT_FALSE(rules.has_world());
  EXPECT_EQ(rules.trace_line({0, 0, 100}, {0, 0, -100}, kNoEntity, 1).fraction, 1.0f) << "nothing without a world";
  ASSERT_EQ(rules.bind_program(server, *server.vm->program), std::nullopt);
  ASSERT_TRUE(rules.has_world());
  EXPECT_NE(rules.collision_world(), nullptr);

  const WorldTrace floor = rules.trace_line({0, 0, 100}, {0, 0, -100}, kNoEntity, 1);
  // The ray drops from 100 to -100 and the floor is at 0, so it is stopped after 100 of its 200
  // units, at fraction 0.5. The map itself is reported as the world entity.
  EXPECT_NEAR(floor.fraction, 0.5f, 0.01f);
  EXPECT_EQ(floor.entity, kWorldEntity);

  // The bounds are relative to the origin, so the box fills heights 48 to 80 and y from -16 to 16.
  // The ray at height 64 meets it at y -16, and once the box is passed over or unlinked it reaches
  // y 200 without touching a wall.
  rules.link(80, LinkRecord{.brush_model = std::nullopt, .contents = 1, .origin = {0, 0, 64}, .mins = {-16, -16, -16}, .maxs = {16, 16, 16}});
  const WorldTrace across = rules.trace_line({0, -200, 64}, {0, 200, 64}, kNoEntity, 1);
  EXPECT_EQ(across.entity, 80);
  EXPECT_TRUE(rules.test_position({0, 0, 64}, {-1, -1, -1}, {1, 1, 1}, kNoEntity, 1).solid);
  ASSERT_TRUE(rules.linked_bounds(80).has_value());
  EXPECT_EQ(rules.trace_line({0, -200, 64}, {0, 200, 64}, 80, 1).entity, kNoEntity) << "the pass entity is skipped";
  rules.unlink(80);
  EXPECT_FALSE(rules.linked_bounds(80).has_value());
  EXPECT_EQ(rules.trace_line({0, -200, 64}, {0, 200, 64}, kNoEntity, 1).entity, kNoEntity);

  // Client think now moves players: one in the air falls toward the floor.
  place_player(f, 0, {.origin = {0, 0, 120}});
  const float start_z = server.level.clients[0].ps.origin[2];
  // Level time and command time advance together by 50 ms a round, from 50 to 250. A move covers
  // the time since the last command, so repeating one time would leave the player hanging.
  for (int frame = 1; frame <= 5; ++frame) {
    server.level.level_time = 50 * frame;
    UserCmd command;
    command.time = server.level.level_time;
    rules.client_think(server, 0, command);
  }
  EXPECT_LT(server.level.clients[0].ps.origin[2], start_z);
}

TEST(PlayRules, PointContentsSeeTheMapsWaterAndTheLinkedEntities) {
  ServerFixture f;
  testkit::ClipMapBuilder room = testkit::box_room();
  // The water fills heights 0 to 32 in a square of 64 units either way. Points at 16 and 48
  // therefore lie inside it and above it.
  room.box({-64, -64, 0}, {64, 64, 32}, room.material("water", testkit::kSurfaceWater, testkit::kContentsWater));
  f.content->clip = room.shared();
  f.start_map();
  Server& server = *f.server;
  server.vm.reset();
  server.vm.emplace(callback_program(f.clock));
  PlayRules rules;
  EXPECT_EQ(rules.point_contents({0, 0, 16}, kNoEntity, 0x20), 0u) << "nothing without a world";
  ASSERT_EQ(rules.bind_program(server, *server.vm->program), std::nullopt);

  EXPECT_EQ(rules.point_contents({0, 0, 16}, kNoEntity, 0x20), 0x20u);
  EXPECT_EQ(rules.point_contents({0, 0, 48}, kNoEntity, 0x20), 0u) << "above the surface";
  EXPECT_EQ(rules.point_contents({0, 0, 16}, kNoEntity, 1), 0u) << "the mask keeps out the water";
  // The box sits at x 200, well outside the water. The query asks for both bits, 0x21, and gets
  // back just the box's bit 1.
  rules.link(80, LinkRecord{.brush_model = std::nullopt, .contents = 1, .origin = {200, 0, 64}, .mins = {-16, -16, -16}, .maxs = {16, 16, 16}});
  EXPECT_EQ(rules.point_contents({200, 0, 64}, kNoEntity, 0x21), 1u);
  EXPECT_EQ(rules.point_contents({200, 0, 64}, 80, 0x21), 0u) << "the pass entity is left out";
}

// Covers the bot path without any bind: thinking and commanded input work from the bot's own state
// and the times passed in.
TEST(PlayRules, BotsThinkThroughBotThinkAndDevbotfireStartsACommandedPress) {
  ServerFixture f;
  f.start_map();
  Server& server = *f.server;
  place_player(f, 0, {.bot = true, .yaw = 30.0f});
  // The bot state is attached by hand after the player is placed, and the think below works on
  // this same object through a reference.
  server.level.clients[0].bot = std::make_unique<BotState>(bot_spread(0));
  PlayRules rules;
  BotState& bot = *server.level.clients[0].bot;
  server.level.level_time = 1000;
  EXPECT_EQ(rules.bot_think(server, bot, 0, 1000).buttons, 0u);
  EXPECT_EQ(bot.spawn_time, 1000) << "the first playing think";
  rules.set_bot_input(server, 0, BotInput{.buttons = BotInput::kAttack, .duration_ms = 500});
  // The press is timed from the first think that sees it, not from when it was set at level time
  // 1000. From 1050 it lasts 500 ms, so 1549 still attacks and 1550 no longer does.
  EXPECT_EQ(rules.bot_think(server, bot, 0, 1050).buttons, BotInput::kAttack);
  EXPECT_EQ(rules.bot_think(server, bot, 0, 1549).buttons, BotInput::kAttack);
  EXPECT_EQ(rules.bot_think(server, bot, 0, 1550).buttons, 0u) << "the press ran its 500 ms";
  rules.set_bot_input(server, 5, BotInput{.buttons = BotInput::kAttack, .duration_ms = 500});  // no bot there
}

// Takes two entities from map text through spawning, linking, touching and looking. The radius
// trigger surrounds the player at the origin, while the use trigger lies ahead of him and is found
// by his view in the end frame.
TEST(PlayRules, SpawnedTriggersTouchUseAndHintThroughTheFrameSteps) {
  ServerFixture f;
  Server& server = box_room_level(f);
  PlayRules rules;
  ASSERT_EQ(rules.bind_program(server, *server.vm->program), std::nullopt);
  const auto entities = game::parse_entity_string(
      testkit::EntityText()
          .worldspawn()
          .entity({{"classname", "trigger_radius"}, {"radius", "40"}, {"height", "80"}, {"wait", "-1"}})
          .entity({{"classname", "trigger_use"}, {"origin", "80 0 60"}, {"cursorhint", "hint_activate"},
                   {"hintstring", "Press to plant"}})
          .text());
  ASSERT_TRUE(entities.has_value());
  ASSERT_EQ(rules.spawn_entities(server, *entities), std::nullopt);
  place_player(f, 0, {.origin = {0, 0, 0}});
  // The eye must be at height 60 for the look to reach the use trigger, which sits at 80 0 60,
  // level with the eye.
  server.level.clients[0].ps.view_height = 60.0f;
  // The fixture's game records the links; the level world behind the rules takes them as the game would.
  for (const auto& [number, record] : f.game->linked) rules.link(number, record);
  // The world entity takes none of the spawned numbers, so the two triggers get the first two in
  // the order of the text.
  constexpr std::uint16_t kRadius = kFirstSpawnedEntity;
  constexpr std::uint16_t kUse = kFirstSpawnedEntity + 1;
  EXPECT_EQ(server.level.entities[kUse].cursor_hint, 2u);
  EXPECT_EQ(netsv::config_string(server, 277), "Press to plant");

  // Touching only queues a pair of entities; nothing is run until the queue is handed over below.
  rules.run_touch_triggers(server, 0);
  ASSERT_EQ(server.level.touch_pairs.size(), 1u);
  EXPECT_EQ(server.level.touch_pairs[0].first, kRadius);
  EXPECT_EQ(server.level.entities[kRadius].free_time, server.level.level_time) << "wait -1 fires once";
  std::vector<TouchPair> taken;
  // The queue is swapped out before it is run, which leaves the level with an empty one. Running
  // the pairs must also empty the vector it was given.
  taken.swap(server.level.touch_pairs);
  EXPECT_FALSE(rules.run_queued_touches(server, taken));
  EXPECT_TRUE(taken.empty());

  rules.end_client_frame(server, 0);
  EXPECT_EQ(server.level.clients[0].cursor_hint_entity, kUse);
  EXPECT_EQ(server.level.clients[0].ps.cursor_hint_kind, 2);
  // The player state holds the number of the hint string, counted from 0, and not the config
  // string's own index: string 0 is the one found at 277 above.
  EXPECT_EQ(server.level.clients[0].ps.cursor_hint_string, 0);
}

// The movement cvars reach movement: with jump_height 100 a jump rises 100 units (v² = 2 × gravity × height),
// and config string 2 tells clients the one tunable that differs from its default.
TEST(PlayRules, AJumpRisesAsHighAsTheJumpHeightCvarSays) {
  ServerFixture f;
  Server& server = box_room_level(f);
  PlayRules rules;
  ASSERT_EQ(rules.bind_program(server, *server.vm->program), std::nullopt);
  cvar::set(server.cvars, "jump_height", "100");
  rules.publish_info_cvars(server, false);
  EXPECT_EQ(netsv::config_string(server, 2), "\\jump_height\\100");

  place_player(f, 0, {.origin = {0, 0, 0}});
  GameClient& jumper = server.level.clients[0];
  // Starts the player's clock just before the first command, so that command at 1010 is a 10 ms
  // step like the rest.
  jumper.ps.command_time = 1000;
  float peak = 0.0f;
  // With gravity 800 and height 100 the takeoff speed is 400, since 2 × 800 × 100 = 160000. The
  // jump is up for 2 × 400 / 800 = 1 second, so leaving at 1050 it lands near 2050 and the loop to
  // 2300 also sees it come to rest.
  for (std::int32_t t = 1010; t <= 2300; t += 10) {
    server.level.level_time = t;
    UserCmd command;
    command.time = t;
    // Jump is held for a single command, so the peak and the landing belong to one jump.
    command.buttons = t == 1050 ? sim::pm::Buttons::JUMP : 0;
    rules.client_think(server, 0, command);
    peak = std::max(peak, jumper.ps.origin[2]);
  }
  EXPECT_NEAR(peak, 100.0f, 0.5f);
  // A trace stops an eighth of a unit short of the face it reaches, so a landing rests that far above it.
  EXPECT_NEAR(jumper.ps.origin[2], 0.125f, 0.01f) << "back on the floor";
}

// The end frame tells each client which follow hints to show: what a spectator may do next, by whether it
// follows someone, with a delay or with free look, and whether it may watch any team.
TEST(PlayRules, TheEndFrameSetsTheFollowHints) {
  struct Case {
    const char* name;
    std::uint8_t session_state;
    bool following;
    float view_delay;
    std::uint8_t permissions;
    std::uint8_t flags;
  };
  constexpr std::uint8_t kAxis = GameClient::kWatchAxis;
  constexpr std::uint8_t kFree = GameClient::kFreeLook;
  // The flags add up bit by bit: 4 for a player, 2 for following, 8 for being able to pick someone
  // and 16 for free look. Following with free look is 2 + 8 + 16 = 26, while a view delay takes
  // away all but the 2. Free look alone names no team, so it does not earn the 8.
  const Case cases[] = {
      {"a player", GameClient::kPlaying, false, 0.0f, kAxis, 4},
      {"free to pick a player", GameClient::kSpectator, false, 0.0f, kAxis, 8},
      {"no team to watch", GameClient::kSpectator, false, 0.0f, kFree, 0},
      {"delayed, following nobody", GameClient::kSpectator, false, 2.0f, kAxis, 0},
      {"following", GameClient::kSpectator, true, 0.0f, kAxis, 10},
      {"following with free look", GameClient::kSpectator, true, 0.0f, kAxis | kFree, 26},
      {"following with a delay", GameClient::kSpectator, true, 2.0f, kAxis | kFree, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own server and rules, so no hint or follow target carries over from the
    // one before.
    ServerFixture f;
    f.start_map();
    Server& server = *f.server;
    server.vm.reset();
    server.vm.emplace(callback_program(f.clock));
    PlayRules rules;
    ASSERT_EQ(rules.bind_program(server, *server.vm->program), std::nullopt);
    place_player(f, 0, {});
    // The followed player is on the team that the permissions allow. The check after the end frame
    // makes sure the follow was kept, since a dropped one would make the flags belong to another
    // case.
    if (c.following) place_player(f, 1, {.team = GameClient::kTeamAxis});
    GameClient& watcher = server.level.clients[0];
    watcher.session_state = c.session_state;
    watcher.followed_client = c.following ? 1 : -1;
    watcher.view_delay = c.view_delay;
    watcher.spectate_permissions = c.permissions;
    rules.end_client_frame(server, 0);
    EXPECT_EQ(watcher.followed_client, c.following ? 1 : -1) << "the case keeps what it follows";
    EXPECT_EQ(watcher.ps.follow_hint_flags, c.flags);
  }
}

// A hit shows on the damage feedback and blooms the aim spread by the same amount, up to its top; the
// aimed weapon's idle sway is not the hit's.
TEST(PlayRules, AHitBloomsTheAimSpread) {
  ServerFixture f;
  f.start_map();
  Server& server = *f.server;
  server.vm.reset();
  server.vm.emplace(callback_program(f.clock));
  PlayRules rules;
  ASSERT_EQ(rules.bind_program(server, *server.vm->program), std::nullopt);
  place_player(f, 0, {});
  GameClient& c = server.level.clients[0];
  c.ps.aim_spread = 10.0f;
  c.damage_this_frame = 30;
  c.damage_origin = {100, 0, 0};
  rules.end_client_frame(server, 0);
  EXPECT_EQ(c.ps.damage_amount, 30u);
  // 10 of spread plus 30 of damage gives 40. Below, 250 plus 30 would be 280 and is held at 255.
  EXPECT_EQ(c.ps.aim_spread, 40.0f);
  EXPECT_EQ(c.ps.idle_sway_factor, 0.0f);
  c.ps.aim_spread = 250.0f;
  // The damage is set anew for each end frame, so the second frame stands for a second hit of the
  // same size.
  c.damage_this_frame = 30;
  rules.end_client_frame(server, 0);
  EXPECT_EQ(c.ps.aim_spread, 255.0f);
}

// Builds a grenade entity by hand and asks who should be credited for the one a client holds. The
// hook names the owner only when the held entity exists, is a missile and belongs to someone else;
// otherwise it answers with no entity. No bind is needed.
TEST(PlayRules, AGrenadeThrownBackIsCreditedToItsThrower) {
  ServerFixture f;
  Server& server = *f.server;
  f.start_map();
  place_player(f, 0, {});
  place_player(f, 1, {});
  GameEntity grenade = game::new_entity(EntityKind::General, "grenade");
  grenade.missile = std::make_shared<MissileRecord>();
  grenade.owner = 1;
  const std::uint16_t thrown = kFirstSpawnedEntity;
  server.level.entities.resize(thrown + 1);
  server.level.entities[thrown] = std::move(grenade);
  PlayRules rules;
  LevelFireHooks hooks(rules);
  // This refers straight to the player state's field, so each assignment below changes what the
  // next query sees.
  auto& held = server.level.clients[0].ps.throwback_entity;

  EXPECT_EQ(hooks.held_grenade_owner(server, 0), kNoEntity) << "nothing held";
  held = thrown;
  EXPECT_EQ(hooks.held_grenade_owner(server, 0), 1);
  server.level.entities[thrown].owner = 0;
  EXPECT_EQ(hooks.held_grenade_owner(server, 0), kNoEntity) << "its own grenade";
  server.level.entities[thrown].owner = 1;
  server.level.entities[thrown].missile.reset();
  EXPECT_EQ(hooks.held_grenade_owner(server, 0), kNoEntity) << "not a missile";
  held = 900;
  EXPECT_EQ(hooks.held_grenade_owner(server, 0), kNoEntity) << "a free slot";
}

// A moving player aiming the rifle down its sight: the weapon view's aim, not the plain view angles, steers
// the shot, and the shot's kick joins the view's kick angles. Without a current weapon the aim is not kept.
TEST(PlayRules, AnAimedShotLeavesAlongTheWeaponViewsAim) {
  ServerFixture f;
  Server& server = box_room_level(f);
  // The aiming group's kicks are fixed: 2 up and 3 aside.
  game::testing::use_weapons(f, {testkit::rifle().view_kick({0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 3, 3, 0, 0, 0, 0})});
  PlayRules rules;
  ASSERT_EQ(rules.bind_program(server, *server.vm->program), std::nullopt);
  place_player(f, 0, {.origin = {0, 0, 0}, .yaw = 30.0f, .weapons = {"rifle_mp"}});
  GameClient& client = server.level.clients[0];
  const auto rifle = sim::weapon::weapon_table::weapon_index(server.weapons, "rifle_mp");
  client.ps.weapon = rifle;
  // The clock moves before each command is built, so every command covers a fresh 50 ms. The
  // constant forward movement keeps the weapon swaying, which is what sets the aim apart from the
  // view.
  const auto think = [&](std::uint32_t buttons) {
    server.level.level_time += 50;
    UserCmd command;
    command.time = server.level.level_time;
    command.buttons = buttons;
    command.forward_move = 127;
    rules.client_think(server, 0, command);
  };
  // Thirty commands of 50 ms give the player 1.5 seconds to raise the sight and pick up speed. The
  // assertions after it make sure that both have happened.
  for (int i = 0; i < 30; ++i) think(sim::pm::Buttons::ADS);
  ASSERT_GT(client.ps.ads_fraction, 0.0f);
  ASSERT_GT(std::hypot(client.ps.velocity[0], client.ps.velocity[1]), 20.0f) << "walking while aimed";
  ASSERT_EQ(client.weapon_view.aim_valid, 1);

  // Recording starts right before the firing command, so the event found below comes from that
  // shot.
  tempev::testing::Recorder events(server.level.temp_events);
  const float kick_pitch = client.weapon_view.view.kick_pitch;
  think(sim::pm::Buttons::ADS | sim::pm::Buttons::FIRE);
  ASSERT_TRUE(game::weapon_aim(client.weapon_view));
  // The aim is read after the firing command, because the shot must use the view computed for that
  // very command and not the one before.
  const Vec3 aim = *game::weapon_aim(client.weapon_view);
  const Vec3 view = {client.ps.view_angles[0], client.ps.view_angles[1], client.ps.view_angles[2]};
  // The event carries the angles in steps of a 65536th of a turn.
  constexpr float kStep = 360.0f / 65536.0f;
  // Without a real gap between aim and view, the comparison below would pass for either of them.
  // The 0.1 degrees asked for here is far above the event's step of about 0.0055.
  EXPECT_GT(std::fabs(aim[0] - view[0]) + std::fabs(aim[1] - view[1]) + std::fabs(aim[2] - view[2]), 0.1f)
      << "the swaying view model moves the aim";
  const auto states = events.states();
  const auto fired = std::ranges::find(states, std::uint8_t{135}, &net::EntityState::event);
  ASSERT_NE(fired, states.end()) << "the rifle fired";
  for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(fired->angles[axis], aim[axis], kStep) << axis;
  EXPECT_EQ(client.weapon_view.view.kick_pitch, kick_pitch + 2.0f);

  LevelFireHooks hooks(rules);
  client.ps.kick_scale_switch = 1;
  EXPECT_EQ(hooks.kick_scale_switch(server, 0), 1);
  EXPECT_EQ(hooks.kick_scale_switch(server, 70), 0) << "not a client";
  hooks.add_weapon_view_kick(server, 0, 1.0f, -0.5f);
  // The kicks add up: 2 from the shot and 1 from this call make 3 above the starting pitch.
  EXPECT_EQ(client.weapon_view.view.kick_pitch, kick_pitch + 3.0f);
  // There is no client 70, so the kick has to be dropped without touching anything.
  hooks.add_weapon_view_kick(server, 70, 1.0f, 1.0f);

  // A weapon past the table is replaced by the move before the weapon view sees it; the hook is asked
  // for one directly.
  PlayerAnims anims;
  GameThinkHooks think_hooks(rules, anims);
  auto ctx = rules.context(server);
  ASSERT_TRUE(ctx);
  for (const std::uint32_t none : {0u, 99u}) {
    SCOPED_TRACE(none);
    client.ps.weapon = none;
    // No weapon at all can go through an ordinary think, since the move leaves 0 as it is.
    if (none == 0) {
      think(0);
    } else {
      think_hooks.update_weapon_view(*ctx, 0, 50);
    }
    EXPECT_EQ(client.weapon_view.aim_valid, 0);
    EXPECT_EQ(hooks.weapon_view_angles(server, 0), std::nullopt) << "fire takes the plain view angles";
  }
  // One think with the rifle back in hand is enough to restore the aim, so losing it does not
  // stick.
  client.ps.weapon = rifle;
  think(0);
  EXPECT_EQ(hooks.weapon_view_angles(server, 0), game::weapon_aim(client.weapon_view));
  EXPECT_TRUE(hooks.weapon_view_angles(server, 0));
  EXPECT_EQ(hooks.weapon_view_angles(server, 70), std::nullopt);
}

// The weapon's kick percentages scale every shot's kick: half of it fully aimed, a quarter from the hip.
TEST(PlayRules, AShotsKickIsScaledByTheWeaponsKickPercentages) {
  ServerFixture f;
  Server& server = box_room_level(f);
  // Every group kicks 4 up and 8 aside.
  game::testing::use_weapons(
      f, {testkit::rifle().view_kick({4, 4, 8, 8, 4, 4, 8, 8, 4, 4, 8, 8, 4, 4, 8, 8}, 50.0f, 25.0f)});
  PlayRules rules;
  ASSERT_EQ(rules.bind_program(server, *server.vm->program), std::nullopt);
  place_player(f, 0, {.origin = {0, 0, 0}, .weapons = {"rifle_mp"}});
  GameClient& client = server.level.clients[0];
  client.ps.weapon = sim::weapon::weapon_table::weapon_index(server.weapons, "rifle_mp");
  const auto think = [&](std::uint32_t buttons) {
    server.level.level_time += 50;
    UserCmd command;
    command.time = server.level.level_time;
    command.buttons = buttons;
    rules.client_think(server, 0, command);
  };
  struct Shot {
    std::uint32_t aim;
    float ads_fraction;
    float pitch, yaw;
  };
  for (const Shot shot : {Shot{sim::pm::Buttons::ADS, 1.0f, 2.0f, 4.0f}, Shot{0, 0.0f, 1.0f, 2.0f}}) {
    SCOPED_TRACE(shot.ads_fraction);
    for (int i = 0; i < 30; ++i) think(shot.aim);
    // The fraction must be exactly 1 or 0, because anything between would be a shot taken partway
    // into the aim. The second row starts from the raised sight of the first, so its thirty
    // commands also have to lower it fully.
    ASSERT_EQ(client.ps.ads_fraction, shot.ads_fraction);
    // The view's kick is a running total that may still hold an earlier shot, so only the change
    // over the firing command is compared.
    const float pitch = client.weapon_view.view.kick_pitch;
    const float yaw = client.weapon_view.view.kick_yaw;
    const std::uint32_t shots = client.shots_fired;
    think(shot.aim | sim::pm::Buttons::FIRE);
    ASSERT_EQ(client.shots_fired, shots + 1);
    EXPECT_FLOAT_EQ(client.weapon_view.view.kick_pitch - pitch, shot.pitch);
    EXPECT_FLOAT_EQ(client.weapon_view.view.kick_yaw - yaw, shot.yaw);
  }
}

// A player turning while he fires from the hip: the shot leaves along the view of the command that fired
// it, however far apart the commands come, and not along the view of the command before.
TEST(PlayRules, AShotLeavesAlongTheViewOfTheCommandThatFiredIt) {
  ServerFixture f;
  Server& server = box_room_level(f);
  game::testing::use_weapons(f, {testkit::rifle().view_kick({})});
  PlayRules rules;
  ASSERT_EQ(rules.bind_program(server, *server.vm->program), std::nullopt);
  place_player(f, 0, {.origin = {0, 0, 0}, .weapons = {"rifle_mp"}});
  GameClient& client = server.level.clients[0];
  client.ps.weapon = sim::weapon::weapon_table::weapon_index(server.weapons, "rifle_mp");
  // Compares angles around the circle. The running yaw goes through 42 and 168 and ends at -147,
  // so an angle reported as 213 has to count as the same direction: the difference of 360 wraps to
  // 0.
  const auto off_by = [](float a, float b) { return std::fabs(std::remainder(a - b, 360.0f)); };
  struct Row {
    std::int32_t apart_ms;
    float turn;  // degrees a command
  };
  // The yaw is kept across the rows because the same client keeps turning from where the last row
  // left him.
  float yaw = 0;
  for (const Row row : {Row{16, 2.0f}, Row{50, 6.0f}, Row{120, -15.0f}}) {
    SCOPED_TRACE(row.apart_ms);
    const auto think = [&](std::uint32_t buttons) {
      server.level.level_time += row.apart_ms;
      yaw += row.turn;
      UserCmd command;
      command.time = server.level.level_time;
      command.buttons = buttons;
      // A command carries its angle without the player's delta angle, in 65536ths of a turn cut to
      // 16 bits. With a delta of 0, a yaw of -147 rounds to -26761 and is sent as 38775.
      command.angles[1] =
          static_cast<std::uint32_t>(std::lround((yaw - client.ps.delta_angles[1]) * 65536.0f / 360.0f)) & 0xFFFFu;
      rules.client_think(server, 0, command);
    };
    for (int i = 0; i < 20; ++i) think(0);
    tempev::testing::Recorder events(server.level.temp_events);
    const std::uint32_t shots = client.shots_fired;
    think(sim::pm::Buttons::FIRE);
    ASSERT_EQ(client.shots_fired, shots + 1);
    ASSERT_LT(off_by(client.ps.view_angles[1], yaw), 0.01f) << "the command turned the view";
    const auto states = events.states();
    const auto fired = std::ranges::find(states, std::uint8_t{135}, &net::EntityState::event);
    ASSERT_NE(fired, states.end());
    // The tolerance is far below the smallest turn of 2 degrees a command, so a shot along the
    // previous command's view would fail here.
    EXPECT_LT(off_by(fired->angles[1], yaw), 0.25f) << "fired at yaw " << fired->angles[1] << ", the view at " << yaw;
  }
}

// Each point of a hit runs the player's damage timer 100 ms, up to its 750 ms; while the first 500 ms of
// the timer run, a running player stumbles.
TEST(PlayRules, AHitPlayerStumblesWhileHisDamageTimerRuns) {
  ServerFixture f;
  f.start_map();
  Server& server = *f.server;
  const content::ContentRegistry registry = sim::playeranim::test::player_registry();
  f.content->registry = &registry;
  server.vm.reset();
  server.vm.emplace(callback_program(f.clock));
  PlayRules rules;
  ASSERT_EQ(rules.bind_program(server, *server.vm->program), std::nullopt);
  place_player(f, 0, {.origin = {0, 0, 0}, .velocity = {180, 0, 0}});
  GameClient& client = server.level.clients[0];
  // No client think runs in this test, so the forward movement that goes with the velocity is
  // written into the stored command by hand.
  client.command.forward_move = 127;
  server.level.frame_duration = 50;
  ASSERT_TRUE(rules.state().game.hooks->load_player_hit_model(server));
  // A few frames let the running animation settle. The check after them makes sure the player is
  // not stumbling before he is hit.
  for (int i = 0; i < 5; ++i) rules.end_client_frame(server, 0);
  // The state is looked up on every call, so the name is the animation playing at that moment.
  const auto playing = [&] { return std::string(sim::playeranim::anim_name(rules.player_anims().state(0)->main)); };
  ASSERT_FALSE(playing().starts_with("pb_stumble")) << playing();

  auto ctx = rules.context(server);
  ASSERT_TRUE(ctx);
  // Five points at 100 ms each give exactly 500. The next hit is worth 1000 ms by itself, already
  // past the limit, so the timer stops at 750.
  ASSERT_TRUE(combat::finish_player_damage(*ctx, 0, {.damage = 5}));
  EXPECT_EQ(client.ps.damage_timer, 500);
  EXPECT_EQ(client.ps.unsent_counter, 500) << "the timer's length";
  ASSERT_TRUE(combat::finish_player_damage(*ctx, 0, {.damage = 10}));
  EXPECT_EQ(client.ps.damage_timer, 750) << "at most player_dmgtimer_maxTime";
  // The damage only sets the timer; it takes the next end frame to choose the stumble from it.
  rules.end_client_frame(server, 0);
  EXPECT_TRUE(playing().starts_with("pb_stumble")) << playing();
}

}  // namespace
}  // namespace server::play

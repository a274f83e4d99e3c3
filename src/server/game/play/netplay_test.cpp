// The play loop end to end: the dedicated server's own game rules and network state on a loopback port,
// a map started for real, and a headless client that joins and is sent the game.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/core/client.h"
#include "server/core/console.h"
#include "server/game/context.h"
#include "server/game/entity.h"
#include "server/game/link/corpse.h"
#include "server/net/network.h"
#include "server/game/play/client_rules.h"
#include "server/game/play/play.h"
#include "server/game/trigger/use.h"
#include "server/core/testing/server_fixture.h"
#include "testkit/clipmap/map_fixture.h"
#include "testkit/netplay/headless.h"

namespace server::play {
namespace {

using namespace std::chrono_literals;

struct PlayServer {
  explicit PlayServer(std::vector<std::string> startup = {})
      : f({.startup_commands = with_port(std::move(startup)),
           .content = [](testing::FakeContent& content) { content.add_map(testkit::map_fixture("mp_ruins")); },
           .make_network = network_factory(),
           .game_rules = [] { return std::make_unique<PlayRules>(); }}) {
    f.load_map("mp_ruins");
    state = dynamic_cast<NetState*>(f.server->network.get());
  }
  static std::vector<std::string> with_port(std::vector<std::string> startup) {
    startup.insert(startup.begin(), "set net_port 0");
    return startup;
  }
  net::Address address() const {
    return net::Address::v4({127, 0, 0, 1}, state->net->transport->local_addr().port);
  }
  // One frame's worth: the client's packets in, a server frame, what it sent out.
  void step(testkit::HeadlessClient& client) {
    client.pump();
    state->handle_packet(*f.server, 1ms);
    f.server->level_time += f.server->frame_length;
    server_frame(*f.server);
    client.pump(2ms);
  }

  // Connects, begins and sends commands until `enough` says the frames received are enough.
  template <class Enough>
  void play(testkit::HeadlessClient& client, Enough enough) {
    for (int frame = 0; frame < 200 && !client.connected(); ++frame) step(client);
    ASSERT_TRUE(client.connected()) << client.refusal().value_or("no answer");
    client.send_command("statsdone");
    for (int frame = 0; frame < 200; ++frame) {
      net::UserCmd command;
      command.time = f.server->level_time;
      client.send_usercmd(command);
      client.flush();
      step(client);
      for (net::ServerMessage& message : client.take_messages()) {
        if (message.snapshot && enough(*message.snapshot)) return;
      }
    }
    ADD_FAILURE() << "the snapshots never showed what the test waits for";
  }

  testing::ServerFixture f;
  NetState* state = nullptr;
};

TEST(PlayLoop, AHeadlessClientJoinsPlaysAndIsSentSnapshots) {
  PlayServer s;
  ASSERT_NE(s.state, nullptr);
  ASSERT_TRUE(s.f.server->vm.has_value()) << "the map did not start";
  auto client = testkit::HeadlessClient::open(s.address(), {.qport = 9, .name = "Alice"});
  ASSERT_TRUE(client.has_value()) << client.error();

  int snapshots = 0;
  s.play(*client, [&](const net::SnapshotFrame&) { return ++snapshots == 3; });
  EXPECT_EQ(s.f.server->level.clients[0].name, "Alice") << "the game took the first slot";
  EXPECT_EQ(s.f.server->level.clients[0].connection_state, GameClient::kInGame);
  EXPECT_EQ(snapshots, 3);
}

TEST(PlayLoop, SnapshotsCarryTheEntitiesTheGameKeepsRecordsOf) {
  PlayServer s;
  ASSERT_TRUE(s.f.server->vm.has_value()) << "the map did not start";
  // A smoke cloud: the record the game's missile rules leave where a smoke grenade went off.
  GameEntity smoke = game::new_entity(EntityKind::General, "smoke");
  smoke.explosion = ExplosionState{.start_time = 0, .weapon = 3, .owner = kNoEntity, .surface = 2};
  const std::uint16_t number = game::spawn_entity(s.f.server->level, std::move(smoke)).value();
  auto client = testkit::HeadlessClient::open(s.address(), {.qport = 9, .name = "Alice"});
  ASSERT_TRUE(client.has_value()) << client.error();
  s.play(*client, [&](const net::SnapshotFrame& frame) {
    return std::ranges::any_of(frame.entities, [&](const net::EntityState& e) { return e.number == number && e.event == 129; });
  });
}

// What the game leaves in the world once a player is in: his body, an effect played once and one looped,
// and a plane bound to him with its laser on and an effect played on one of its tags.
TEST(PlayLoop, SnapshotsCarryBodiesEffectsAndBoundModels) {
  PlayServer s;
  ASSERT_TRUE(s.f.server->vm.has_value()) << "the map did not start";
  Server& server = *s.f.server;
  auto& rules = dynamic_cast<PlayRules&>(*server.game);
  server.ui.precache[static_cast<std::size_t>(PrecacheKind::Models)].append("vehicle_plane_mp");
  auto client = testkit::HeadlessClient::open(s.address(), {.qport = 9, .name = "Alice"});
  ASSERT_TRUE(client.has_value()) << client.error();

  std::optional<std::uint16_t> corpse;
  std::uint16_t once = 0;
  std::uint16_t looped = 0;
  std::uint16_t plane = 0;
  const auto place = [&] {
    corpse = link::clone_player(server, *rules.state().game.hooks, 0, 5000, "pb_death_run_onfront");
    if (!corpse) return;
    GameEntity fx = game::new_entity(EntityKind::General, "fx");
    fx.fx_mode = 0;
    fx.fx_id = 3;
    fx.fx_trigger_count = 1;
    fx.fx_time = server.level.level_time;
    once = game::spawn_entity(server.level, std::move(fx)).value();
    GameEntity loop = game::new_entity(EntityKind::General, "fx");
    loop.fx_mode = 1;
    loop.fx_id = 4;
    loop.fx_time = 2000;
    loop.fx_cull_distance = 512.0f;
    looped = game::spawn_entity(server.level, std::move(loop)).value();
    GameEntity model = game::new_entity(EntityKind::General, "script_model");
    model.model = "vehicle_plane_mp";
    model.spawn_owner = 0;
    model.laser = 1;
    plane = game::spawn_entity(server.level, std::move(model)).value();
    game::add_entity_event(server, plane, 146, 3);
  };
  const auto find = [](const net::SnapshotFrame& frame, std::uint16_t number) -> const net::EntityState* {
    const auto it = std::ranges::find(frame.entities, number, &net::EntityState::number);
    return it == frame.entities.end() ? nullptr : &*it;
  };
  s.play(*client, [&](const net::SnapshotFrame& frame) {
    if (!corpse) {
      place();
      return false;
    }
    const net::EntityState* body = find(frame, *corpse);
    const net::EntityState* effect = find(frame, once);
    const net::EntityState* repeat = find(frame, looped);
    const net::EntityState* bound = find(frame, plane);
    if (body == nullptr || effect == nullptr || repeat == nullptr || bound == nullptr) return false;
    EXPECT_EQ(body->type, 2);
    EXPECT_EQ(body->other_num, 0);
    EXPECT_EQ(body->move_type, 7);
    EXPECT_EQ(effect->type, 8);
    EXPECT_EQ(effect->model, 3);
    EXPECT_EQ(effect->event_sequence, 1);
    EXPECT_EQ(repeat->type, 9);
    EXPECT_EQ(repeat->move_word, 2000u);
    EXPECT_EQ(repeat->velocity[0], 512.0f);
    EXPECT_EQ(bound->type, 10);
    EXPECT_EQ(bound->other_num, 0);
    EXPECT_EQ(bound->flags & 0x200u, 0x200u);
    EXPECT_EQ(bound->event, 146);
    EXPECT_EQ(bound->event_parm, 3);
    EXPECT_EQ(bound->event_sequence, 1);
    return true;
  });
  EXPECT_TRUE(corpse.has_value()) << "the player never came into the game";
}

// Movement settings reach the client that predicts with them: a tunable set at start-up is in config string
// 2 of the game state it is sent, and so is one set later from the console (this one, the sprint threshold,
// carries no cvar flag at all), and the server moves with both.
TEST(PlayLoop, TheMovementTunablesReachTheClientInConfigStringTwo) {
  PlayServer s({"set jump_height 100"});
  ASSERT_TRUE(s.f.server->vm.has_value()) << "the map did not start";
  Server& server = *s.f.server;
  auto client = testkit::HeadlessClient::open(s.address(), {.qport = 9, .name = "Alice"});
  ASSERT_TRUE(client.has_value()) << client.error();
  const auto movement_text = [&] { return std::string(net::ui::config_string(client->session()->game_state, 2)); };

  s.play(*client, [&](const net::SnapshotFrame&) { return !movement_text().empty(); });
  EXPECT_EQ(movement_text(), "\\jump_height\\100");
  ASSERT_NE(server.level.move_params, nullptr);
  EXPECT_EQ(server.level.move_params->jump_height, 100.0f);

  EXPECT_EQ(exec_text(server, "set player_sprintForwardMinimum 50"), std::nullopt);
  s.play(*client, [&](const net::SnapshotFrame&) { return movement_text() != "\\jump_height\\100"; });
  EXPECT_EQ(movement_text(), "\\jump_height\\100\\player_sprintForwardMinimum\\50");
  EXPECT_EQ(server.level.move_params->player_sprintForwardMinimum, 50);
}

// The hints a HUD shows travel in the player's own state: the use hint of a trigger in front of a playing
// player (its kind and its text's slot), then, once he spectates free to pick a player, the follow hint.
TEST(PlayLoop, SnapshotsCarryTheUseAndFollowHints) {
  PlayServer s;
  ASSERT_TRUE(s.f.server->vm.has_value()) << "the map did not start";
  Server& server = *s.f.server;
  auto client = testkit::HeadlessClient::open(s.address(), {.qport = 9, .name = "Alice"});
  ASSERT_TRUE(client.has_value()) << client.error();

  std::optional<std::uint8_t> slot;
  s.play(*client, [&](const net::SnapshotFrame& frame) {
    GameClient& alice = server.level.clients[0];
    if (!slot) {
      // The test's game scripts leave a new player spectating: he is put in play where he stands.
      if (!game::entity_in_use(server, 0)) return false;
      const Vec3 at = {alice.ps.origin[0], alice.ps.origin[1], alice.ps.origin[2]};
      alice.session_state = GameClient::kPlaying;
      server.level.entities[0].health = 100;
      client::spawn(server, 0, at, {0, 0, 0});
      const auto index = trigger::hintstring_index(server, "Press to plant");
      if (!index) return false;
      slot = *index;
      GameEntity use = game::new_entity(EntityKind::Trigger, "trigger_use");
      use.origin = {at[0] + 40, at[1], at[2]};
      use.mins = {-8, -8, 52};
      use.maxs = {8, 8, 68};
      use.contents = trigger::kUseContents;
      use.cursor_hint = 2;
      use.hint_string = *index;
      const std::uint16_t number = game::spawn_entity(server.level, std::move(use)).value();
      game::link_entity(server.level, *server.game, number);
      return false;
    }
    return frame.player_state.cursor_hint_kind == 2 && frame.player_state.cursor_hint_string == *slot;
  });
  ASSERT_TRUE(slot.has_value()) << "the player never came into the game";

  GameClient& alice = server.level.clients[0];
  alice.session_state = GameClient::kSpectator;
  alice.spectate_permissions = GameClient::kWatchAxis;
  s.play(*client, [](const net::SnapshotFrame& frame) { return frame.player_state.follow_hint_flags == 8; });
}

}  // namespace
}  // namespace server::play

// The players' animations as the play loop publishes them: the numbers in each player's entity state,
// taken from the animation state the end frame advanced, and the special animation a corpse keeps.
#include <gtest/gtest.h>

#include "gsc/testing/fake_host.h"
#include "server/game/testing/players.h"
#include "server/game/link/corpse.h"
#include "server/game/play/play.h"
#include "server/core/testing/server_fixture.h"
#include "server/net/snapshots.h"

namespace server::play {
namespace {

using game::testing::place_player;

// A running map with one player in slot 0 whose animation state has already taken its first input,
// so the next frame can start animations.
struct AnimLevel {
  AnimLevel() {
    f.start_map();
    server().vm.reset();
    // The map's own program is replaced by an empty main, so no script interferes; the rules must
    // then be bound to the new program.
    server().vm.emplace(gsc::testing::load_script("main() {}", f.clock));
    EXPECT_EQ(rules.bind_program(server(), *server().vm->program), std::nullopt);
    server().level.frame_duration = 50;
    place_player(f, 0, {.origin = {10, 20, 0}});
    rules.end_client_frame(server(), 0);  // the first update only records the input
  }
  Server& server() { return *f.server; }
  sim::state::PlayerState& ps() { return server().level.clients[0].ps; }
  // The end frame, then the player's state as every client receives it.
  net::EntityState frame() {
    rules.end_client_frame(server(), 0);
    SnapshotCandidates candidates;
    std::vector<std::uint32_t> leaves;
    // Goes through the real snapshot gathering, so the tests see the numbers as published and not
    // the rules' internal state.
    netsv::gather_snapshot_entities(server(), {.records = rules.snapshot_records()}, candidates, leaves);
    for (const SnapshotCandidate& c : candidates.list) {
      if (c.state.number == 0 && c.state.type == entity_type::kPlayer) return c.state;
    }
    // ADD_FAILURE is used because a fatal assertion cannot return from a function that yields a
    // value.
    ADD_FAILURE() << "the player was not gathered";
    return {};
  }
  void add_event(std::uint8_t code) {
    // Events sit in a ring of four, indexed by a sequence that keeps counting: the fifth event, at
    // sequence 4, overwrites slot 0.
    ps().events[ps().event_sequence % 4] = code;
    ++ps().event_sequence;
  }

  server::testing::ServerFixture f;
  PlayRules rules;
};

// Follows one player through shot, reload, landing and death. The overlay on the torso and the
// one-shot on the legs have separate toggles, and each moves on when its own animation changes:
// the torso goes 1, 1, 2, 3 and the legs 1, 2.
TEST(PlayAnimNumbers, PlayersSendTheirOverlayAndOneShotNumbers) {
  AnimLevel level;
  net::EntityState s = level.frame();
  EXPECT_EQ(s.torso_anim, 0);
  EXPECT_EQ(s.torso_anim_aux, 0);
  EXPECT_EQ(s.legs_anim, 0);

  level.ps().weapon_state = 5;  // firing, with no weapon record: the plain standing shot
  s = level.frame();
  EXPECT_EQ(s.torso_anim, 26) << "pt_stand_shoot";
  EXPECT_EQ(s.torso_anim_aux, 1);
  EXPECT_EQ(s.legs_anim_percent, 0) << "played to its end";
  s = level.frame();
  EXPECT_EQ(s.torso_anim_aux, 1) << "the same overlay keeps its toggle";

  level.ps().weapon_state = 7;
  s = level.frame();
  EXPECT_EQ(s.torso_anim, 52) << "pt_reload_stand_rifle";
  EXPECT_EQ(s.torso_anim_aux, 2) << "a new overlay flips the toggle";

  level.add_event(77);
  s = level.frame();
  EXPECT_EQ(s.legs_anim, 4) << "pb_standjump_land";
  EXPECT_EQ(s.legs_anim_aux, 1);

  level.ps().weapon_state = 0;
  level.ps().unsent_counter = 3;  // the damage length: the death variation is 1 × 65536 + 3
  // Health of zero is what the next end frame takes as death. The variation count of 3 then picks
  // the fourth animation from number 19.
  level.server().level.entities[0].health = 0;
  s = level.frame();
  EXPECT_EQ(s.flags & 0x4, 0x4u) << "dead";
  EXPECT_EQ(s.legs_anim, 19 + 3) << "pb_stand_death_nervedeath";
  EXPECT_EQ(s.legs_anim_aux, 2);
  EXPECT_EQ(s.torso_anim, 0) << "death ends the overlay";
  // Ending an overlay counts as a change too, so the toggle moves although the number is now 0.
  EXPECT_EQ(s.torso_anim_aux, 3);
}

TEST(PlayAnimNumbers, ANewClientInTheSlotStartsFresh) {
  AnimLevel level;
  level.ps().weapon_state = 5;
  // Makes sure the old client left a running overlay behind; otherwise the check below would prove
  // nothing.
  ASSERT_EQ(level.frame().torso_anim_aux, 1);
  level.server().level.clients[0].connection_state = GameClient::kFree;
  // Must return slot 0, since the test is about reusing the same slot.
  ASSERT_EQ(level.rules.connect_client(level.server(), false, "next", 0), 0);
  place_player(level.f, 0, {.origin = {10, 20, 0}});
  // The same weapon state as before gave an overlay at once for the old client. Here it is the
  // first input of a new state, so no animation starts.
  level.ps().weapon_state = 5;
  const net::EntityState s = level.frame();
  EXPECT_EQ(s.torso_anim, 0) << "a fresh state only records its first input";
  EXPECT_EQ(s.torso_anim_aux, 0);
}

TEST(PlayAnimNumbers, ACorpseKeepsTheOneShotPlayingWhenItIsMade) {
  AnimLevel level;
  Server& server = level.server();
  const game::GameHooks& hooks = *level.rules.state().game.hooks;
  // Both clones are given the same death animation, so the different indexes come from what the
  // player's legs were doing at the time.
  const auto still = link::clone_player(server, hooks, 0, 1000, "pb_death_run_onfront");
  ASSERT_TRUE(still.has_value());
  EXPECT_EQ(server.level.entities[*still].corpse->animation_index, 0) << "legs free";

  level.add_event(76);
  // The event is only queued until an end frame starts its animation, so the frame must run before
  // the second clone is made.
  level.frame();
  const auto jumping = link::clone_player(server, hooks, 0, 1000, "pb_death_run_onfront");
  ASSERT_TRUE(jumping.has_value());
  EXPECT_EQ(server.level.entities[*jumping].corpse->animation_index, 2) << "pb_standjump_takeoff";
}

}  // namespace
}  // namespace server::play

// The entity run in the play loop: movers step through the link rules, and freeing a parent frees its
// children of the link.
#include <gtest/gtest.h>

#include "gsc/testing/fake_host.h"
#include "server/game/testing/players.h"
#include "server/game/link/link.h"
#include "server/game/play/play.h"
#include "server/core/testing/server_fixture.h"

namespace server::play {
namespace {

// The child is linked to the parent and only the parent has a trajectory, so the child can move
// only through the link.
TEST(PlayEntityRun, MoversStepAndAFreedParentLetsItsChildrenGo) {
  server::testing::ServerFixture f;
  f.start_map();
  Server& server = *f.server;
  server.vm.reset();
  server.vm.emplace(gsc::testing::load_script("main() {}", f.clock));
  PlayRules rules;
  ASSERT_EQ(rules.bind_program(server, *server.vm->program), std::nullopt);
  const std::uint16_t parent = game::testing::place_entity(f, {0, 0, 0});
  const std::uint16_t child = game::testing::place_entity(f, {0, 0, 10});
  ASSERT_FALSE(link::link_to(server, child, parent, std::nullopt, std::nullopt));
  GameEntity& p = server.level.entities[parent];
  // At time 500 half of the 1000 ms have passed, which puts the parent at 50 on the x axis.
  p.pos_motion.trajectory = {.time = 0, .duration = 1000, .base = {0, 0, 0}, .delta = {100, 0, 0},
                             .kind = sim::world::TrajectoryKind::LinearStop};
  server.level.level_time = 500;
  server.level.frame_number = 1;
  // The child runs before its parent and must still end at 50, and the parent's own run in the
  // same frame must not carry either of them further.
  rules.run_entity(server, child);
  rules.run_entity(server, parent);
  EXPECT_FLOAT_EQ(server.level.entities[parent].origin[0], 50.0f);
  EXPECT_FLOAT_EQ(server.level.entities[child].origin[0], 50.0f);
  game::free_entity(server.level, rules, parent);
  // The child itself stays in its slot; just its link record has to be gone.
  EXPECT_FALSE(server.level.entities[child].link);
}

}  // namespace
}  // namespace server::play

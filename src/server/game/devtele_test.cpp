// Developer teleports in the box room (floor at z = 0): next to a client, onto a trigger, to a point.
#include "server/game/devtele.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "server/game/testing/players.h"
#include "server/game/testing/scene.h"

namespace server::game {
namespace {

using testing::place_entity;
using testing::place_player;

// Slot 0 is moved and slot 1 stays put; the tests use 9 for a client number that is refused.
constexpr std::uint16_t kMover = 0;
constexpr std::uint16_t kTarget = 1;

// The mover starts in a far corner, so a refusal can be told from a move, and the target stands at
// the origin, so an expected spot is simply its offset from him.
struct Devtele : ::testing::Test {
  Devtele() {
    f.start_map();
    init_game(f.server->level, 4);
    place_player(f, kMover, {.origin = {-500, -500, 0}, .team = GameClient::kTeamAxis});
    place_player(f, kTarget, {.origin = {0, 0, 0}, .stance = testing::Stance::Stand});
    room.install(*f.game);
  }
  // Read from the player state; the entity keeps its own copy of the origin, which this does not
  // check.
  Vec3 mover_origin() const {
    const auto& o = f.server->level.clients[kMover].ps.origin;
    return {o[0], o[1], o[2]};
  }
  // A column 20 by 16 units wide, too high to be dropped onto. At (128, 0) it blocks the
  // straight-ahead spot but not the next ones, whose centres lie 49 units to either side.
  void pillar(float x, float y) {
    room.boxes.push_back({.mins = {x - 10, y - 8, 0}, .maxs = {x + 10, y + 8, 512}, .surface = testing::kConcrete});
  }
  // Only names and places the entity, with any classname. It gets no linked bounds here, so a test
  // that expects to land on it must call link_bounds as well.
  std::uint16_t trigger(std::string_view classname, std::string_view name, std::uint8_t team, const Vec3& at) {
    const std::uint16_t n = place_entity(f, at, 0, classname);
    f.server->level.entities[n].targetname = std::string(name);
    f.server->level.entities[n].trigger.team = team;
    return n;
  }
  void link_bounds(std::uint16_t n, const Vec3& lo, const Vec3& hi) { f.game->bounds[n] = {lo, hi}; }

  server::testing::ServerFixture f;
  testing::Scene room = testing::box_room();
};

TEST_F(Devtele, NearAClientTriesTheViewDirectionFirstThenEitherSide) {
  const auto expect_at = [&](float offset) {
    const float r = offset * 3.14159265358979f / 180.0f;
    EXPECT_NEAR(mover_origin()[0], 128 * std::cos(r), 1e-3f) << offset;
    EXPECT_NEAR(mover_origin()[1], 128 * std::sin(r), 1e-3f) << offset;
    EXPECT_NEAR(mover_origin()[2], 0.5f, 1e-3f);
  };
  // Kept from before the move, since a teleport flips the bit rather than setting it.
  const bool toggle = f.server->level.entities[kMover].teleport_toggle;
  EXPECT_EQ(devtele(*f.server, kMover, kTarget, 128), std::nullopt);
  expect_at(0);
  EXPECT_NE(f.server->level.entities[kMover].teleport_toggle, toggle);
  // Pillars add up within the test: this one stays while the next blocks the second choice too.
  pillar(128, 0);
  EXPECT_EQ(devtele(*f.server, kMover, kTarget, 128), std::nullopt);
  expect_at(22.5f);
  // 0.3926991 is 22.5 degrees in radians. With both of these spots blocked, only the mirrored one
  // at -22.5 can be the answer.
  pillar(128 * std::cos(0.3926991f), 128 * std::sin(0.3926991f));
  EXPECT_EQ(devtele(*f.server, kMover, kTarget, 128), std::nullopt);
  expect_at(-22.5f);
}

TEST_F(Devtele, ASpotMustSeeTheTargetsEyes) {
  // A wall between the straight-ahead spot and the target hides his eyes from it, not its floor.
  room.boxes.push_back({.mins = {60, -8, 0}, .maxs = {70, 8, 200}, .surface = testing::kConcrete});
  // The wall ends at x = 70 and the player box at x = 128 begins at 113, so the floor there is
  // free and only the sight line fails. From the +22.5 spot the line passes x = 60 at about y =
  // 25, clear of the wall's edge at 8.
  EXPECT_EQ(devtele(*f.server, kMover, kTarget, 128), std::nullopt);
  // A positive y is enough to tell this spot from the one straight ahead and from the one at
  // -22.5.
  EXPECT_GT(mover_origin()[1], 1.0f) << "the +22.5 spot";
}

TEST_F(Devtele, Refusals) {
  struct Case {
    std::uint16_t mover;
    std::uint16_t target;
    float distance;
    bool world;
    std::string error;
  };
  // The first row also has no world, which fixes the order: a missing target is reported before a
  // missing map.
  const Case cases[] = {
      {kMover, 9, 64, false, "devtele: no such target client"},
      {9, kTarget, 64, true, "devtele: no such client"},
      {kMover, kTarget, 64, false, "devtele: no map is loaded"},
      {kMover, kTarget, std::numeric_limits<float>::infinity(), true, "devtele: not a finite number"},
      {kMover, kTarget, std::nanf(""), true, "devtele: not a finite number"},
  };
  for (const Case& c : cases) {
    f.game->world = c.world;
    EXPECT_EQ(devtele(*f.server, c.mover, c.target, c.distance), c.error);
  }
  f.game->world = true;
  // High above the floor no drop lands.
  f.server->level.clients[kTarget].ps.origin[2] = 1000;
  EXPECT_EQ(devtele(*f.server, kMover, kTarget, 64.5f),
            "devtele: no spot 64.5 units round client 1 with floor and a clear sight line");
  // One check at the end covers the whole test, because nothing puts the mover back between the
  // refusals.
  EXPECT_EQ(mover_origin(), (Vec3{-500, -500, 0})) << "a refusal moves nobody";
}

TEST_F(Devtele, ToAPoint) {
  // Text after the number is dropped, and a text without a number counts as 0.
  EXPECT_EQ(parse_vec3("10", "-2.5x", "junk"), (Vec3{10, -2.5f, 0}));
  // 1e999 is too large for a float, and the result is refused rather than clamped.
  EXPECT_EQ(devtele_to(*f.server, kMover, parse_vec3("1", "1e999", "3")), "devtele: not a finite number");
  EXPECT_EQ(devtele_to(*f.server, 9, {1, 2, 3}), "devtele: no such client");
  // The point is taken as given: z stays 3 although the floor is at 0.
  EXPECT_EQ(devtele_to(*f.server, kMover, {1, 2, 3}), std::nullopt);
  EXPECT_EQ(mover_origin(), (Vec3{1, 2, 3}));
}

// "flag" matches four entities, and the first three are each passed over for a different reason:
// team, classname and height.
TEST_F(Devtele, OntoATriggerByTheStartOfItsName) {
  const std::uint16_t allies = trigger("trigger_multiple", "flag_b", GameClient::kTeamAllies, {300, 0, 0});
  link_bounds(allies, {236, -64, 0}, {364, 64, 128});
  // Neither this entity nor the next gets bounds, so picking one of them could not end in a
  // successful move.
  trigger("script_model", "flag_c", 0, {0, 300, 0});                    // not a trigger
  trigger("trigger_use", "flag_d", 0, {0, 300, 6000});                  // out of the map's height
  const std::uint16_t open = trigger("trigger_radius", "flag_a", 0, {-300, 0, 0});
  link_bounds(open, {-364, -64, 0}, {-236, 64, 128});
  EXPECT_EQ(devtele_trigger(*f.server, kMover, "flag"), std::nullopt) << "the allies' trigger is passed for an axis player";
  EXPECT_NEAR(mover_origin()[0], -300, 1e-3f);
  EXPECT_NEAR(mover_origin()[1], 0, 1e-3f);
  EXPECT_NEAR(mover_origin()[2], 0.5f, 1e-3f);

  EXPECT_EQ(devtele_trigger(*f.server, kMover, "flag_b"), "devtele: no live trigger \"flag_b\" for this team");
  EXPECT_EQ(devtele_trigger(*f.server, kMover, "a\"b"), "devtele: no live trigger \"a\\\"b\" for this team");
  // The same name that was refused above now works, so the team alone decided it.
  f.server->level.clients[kMover].team = GameClient::kTeamAllies;
  EXPECT_EQ(devtele_trigger(*f.server, kMover, "flag_b"), std::nullopt);
  EXPECT_NEAR(mover_origin()[0], 300, 1e-3f);
  trigger("trigger_hurt", "pit", 0, {0, -300, 0});
  // The trigger is found by name and team, but without linked bounds there is no place to put the
  // player.
  EXPECT_EQ(devtele_trigger(*f.server, kMover, "pit"), "devtele: the trigger is not linked");
  EXPECT_EQ(devtele_trigger(*f.server, 9, "pit"), "devtele: no such client");
}

TEST_F(Devtele, ASpotNearAnEntityRingsOutFromItsCentreAndFallsBackToIt) {
  const std::uint16_t n = trigger("trigger_multiple", "t", 0, {0, 0, 0});
  link_bounds(n, {-150, -150, 0}, {150, 150, 100});
  // Blocks over the centre and the whole first ring: the second ring's first point is the spot.
  room.boxes.push_back({.mins = {-10, -10, 0}, .maxs = {10, 10, 512}, .surface = testing::kConcrete});
  room.boxes.push_back({.mins = {-20, -40, 0}, .maxs = {4, 40, 512}, .surface = testing::kConcrete});
  const auto spot = find_spot_near(*f.server, n);
  ASSERT_TRUE(spot);
  // A box centred at x = 40 spans 25 to 55, clear of the blocks, which end at x = 10 and x = 4.
  EXPECT_NEAR((*spot)[0], 40, 1e-3f) << "the second ring";
  EXPECT_NEAR((*spot)[1], 0, 1e-3f);
  // A floor too far below: the bounds' centre.
  link_bounds(n, {-150, -150, 300}, {150, 150, 400});
  EXPECT_EQ(find_spot_near(*f.server, n), (Vec3{0, 0, 350}));
  // Without bounds there is no centre to fall back to, so the result is none.
  f.game->bounds.erase(n);
  EXPECT_EQ(find_spot_near(*f.server, n), std::nullopt);
}

}  // namespace
}  // namespace server::game

/*
 * Tests frame comparison, the copies, the movement type names and the mantle probe. The comparison
 * tests start from one generated frame with its NaNs removed, then change a single part and look
 * at the verdict. The probe tests run real player movement in small built rooms, one without a
 * ledge and one with. No test shares state with another, so their order does not matter.
 */
#include "harness/netclient/client_state.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "net/testing/snapshot.h"
#include "sim/world.h"
#include "net/field_tables.h"
#include "testkit/clipmap/clipmap_builder.h"
#include "testkit/pm/move_harness.h"

namespace harness {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The full test frame holds NaNs on purpose (they travel bit for bit); here a frame must equal its copy, so
// each NaN becomes 1.
template <class Record>
void clear_nans(const net::FieldTable<Record>& table, Record& record) {
  for (const net::NetField& row : table.rows) {
    // Integers are skipped because their bits may look like a NaN: -1 is 0xFFFFFFFF, which reads
    // as one, and would be overwritten with the bits of 1.0f.
    if (row.kind.coding == net::FieldKind::Coding::UInt || row.kind.coding == net::FieldKind::Coding::Int) continue;
    if (std::isnan(std::bit_cast<float>(row.get(&record)))) row.set(&record, std::bit_cast<std::uint32_t>(1.0f));
  }
}

// The fixed seed makes the same frame on each call within a build, so a failing case can be
// repeated. Every list whose records hold floats must be cleaned here; one NaN left over would
// make the frame unequal to its own copy.
net::SnapshotFrame full_frame() {
  std::mt19937 rng(7);
  net::SnapshotFrame frame = net::testing::random_frame(rng, 12);
  clear_nans(net::field::player_state_fields(), frame.player_state);
  for (auto& e : frame.entities) clear_nans(net::field::entity_state_fields(), e);
  for (auto& e : frame.compass_entities) clear_nans(net::field::entity_state_fields(), e);
  for (auto& h : frame.hud_elems) clear_nans(net::field::hud_elem_fields(), h);
  for (auto& o : frame.objectives) clear_nans(net::field::objective_fields(), o);
  return frame;
}

// Each case changes one part of one copy, so a comparison that forgot that part fails under the
// case's name. Covered are plain members, table fields of every record kind, and list lengths.
TEST(SameFrame, AFullFrameEqualsItsCopyAndEachChangedPartBreaksIt) {
  const net::SnapshotFrame frame = full_frame();
  EXPECT_TRUE(same_frame(frame, frame));
  struct Case {
    const char* name;
    std::function<void(net::SnapshotFrame&)> change;
    // What same_frame must answer after the change; true only for the entity keys, which are
    // deliberately not compared.
    bool equal;
  };
  const Case cases[] = {
      {"snapshot number", [](auto& f) { ++f.number; }, false},
      {"server time", [](auto& f) { ++f.server_time; }, false},
      {"player float", [](auto& f) { f.player_state.origin[1] += 0.5f; }, false},
      {"player integer", [](auto& f) { ++f.player_state.command_time; }, false},
      {"entity number", [](auto& f) { f.entities[1].number = 2; }, false},
      {"entity field", [](auto& f) { f.entities.back().angles[1] += 10; }, false},
      {"entity dropped", [](auto& f) { f.entities.pop_back(); }, false},
      {"compass entity", [](auto& f) { f.compass_entities[0].type ^= 1; }, false},
      {"hud element", [](auto& f) { f.hud_elems[1].x += 1; }, false},
      {"hud list", [](auto& f) { f.hud_elems.push_back(net::testing::hud(40)); }, false},
      {"objective", [](auto& f) { f.objectives[15].state ^= 1; }, false},
      {"inventory", [](auto& f) { f.inventory[3] ^= 1; }, false},
      {"follow present", [](auto& f) { f.follow = net::FollowView{}; }, false},
      {"entity keys", [](auto& f) { f.entity_keys.assign(f.entities.size(), 5); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    net::SnapshotFrame a = frame;
    net::SnapshotFrame b = frame;
    c.change(b);
    // Asked both ways round, since a list that is longer on one side must be noticed from either
    // side.
    EXPECT_EQ(same_frame(a, b), c.equal);
    EXPECT_EQ(same_frame(b, a), c.equal);
  }
}

// The signs are swapped between the player and the entity field, so each frame holds a -0 where
// the other holds 0. A comparison of raw bits would fail here.
TEST(SameFrame, ZeroEqualsMinusZero) {
  net::SnapshotFrame a = full_frame();
  net::SnapshotFrame b = a;
  a.player_state.origin[0] = 0.0f;
  b.player_state.origin[0] = -0.0f;
  a.entities[2].velocity[1] = -0.0f;
  b.entities[2].velocity[1] = 0.0f;
  EXPECT_TRUE(same_frame(a, b));
}

// One NaN for each of the four record kinds that go through a field table. The frame is compared
// with itself, so a shortcut that took the same address for equality would be caught.
TEST(SameFrame, ANotANumberFieldMakesAFrameUnequalToItself) {
  struct Case {
    const char* name;
    std::function<void(net::SnapshotFrame&)> poison;
  };
  const Case cases[] = {
      {"player state", [](auto& f) { f.player_state.view_angles[1] = kNaN; }},
      {"entity", [](auto& f) { f.entities[0].origin[2] = kNaN; }},
      {"hud element", [](auto& f) { f.hud_elems[0].value = kNaN; }},
      {"objective", [](auto& f) { f.objectives[0].origin[0] = kNaN; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    net::SnapshotFrame frame = full_frame();
    c.poison(frame);
    EXPECT_FALSE(same_frame(frame, frame));
  }
}

// Changes the copy at several depths: a text inside a record, a text in a list, a number and a
// list's length. Had any of these been shared, the source would show the change.
TEST(ClientCopies, AChangedCopyLeavesItsSource) {
  sim::weapon::WeaponTable table;
  table.weapons.resize(2);
  table.weapons[0].name = "m16_mp";
  table.names = {"m16_mp", "ak47_mp"};
  table.pool_caps = {30};
  sim::weapon::WeaponTable copy = copy_weapon_table(table);
  copy.weapons[0].name = "changed";
  copy.names[1] = "changed";
  copy.pool_caps[0] = 1;
  copy.weapons.pop_back();
  EXPECT_EQ(table.weapons.size(), 2u);
  EXPECT_EQ(table.weapons[0].name, "m16_mp");
  EXPECT_EQ(table.names[1], "ak47_mp");
  EXPECT_EQ(table.pool_caps[0], 30);

  sim::pm::MoveParams params;
  // The paths are optional and must be created before one can be filled. They are the nested part
  // of the tunables, where a shallow copy would show up first.
  params.mantle_paths.emplace();
  (*params.mantle_paths)[3].points = {{1, 2, 3}};
  sim::pm::MoveParams moved = copy_move_params(params);
  (*moved.mantle_paths)[3].points[0][0] = 9;
  moved.friction = 1;
  EXPECT_EQ((*params.mantle_paths)[3].points[0][0], 1);
  // The source was never given a friction, so it must still equal that of a default object.
  EXPECT_EQ(params.friction, sim::pm::MoveParams{}.friction);
}

// The names are written out again instead of taken from the code, so a reordered table is noticed.
// 9 is the first number past the end and 255 the largest the type holds.
TEST(MoveTypeText, NamesTheNineTypesAndNothingElse) {
  const char* const names[] = {"Normal",       "NormalLinked", "Noclip", "Ufo",       "Spectator",
                               "Intermission", "LastStand",    "Dead",   "DeadLinked"};
  for (std::uint8_t type = 0; type < 9; ++type) EXPECT_EQ(move_type_text(type), names[type]);
  EXPECT_EQ(move_type_text(9), "Unknown");
  EXPECT_EQ(move_type_text(255), "Unknown");
}

// With nothing to climb, the probe must use up all its moves: 12 without buttons and 3 with jump,
// 15 in all.
TEST(ProbeLedge, OpenGroundIsNotFoundAfterFifteenMovesTheLastHoldingJump) {
  // The context only refers to the world, so the world must be a named object that outlives it.
  const sim::world::World world = *sim::world::new_world(testkit::box_room().shared());
  const net_mantle::ProbeContext context{world, std::make_shared<const sim::pm::MoveParams>(), 0};
  const net_mantle::ProbeResult result = net_mantle::probe_ledge(context, {0, 0, 1, 0});
  EXPECT_FALSE(result.found);
  EXPECT_EQ(result.moves, 15u);
  EXPECT_EQ(result.last_buttons, net_mantle::kJumpButton);
}

TEST(ProbeLedge, FindsTheLedgeInFrontAndTellsWhereTheClimbEnds) {
  const sim::world::World world = *sim::world::new_world(testkit::mantle_room().shared());
  const net_mantle::ProbeContext context{world, std::make_shared<const sim::pm::MoveParams>(testkit::mantle_params()), 0};
  // Yaw 0 looks along +x, towards the ledge. At 16 units from it, a player box reaching 15 units
  // to each side is 1 unit short of touching.
  const net_mantle::Candidate facing{testkit::kLedgeX - 16, 0, 0.125f, 0};
  const net_mantle::ProbeResult result = net_mantle::probe_ledge(context, facing);
  ASSERT_TRUE(result.found);
  // Jump is first held on the 13th move, so a smaller count would mean a mantle without a jump.
  EXPECT_GT(result.moves, net_mantle::kProbeStill) << "a mantle starts from a jump";
  EXPECT_EQ(result.spot.x, facing.x);
  EXPECT_NEAR(result.ledge[2], testkit::kLedgeHeight, 1.0f);
  EXPECT_GE(result.ledge[0], testkit::kLedgeX) << "on the ledge";
  // The climb carries the player on past its target; he comes to rest on top.
  EXPECT_NEAR(result.end[2], testkit::kLedgeHeight, 1.0f);
  // The upper bound below keeps the player from having slid far past the ledge's edge: he must
  // stop within 128 units of it.
  EXPECT_GE(result.end[0], result.ledge[0]);
  EXPECT_LE(result.end[0], testkit::kLedgeX + 128);
  // The same spot turned round: nearness alone must not start a mantle, the player has to face the
  // ledge.
  const net_mantle::Candidate away{testkit::kLedgeX - 16, 0, 0.125f, 180};
  EXPECT_FALSE(net_mantle::probe_ledge(context, away).found);
}

}  // namespace
}  // namespace harness

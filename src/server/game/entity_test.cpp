#include "server/game/entity.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "server/game/testing/players.h"

namespace server::game {
namespace {

using server::testing::ServerFixture;
using testing::place_player;

TEST(EntityFields, IntFieldsTruncateSaturateAndRefuseOtherTypes) {
  struct Case {
    gsc::Value value;
    // The int a read must give afterwards, or the exact text of the refusal.
    std::expected<std::int32_t, std::string> stored;
  };
  const Case cases[] = {
      {gsc::Value::make_float(3.9f), 3},
      {gsc::Value::make_float(-3.9f), -3},
      {gsc::Value::make_float(1e20f), std::numeric_limits<std::int32_t>::max()},
      {gsc::Value::make_float(-1e20f), std::numeric_limits<std::int32_t>::min()},
      {gsc::Value::make_float(std::nanf("")), 0},
      {gsc::Value::make_int(-7), -7},
      {gsc::value::new_string("5"), std::unexpected("type string is not an int")},
      {gsc::Value::make_vector(1, 2, 3), std::unexpected("type vector is not an int")},
  };
  // The three fields share one conversion, so the whole table is run on each of them.
  for (const std::string_view field : {"health", "count", "dmg"}) {
    for (const Case& c : cases) {
      GameEntity entity = new_entity(EntityKind::General, "script_model");
      // No case stores 42, so finding it afterwards proves that the write was refused without a
      // trace.
      entity.health = entity.count = entity.damage = 42;
      const auto written = set_entity_field(entity, field, c.value);
      const auto read = get_entity_field(entity, field);
      ASSERT_TRUE(read.has_value());
      if (c.stored) {
        ASSERT_TRUE(written.has_value()) << field;
        EXPECT_EQ(*written, FieldWrite::Handled);
        EXPECT_EQ(read->as_int(), *c.stored) << field;
      } else {
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error(), c.stored.error());
        EXPECT_EQ(read->as_int(), 42) << "a refused write changes nothing";
      }
    }
  }
}

TEST(EntityFields, VectorsTextsAndReadOnlyNames) {
  GameEntity entity = new_entity(EntityKind::General, "script_model");
  EXPECT_EQ(set_entity_field(entity, "origin", gsc::value::new_string("x")).error(), "type string is not a vector");
  EXPECT_EQ(set_entity_field(entity, "angles", gsc::value::new_struct()).error(), "type object is not a vector");
  ASSERT_TRUE(set_entity_field(entity, "origin", gsc::Value::make_vector(1, 2, 3)));
  EXPECT_EQ(entity.origin, (Vec3{1, 2, 3}));

  // The int has the right type for spawnflags and the wrong one for the other two, yet the answer
  // is the same: read-only is decided before the type.
  for (const std::string_view name : {"classname", "model", "spawnflags"}) {
    const auto written = set_entity_field(entity, name, gsc::Value::make_int(1));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), fmt::format("field '{}' is read-only", name));
  }
  EXPECT_EQ(get_entity_field(entity, "classname")->text().view(), "script_model");

  // The read itself succeeds; it is the value that is undefined. An unknown name, as below, gives
  // no value at all.
  EXPECT_TRUE(get_entity_field(entity, "target")->is_undefined());
  ASSERT_TRUE(set_entity_field(entity, "target", gsc::value::new_string("door")));
  EXPECT_EQ(get_entity_field(entity, "target")->text().view(), "door");
  // Writing undefined is how a script clears a text.
  ASSERT_TRUE(set_entity_field(entity, "target", gsc::Value()));
  EXPECT_TRUE(get_entity_field(entity, "target")->is_undefined());
  EXPECT_EQ(set_entity_field(entity, "targetname", gsc::Value::make_int(1)).error(), "type int is not a string");

  EXPECT_FALSE(get_entity_field(entity, "Origin").has_value()) << "names are case-sensitive";
  // The result is a success that holds NotHandled, so it can be dereferenced.
  EXPECT_EQ(*set_entity_field(entity, "script_own", gsc::Value::make_int(1)), FieldWrite::NotHandled);
}

TEST(ValueConversions, StringsNameTheTypeTheyRefuse) {
  EXPECT_EQ(value_to_string(gsc::Value()).value(), std::nullopt) << "undefined clears";
  EXPECT_EQ(value_to_string(gsc::value::new_string("mp_ruins")).value(), "mp_ruins");
  struct Case {
    gsc::Value value;
    std::string_view error;
  };
  // An object is named by what it is: an entity reference reads as "entity", a struct as "object".
  const Case cases[] = {
      {gsc::value::new_object(5, 0), "type entity is not a string"},
      {gsc::value::new_struct(), "type object is not a string"},
      {gsc::Value::make_float(1.5f), "type float is not a string"},
      {gsc::Value::make_int(1), "type int is not a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const auto text = value_to_string(c.value);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), c.error);
  }
  EXPECT_EQ(value_to_int(gsc::value::new_object(5, 0)).error(), "type entity is not an int");
}

// Traces here run without the hit model, so the stance box decides a hit and the hooks are not
// asked.
struct TraceFixture : ::testing::Test {
  TraceFixture() { f.start_map(); }
  GameTrace shoot(const Vec3& start, const Vec3& end, std::uint32_t mask, std::uint16_t pass = kNoEntity) {
    return trace(*f.server, no_hooks(), false, start, end, pass, kNoEntity, mask, false);
  }
  ServerFixture f;
};

TEST_F(TraceFixture, AMissIsWholeAndHitsNobody) {
  f.game->line_trace = [](const Vec3&, const Vec3&, std::uint16_t, std::uint32_t) {
    return WorldTrace{.fraction = 0.7f, .entity = kNoEntity};  // a fraction without a hit is not one
  };
  // The mask asks for bodies, but none are placed, so the loop over clients must leave the miss as
  // it is.
  const GameTrace t = shoot({0, 0, 0}, {100, 0, 0}, 0x2000001);
  EXPECT_EQ(t.fraction, 1.0f);
  EXPECT_EQ(t.entity, kNoEntity);
  EXPECT_EQ(t.hit_location, 0);
}

TEST_F(TraceFixture, BodiesOnlyWithTheirContentBitAndNearestWins) {
  // Filled by the trace lambda, which holds it by reference, so it shows the mask of the latest
  // world trace.
  std::uint32_t world_mask = 0;
  f.game->line_trace = [&](const Vec3&, const Vec3&, std::uint16_t, std::uint32_t mask) {
    world_mask = mask;
    return WorldTrace{};
  };
  place_player(f, 0, {.origin = {0, 0, 0}});
  // Client 1 stands farther off than client 2, so taking the first body in number order would give
  // the wrong one.
  place_player(f, 1, {.origin = {200, 0, 0}});
  place_player(f, 2, {.origin = {100, 0, 0}});
  // The line is 400 units long and passes all three players at height 40: client 0 at a quarter of
  // it, client 2 at half, client 1 at three quarters.
  const Vec3 from = {-100, 0, 40};
  const Vec3 to = {300, 0, 40};

  EXPECT_EQ(shoot(from, to, 0x1).entity, kNoEntity) << "no body without 0x2000000 in the mask";
  // Client 0 is nearest but is passed, as a shooter would be, so client 2 is the expected hit.
  const GameTrace t = shoot(from, to, 0x2000001, 0);
  EXPECT_EQ(world_mask, 0x1u) << "the world never sees the body bit";
  EXPECT_EQ(t.entity, 2);
  EXPECT_EQ(t.contents, kBodyContents);
  EXPECT_EQ(t.surface_flags, kFleshSurface);
  EXPECT_NE(t.hit_location, 0);
  // Client 2's centre is at (100 + 100) / 400 = 0.5, and the line meets the front of his box
  // before that.
  EXPECT_LT(t.fraction, 0.5f);
  // The normal of a box hit points back along the shot, which runs toward +x.
  EXPECT_FLOAT_EQ(t.normal[0], -1.0f);

  // The changes add up: without client 2 the line reaches client 1, and once he is only connecting
  // nobody is left, as client 0 is still passed.
  f.server->level.entities[2].contents = 0;
  EXPECT_EQ(shoot(from, to, 0x2000001, 0).entity, 1) << "a body without its bit is passed";
  f.server->level.clients[1].connection_state = GameClient::kConnecting;
  EXPECT_EQ(shoot(from, to, 0x2000001, 0).entity, kNoEntity) << "only clients in game";
}

TEST_F(TraceFixture, FromInsideABoxHitsAtZeroUnlessPassed) {
  place_player(f, 3, {.origin = {0, 0, 0}});
  // The start lies within the player's own box, so the entry fraction stays at 0 instead of going
  // negative.
  const GameTrace inside = shoot({0, 0, 40}, {500, 0, 40}, 0x2000000);
  EXPECT_EQ(inside.entity, 3);
  EXPECT_EQ(inside.fraction, 0.0f);
  // This is why a shooter passes his own number: his line starts inside his body.
  EXPECT_EQ(shoot({0, 0, 40}, {500, 0, 40}, 0x2000000, 3).entity, kNoEntity);
}

TEST_F(TraceFixture, TheWorldHitInFrontHidesTheBody) {
  place_player(f, 0, {.origin = {100, 0, 0}});
  f.game->line_trace = [](const Vec3&, const Vec3&, std::uint16_t, std::uint32_t) {
    // 0.1 of 200 units is x = 20, well in front of the body at x = 100, so the body's box is
    // entered too late to replace the hit.
    return WorldTrace{.fraction = 0.1f, .normal = {-1, 0, 0}, .contents = 1, .entity = kWorldEntity};
  };
  const GameTrace t = shoot({0, 0, 40}, {200, 0, 40}, 0x2000001);
  EXPECT_EQ(t.entity, kWorldEntity);
  EXPECT_EQ(t.fraction, 0.1f);
}

TEST(Teleport, FlipsBothBitsAndRelinks) {
  ServerFixture f;
  f.start_map();
  place_player(f, 0, {});
  // Placing the player may have left calls in the list; from here only the teleport's own are
  // counted.
  f.game->calls.clear();
  teleport(*f.server, 0, {10, 20, 30});
  EXPECT_EQ(f.server->level.entities[0].origin, (Vec3{10, 20, 30}));
  EXPECT_TRUE(f.server->level.entities[0].teleport_toggle);
  EXPECT_EQ(f.server->level.clients[0].ps.player_flags & 2u, 2u);
  // Exactly one link: the entity is put back into the world once for each move.
  EXPECT_EQ(f.game->calls, std::vector<std::string>{"link 0"});
  // The same point again still counts as a teleport: both bits flip back, though nothing has
  // moved.
  teleport(*f.server, 0, {10, 20, 30});
  EXPECT_FALSE(f.server->level.entities[0].teleport_toggle);
  EXPECT_EQ(f.server->level.clients[0].ps.player_flags & 2u, 0u);
}

TEST(PlayerContents, NoclipHasNoneAndSpectatorsLeaveTheWorld) {
  ServerFixture f;
  f.start_map();
  place_player(f, 0, {});
  // Noclip is set while the player is still playing, so it alone takes the contents away.
  f.server->level.clients[0].noclip = true;
  update_player_contents(*f.server, 0);
  EXPECT_EQ(f.server->level.entities[0].contents, 0u);
  f.server->level.clients[0].noclip = false;
  update_player_contents(*f.server, 0);
  EXPECT_EQ(f.server->level.entities[0].contents, kBodyContents);
  // Cleared so that the list can show that the change to spectator makes one call, the unlink.
  f.game->calls.clear();
  f.server->level.clients[0].session_state = GameClient::kSpectator;
  update_player_contents(*f.server, 0);
  EXPECT_EQ(f.server->level.entities[0].contents, 0u);
  EXPECT_EQ(f.game->calls, std::vector<std::string>{"unlink 0"});
}

TEST(ViewAngles, DeltasAgainstTheCommandAnglesAndTheEntityFacesTheYaw) {
  ServerFixture f;
  f.start_map();
  place_player(f, 0, {});
  // A yaw of 370 comes back as a delta of about 10, as it is wrapped to one turn, while the entity
  // keeps 370 and takes neither pitch nor roll.
  client::set_view_angles(*f.server, 0, {10, 370, 0});
  const float* delta = f.server->level.clients[0].ps.delta_angles;
  EXPECT_FLOAT_EQ(delta[0], 10.0f);
  EXPECT_NEAR(delta[1], 10.0f, 1e-4f);
  EXPECT_FLOAT_EQ(delta[2], 0.0f);
  EXPECT_EQ(f.server->level.entities[0].angles, (Vec3{0, 370, 0}));
  // Nobody was placed in slot 1, so its entity must keep its zero angles.
  client::set_view_angles(*f.server, 1, {0, 90, 0});
  EXPECT_EQ(f.server->level.entities[1].angles, (Vec3{0, 0, 0})) << "a free slot is left alone";
}

TEST(EntityCenter, TheMiddleOfTheLinkedBounds) {
  ServerFixture f;
  f.start_map();
  // The upper z lies below the lower one, and the middle is still the plain average: (0 - 30) / 2
  // = -15.
  f.game->bounds[80] = {{0, 0, 0}, {10, 20, -30}};
  EXPECT_EQ(entity_center(*f.server, 80), (Vec3{5, 10, -15}));
  EXPECT_FALSE(entity_center(*f.server, 81));
  // The bounds are still stored; taking the world away is enough to give none.
  f.game->world = false;
  EXPECT_FALSE(entity_center(*f.server, 80));
}

}  // namespace
}  // namespace server::game

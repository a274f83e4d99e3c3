// The player fields, read and written as the VM's field access reaches them through the host.
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "server/script/player/player.h"
#include "server/script/testing/player_fixture.h"

namespace server::script {
namespace {

using gsc::Value;
using testing::integer;
using testing::num;
using testing::PlayerFixture;
using testing::str;
using testing::vec;

// Writes player fields through the script host and checks both what reads back and what landed in
// the client record and the entity. The fixture places a player as client 0, and its helpers
// reduce a write to "ok" or the error text, so a test can compare messages directly. Most tests
// are sequences: a refused write is followed by a check that the value of the earlier accepted one
// is still there. The last test runs real scripts, on a player and on an entity that is none.
struct FieldsFixture : PlayerFixture {
  FieldsFixture() { place(0); }
  // "ok" or the write's error.
  std::string write(std::string_view field, const Value& value) {
    const auto stored = run.host->set_field(0, 0, field, value);
    return stored ? "ok" : stored.error();
  }
  std::optional<Value> read(std::string_view field) { return run.host->get_field(0, 0, field); }
};

TEST(PlayerFields, IntFieldsTruncateFloatsAndRefuseOtherTypes) {
  struct Case {
    Value value;
    std::string result;
    std::int32_t stored;
  };
  // These eight names all go through the shared int path, so one table of cases serves them. Each
  // name gets a new fixture and starts from an untouched client.
  for (const std::string_view field : {"score", "kills", "deaths", "assists", "maxhealth", "spectatorclient",
                                       "killcamentity", "psoffsettime"}) {
    FieldsFixture f;
    // The order of the rows counts, because they write the same field one after another: the three
    // refused values expect the 7 left by integer(7). Before that, 2.9 and -2.9 both lose their
    // fraction toward zero, and 1e20 saturates to the largest int.
    const Case cases[] = {
        {num(2.9f), "ok", 2},
        {num(-2.9f), "ok", -2},
        {num(std::numeric_limits<float>::quiet_NaN()), "ok", 0},
        {num(1e20f), "ok", std::numeric_limits<std::int32_t>::max()},
        {integer(7), "ok", 7},
        {str("3"), "type string is not an int", 7},
        {f.entity(0), "type entity is not an int", 7},
        {vec(1, 2, 3), "type vector is not an int", 7},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{} {}", field, value_to_text(c.value)));
      EXPECT_EQ(f.write(field, c.value), c.result);
      const auto back = f.read(field);
      // Stops before the next line would read through an empty optional.
      ASSERT_TRUE(back.has_value());
      EXPECT_EQ(back->as_int(), c.stored);
    }
  }
}

TEST(PlayerFields, RadarArchiveTimeAndTexts) {
  FieldsFixture f;
  EXPECT_EQ(f.write("hasradar", integer(5)), "ok");
  EXPECT_EQ(f.read("hasradar")->as_int(), 1);
  // 0.5 is not zero, but it is truncated to 0 before the test, so the radar goes off.
  EXPECT_EQ(f.write("hasradar", num(0.5f)), "ok");
  EXPECT_EQ(f.read("hasradar")->as_int(), 0);
  EXPECT_EQ(f.write("archivetime", integer(2)), "ok");
  const Value archived = *f.read("archivetime");
  // An int was written, yet the field reads back as a float.
  EXPECT_EQ(archived.kind(), gsc::ValueKind::Float);
  EXPECT_EQ(archived.as_float(), 2.0f);
  // The snapshots show a followed player that far back.
  EXPECT_EQ(f.client().view_delay, 2.0f);
  // A string is refused even when its text is a number.
  EXPECT_EQ(f.write("archivetime", str("2")), "type string is not a float");
  EXPECT_EQ(f.write("statusicon", str("hud_status_dead")), "ok");
  EXPECT_EQ(f.read("statusicon")->text().view(), "hud_status_dead");
  EXPECT_EQ(f.write("headiconteam", integer(1)), "type int is not a string");
  // `name` can be read though writes to it are refused.
  EXPECT_EQ(f.read("name")->text().view(), "player");
}

TEST(PlayerFields, HeadIconsArePrecachedAndAFullTableKeepsTheOldOne) {
  FieldsFixture f;
  EXPECT_EQ(f.write("headicon", str("headicon_axis")), "ok");
  // The write registered the material by itself; the test made no precache call for it.
  EXPECT_EQ(netsv::config_string(f.server(), 2003), "headicon_axis");
  // The accepted icon took one material and this loop adds 254, m2 to m255, which brings the table
  // to its limit of 255. The next new name has no room.
  for (int i = 2; i <= 255; ++i) ASSERT_TRUE(netsv::precache(f.server(), PrecacheKind::Materials, fmt::format("m{}", i)));
  EXPECT_EQ(f.write("headicon", str("headicon_allies")), "too many materials (max 255)");
  // Precaching failed before the assignment, so the first icon is still in place.
  EXPECT_EQ(f.read("headicon")->text().view(), "headicon_axis");
}

TEST(PlayerFields, TeamsAndStatesAreExactWords) {
  FieldsFixture f;
  // Just the capital letter differs from a valid word, which shows that case counts here.
  EXPECT_EQ(f.write("sessionteam", str("Axis")),
            "'Axis' is an illegal sessionteam string. Must be allies, axis, none, or spectator.");
  EXPECT_EQ(f.read("sessionteam")->text().view(), "none");
  EXPECT_EQ(f.write("sessionteam", str("axis")), "ok");
  EXPECT_EQ(f.read("sessionteam")->text().view(), "axis");
  // Compares the stored number with the constant, which ties the order of the team word table to
  // GameClient.
  EXPECT_EQ(f.client().team, GameClient::kTeamAxis);
  EXPECT_EQ(f.write("sessionstate", str("watching")),
            "'watching' is an illegal sessionstate string. Must be playing, dead, spectator, or intermission.");
  // The refused state must not have touched the body: its contents are still those of a playing
  // client.
  EXPECT_EQ(f.server().level.entities[0].contents, client::kBodyContents);
  // Watching takes the body out of the world.
  EXPECT_EQ(f.write("sessionstate", str("spectator")), "ok");
  EXPECT_EQ(f.read("sessionstate")->text().view(), "spectator");
  // The contents are cleared by the state write itself, with no server frame run in between.
  EXPECT_EQ(f.server().level.entities[0].contents, 0u);
}

TEST(PlayerFields, ReadOnlyFieldsAndThePersObject) {
  FieldsFixture f;
  EXPECT_EQ(f.write("name", str("x")), "player field name is read-only");
  // The refusal comes from the field and not from the value's type, which is never looked at.
  EXPECT_EQ(f.write("pers", gsc::value::new_array()), "player field pers is read-only");
  EXPECT_EQ(f.client().name, "player");
  // pers is the player object's own field: the host does not serve it.
  EXPECT_EQ(f.read("pers"), std::nullopt);
  // Names of 3 or of 16 and more characters are never player fields.
  EXPECT_EQ(player::get_field(f.server(), 0, "abc"), std::nullopt);
  // A valid name with one letter more, 16 characters in all, so a match on the beginning of a name
  // would wrongly accept it.
  EXPECT_EQ(player::get_field(f.server(), 0, "spectatorclients"), std::nullopt);
}

TEST(PlayerFields, OriginMovesThePlayerStateAndThenTheEntity) {
  FieldsFixture f;
  // Kept as the starting point, since a write flips one bit and the other flags have to survive.
  const std::uint32_t flags = f.client().ps.player_flags;
  EXPECT_EQ(f.write("origin", vec(10, 20, 30)), "ok");
  EXPECT_EQ(f.client().ps.origin[1], 20.0f);
  EXPECT_EQ(f.client().ps.player_flags, flags ^ 0x2u);
  // One write reached both places: the player state above and the entity here.
  EXPECT_EQ(f.server().level.entities[0].origin, (Vec3{10, 20, 30}));
  // Not a vector: the player state is left and the entity field write answers.
  EXPECT_EQ(f.write("origin", integer(3)), "type int is not a vector");
  // Still one flip away from the start: the int was turned down before the player state was
  // touched.
  EXPECT_EQ(f.client().ps.player_flags, flags ^ 0x2u);
  const float inf = std::numeric_limits<float>::infinity();
  // One infinite component is enough to refuse the vector, and the error names the field.
  EXPECT_EQ(f.write("origin", vec(inf, 0, 0)), "origin: value must be finite");
  EXPECT_EQ(f.write("angles", vec(0, std::nanf(""), 0)), "angles: value must be finite");
  // A refusal by the player field also keeps the value from the entity write, so the entity stays
  // at the last good origin.
  EXPECT_EQ(f.server().level.entities[0].origin, (Vec3{10, 20, 30}));
  EXPECT_EQ(f.write("angles", vec(0, 90, 0)), "ok");
  // Like origin, angles land in the player state and in the entity.
  EXPECT_EQ(f.client().ps.view_angles[1], 90.0f);
  EXPECT_EQ(f.server().level.entities[0].angles, (Vec3{0, 90, 0}));
}

TEST(PlayerFields, ScriptsReachThemThroughTheHost) {
  // The script adds the two fields after writing them: 2.9 was stored as 2, so the sum is the text
  // "2allies" and not "2.9allies".
  PlayerFixture f("main() { self.score = 2.9; self.sessionteam = \"allies\"; return self.score + self.sessionteam; }");
  f.place(0);
  const auto value = f.run.call("main", {}, gsc::vm::entity_object(f.run.vm(), 0, 0));
  ASSERT_TRUE(value.has_value()) << f.run.errors.front();
  EXPECT_EQ(value->text().view(), "2allies");
  // Another entity keeps such names as its own script fields.
  PlayerFixture g("main() { self.score = \"high\"; return self.score; }");
  const std::uint16_t crate = game::testing::place_entity(g.run.fixture, {});
  const auto other = g.run.call("main", {}, gsc::vm::entity_object(g.run.vm(), crate, 0));
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->text().view(), "high");
}

}  // namespace
}  // namespace server::script

/*
 * Tests of map_rotate, driven through the console word so that the printed text, the cvars and the
 * returned error are checked together. The MapRotation tests look at what rotate_map itself leaves
 * behind: its messages, the rest of the pass, the pending game type and keep_data. The
 * MapRotationStarts tests give the content fake two maps, so starts succeed and the running map
 * and the loaded zones can be checked. State carries over between runs within a test, and the
 * table tests build a new fixture for each row.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server/core/testing/console_script.h"
#include "server/core/cvar.h"
#include "server/core/vocabulary.h"
#include "testkit/clipmap/map_fixture.h"

namespace server {
namespace {

using ::testing::ElementsAre;
using testing::ConsoleScript;
using testing::ServerFixture;

// A running map of game type dm whose script asked to keep its data.
struct RotationFixture {
  RotationFixture() : script(f) {
    // The running type that rotate_map compares a gametype entry with.
    cvar::set(f.server->cvars, "g_gametype", "dm");
    // Set up front because rotate_map itself can only clear the flag; starting from false would
    // show nothing.
    f.server->keep_data = true;
  }
  std::string current() const { return std::string(cvar::get_string(f.server->cvars, "sv_mapRotationCurrent")); }
  // The game type the next start takes: g_gametype is latched.
  std::string game_type() const {
    // A pending value wins: after a latched set the plain read still gives the old type, so
    // reading only that would show "dm" right after a rotation chose "G1".
    const auto pending = cvar::latched_value(f.server->cvars, "g_gametype");
    return std::string(pending ? *pending : cvar::get_string(f.server->cvars, "g_gametype"));
  }

  // Must stay declared before script, whose constructor takes it: members are built in declaration
  // order.
  ServerFixture f;
  ConsoleScript script;
};

// Two entries and three rotations: the first two use up the pass, the third finds
// sv_mapRotationCurrent empty and begins again with sv_mapRotation.
TEST(MapRotation, TwoStartsThenFromTheTop) {
  RotationFixture r;
  cvar::set(r.f.server->cvars, "sv_mapRotation", "gametype G1 map mp_ruins gametype G2 map mp_harbor");
  const auto first = r.script.run("map_rotate");
  // Stops the test here on a short console, since the next check copies eight lines from its
  // start.
  ASSERT_GE(first.console.size(), 8u);
  // Six header lines, then one message per entry taken. What the map start prints after them is
  // left out of the comparison.
  EXPECT_THAT(std::vector<std::string>(first.console.begin(), first.console.begin() + 8),
              ElementsAre("map_rotate...", "", "\"sv_mapRotation\" is:\"gametype G1 map mp_ruins gametype G2 map mp_harbor\"",
                          "", "\"sv_mapRotationCurrent\" is:\"\"", "", "Setting g_gametype: G1.", "Setting map: mp_ruins."));
  EXPECT_EQ(r.game_type(), "G1");
  // The leading space belongs to the result: parsing stops right behind mp_ruins and the rest is
  // stored untrimmed.
  EXPECT_EQ(r.current(), " gametype G2 map mp_harbor");
  // The map word ran with the name: its result is the rotation's.
  EXPECT_EQ(first.error, change_map(*r.f.server, "mp_ruins"));

  r.script.run("map_rotate");
  EXPECT_EQ(r.game_type(), "G2");
  // The last entry leaves an empty rest, which is what sends the next rotation back to the top.
  EXPECT_EQ(r.current(), "");
  r.script.run("map_rotate");
  EXPECT_EQ(r.game_type(), "G1");
  EXPECT_EQ(r.current(), " gametype G2 map mp_harbor");
}

TEST(MapRotation, MessagesForBadRotations) {
  // The two cvars before the run, the message lines expected after the header, and what
  // sv_mapRotationCurrent holds afterwards.
  struct Case {
    std::string_view rotation;
    std::string_view current;
    std::vector<std::string> messages;
    std::string_view left;
  };
  // In the row with current "   \t ", blanks alone count as an empty pass, so the rotation is read
  // and " map" stays for next time. In the row with current "map", the word is enough to continue
  // the old pass: its missing name ends the run, and the usable rotation beside it is not tried. A
  // quoted name is one word, spaces included.
  const Case cases[] = {
      {"maps mp_x", "", {"Unknown keyword 'maps' in sv_mapRotation.", "Unknown keyword 'mp_x' in sv_mapRotation.",
                         "No map specified in sv_mapRotation - forcing map_restart."}, ""},
      {"map mp_ruins map", "   \t ", {"Setting map: mp_ruins."}, " map"},
      {"gametype sd MAP mp_ruins", "map", {"No map specified after 'map' keyword in sv_mapRotation - forcing map_restart."}, ""},
      {"gametype", "", {"No gametype specified after 'gametype' keyword in sv_mapRotation - forcing map_restart."}, ""},
      {"map \"mp ruins\" x", "", {"Setting map: mp ruins."}, " x"},
      {"", "", {"No map specified in sv_mapRotation - forcing map_restart."}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotation);
    // New for each row, so that no pass or latched type of an earlier row leaks in.
    RotationFixture r;
    cvar::set(r.f.server->cvars, "sv_mapRotation", c.rotation);
    cvar::set(r.f.server->cvars, "sv_mapRotationCurrent", c.current);
    const auto out = r.script.run("map_rotate");
    ASSERT_GE(out.console.size(), 6u);
    // The header prints three texts, each followed by an empty line, so the messages begin at
    // index 6.
    const std::vector<std::string> messages(out.console.begin() + 6,
                                            out.console.begin() + 6 + static_cast<std::ptrdiff_t>(c.messages.size()));
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(r.current(), c.left);
  }
}

// The type entry is taken before the nameless map entry ends the parse, so g_gametype is set first
// and then map_restart runs in place of a map word.
TEST(MapRotation, AMissingMapRestartsTheRunningOne) {
  RotationFixture r;
  cvar::set(r.f.server->cvars, "sv_mapRotation", "gametype sd map");
  const auto out = r.script.run("map_rotate");
  EXPECT_EQ(r.game_type(), "sd");  // applied without a map after it
  // The fake content has no zone for the fixture's map: the restart asked for it and failed there.
  EXPECT_THAT(r.f.content->zone_loads, ElementsAre("mp_ruins"));
  EXPECT_TRUE(out.error);
  // With no level running the rotation still parses and prints, and the refusal comes from
  // map_restart.
  r.f.server->vm.reset();
  EXPECT_EQ(r.script.run("map_rotate").error, "Server is not running.");
}

// keep_data falls only when a level is running and the entry names another type than the running
// one.
TEST(MapRotation, ChangingTheGameTypeDropsTheKeptData) {
  struct Case {
    std::string_view rotation;
    bool kept;
  };
  // Against the running "dm": "sd" differs and clears the flag, "DM" is equal without regard to
  // case, and a rotation with no gametype entry never reaches the comparison.
  const Case cases[] = {{"gametype sd map mp_ruins", false}, {"gametype DM map mp_ruins", true}, {"map mp_ruins", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotation);
    RotationFixture r;
    cvar::set(r.f.server->cvars, "sv_mapRotation", c.rotation);
    // An unknown map stops the map word before the map change takes the flag: what is left is the rotation's.
    r.f.server->map_names.clear();
    r.script.run("map_rotate");
    EXPECT_EQ(r.f.server->keep_data, c.kept);
  }
}

// Real map starts on the content fake's two maps.
testing::ServerFixtureOptions with_maps() {
  return {.install = "inst", .content = [](testing::FakeContent& content) {
            content.add_map(testkit::map_fixture("mp_ruins"));
            content.add_map(testkit::map_fixture("mp_dunes"));
            for (const auto& [path, text] : testkit::stock_configs()) content.search_path_files[path] = text;
          }};
}

// The second entry is written MP_DUNES, yet the map name and the zone load come out as mp_dunes: a
// start lowers the name.
TEST(MapRotationStarts, TwoStartsThenFromTheTop) {
  ServerFixture f(with_maps());
  ConsoleScript script(f, "", {});
  cvar::set(f.server->cvars, "sv_mapRotation", "gametype war map mp_ruins gametype war map MP_DUNES");
  EXPECT_EQ(script.run("map_rotate").error, std::nullopt);
  EXPECT_EQ(f.server->map_name, "mp_ruins");
  EXPECT_EQ(script.run("map_rotate").error, std::nullopt);
  EXPECT_EQ(f.server->map_name, "mp_dunes");
  EXPECT_EQ(cvar::get_string(f.server->cvars, "sv_mapRotationCurrent"), "");
  EXPECT_EQ(script.run("map_rotate").error, std::nullopt);
  // One zone load per start, and mp_ruins is loaded again when the pass wraps around.
  EXPECT_THAT(f.content->zone_loads, ElementsAre("mp_ruins", "mp_dunes", "mp_ruins"));
  // A rotation without a map restarts the running one.
  cvar::set(f.server->cvars, "sv_mapRotation", "map");
  // The third rotation left the mp_dunes entry here; without the reset the next run would take
  // that entry and never read the new rotation.
  cvar::set(f.server->cvars, "sv_mapRotationCurrent", "");
  EXPECT_EQ(script.run("map_rotate").error, std::nullopt);
  EXPECT_EQ(f.server->map_name, "mp_ruins");
}

// Follows sv_cheats through the map words: a refused map leaves it alone, map turns it off and
// devmap turns it on.
TEST(MapRotationStarts, MapWordsStartOrRefuse) {
  ServerFixture f(with_maps());
  ConsoleScript script(f, "", {});
  // Set to 1 first, so that the refused map and the accepted one can be told apart by this value.
  cvar::set(f.server->cvars, "sv_cheats", "1");
  EXPECT_EQ(script.run("map nosuchmap").error, "Can't find map \"nosuchmap\".");
  EXPECT_EQ(cvar::get_string(f.server->cvars, "sv_cheats"), "1");
  EXPECT_FALSE(f.server->vm);
  // Both restart words need a running level, and the refused map above did not create one.
  EXPECT_EQ(script.run("map_restart").error, "Server is not running.");
  EXPECT_EQ(script.run("fast_restart").error, "Server is not running.");
  EXPECT_EQ(script.run("map MP_Ruins").error, std::nullopt);
  EXPECT_EQ(cvar::get_string(f.server->cvars, "sv_cheats"), "0");
  EXPECT_EQ(f.server->map_name, "mp_ruins");
  EXPECT_EQ(script.run("devmap mp_dunes").error, std::nullopt);
  EXPECT_EQ(cvar::get_string(f.server->cvars, "sv_cheats"), "1");
  EXPECT_EQ(script.run("map_restart").error, std::nullopt);
  EXPECT_EQ(script.run("fast_restart").error, std::nullopt);
  // The restarts keep the map that devmap started.
  EXPECT_EQ(f.server->map_name, "mp_dunes");
}

}  // namespace
}  // namespace server

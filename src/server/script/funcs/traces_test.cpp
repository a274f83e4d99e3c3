// The trace builtins against the box room: a floor at z = 0 and concrete walls at x = ±1024.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/game/testing/players.h"
#include "server/game/link/testing/mover_scene.h"

namespace server::script {
namespace {

using testing::integer;
using testing::vec;

// Each script function wraps one builtin, so the tests reach it through the VM with real script
// arguments. In the wrappers, a and b are the two ends of the trace and c is the hit characters
// flag. The ones ending in Only carry fixed, valid arguments, which leaves the missing map as
// their only reason to fail.
constexpr std::string_view kScript = R"(
key(a, b, c, k) { t = bullettrace(a, b, c); return t[k]; }
ignoring(a, b, c, d, k) { t = bullettrace(a, b, c, d); return t[k]; }
keyCount(a, b, c) { return getarraykeys(bullettrace(a, b, c)).size; }
hasEntity(a, b, c) { t = bullettrace(a, b, c); return isdefined(t["entity"]); }
hitNumber(a, b, c) { t = bullettrace(a, b, c); return t["entity"] getentitynumber(); }
bulletPassed(a, b, c) { return bullettracepassed(a, b, c); }
sightPassed(a, b, c) { return sighttracepassed(a, b, c); }
physics(a, b) { return physicstrace(a, b); }
playerPhysics(a, b) { return playerphysicstrace(a, b); }
undefinedIgnored(a, b) { t = bullettrace(a, b, 1, undefined); return t["fraction"]; }
structIgnored(a, b) { t = bullettrace(a, b, 1, spawnstruct()); return t["fraction"]; }
noThird() { return bullettrace((0, 0, 0), (1, 0, 0)); }
noThirdPassed() { return bullettracepassed((0, 0, 0), (1, 0, 0)); }
noThirdSight() { return sighttracepassed((0, 0, 0), (1, 0, 0)); }
noArgs() { return bullettrace(); }
threeArgs(a, b, c) { return bullettrace(a, b, c); }
traceOnly() { return bullettrace((0, 0, 10), (0, 0, -10), 1); }
passedOnly() { return bullettracepassed((0, 0, 10), (0, 0, -10), 1); }
sightOnly() { return sighttracepassed((0, 0, 10), (0, 0, -10), 1); }
physicsOnly() { return physicstrace((0, 0, 10), (0, 0, -10)); }
playerPhysicsOnly() { return playerphysicstrace((0, 0, 10), (0, 0, -10)); }
)";

constexpr std::uint16_t kPlayer = 1;

// A value of another type becomes (-1, -1, -1), which no test here expects, so a wrong type shows
// up as a failed comparison.
gsc::Vec3 as_vec(const gsc::Value& v) { return v.kind() == gsc::ValueKind::Vector ? v.as_vector() : gsc::Vec3{-1, -1, -1}; }

// For positions worked out from a fraction that a float cannot hold exactly, such as 1024 / 2000.
void expect_near(const gsc::Value& v, const gsc::Vec3& want) {
  const gsc::Vec3 got = as_vec(v);
  EXPECT_NEAR(got.x, want.x, 1e-3f);
  EXPECT_NEAR(got.y, want.y, 1e-3f);
  EXPECT_NEAR(got.z, want.z, 1e-3f);
}


// The box room with a player standing at (200, 200, 0), his body a box the traces can hit.
struct Traces : ::testing::Test {
  Traces() : s(kScript) {
    game::init_game(s.server().level, 4);
    game::testing::place_player(s.run.fixture, kPlayer, {.origin = {200, 200, 0}});
    // The box reaches 15 to each side of the player's origin and 70 up, so a trace along x at y =
    // 200 meets it at x = 185. Its entity number is what lets a hit name the player.
    s.room.boxes.push_back({.mins = {185, 185, 0}, .maxs = {215, 215, 70}, .contents = game::kBodyContents,
                            .surface = 7, .entity = kPlayer});
  }
  // A script error fails the test with its text, but an empty value still comes back so that the
  // remaining checks run.
  gsc::Value call(std::string_view f, std::vector<gsc::Value> args) {
    const auto v = s.run.call(f, std::move(args));
    EXPECT_TRUE(v.has_value()) << f << ": " << (s.run.errors.empty() ? "" : s.run.errors.back());
    return v.value_or(gsc::Value{});
  }
  // Runs a new trace for every key it reads, so changes to the room or the slots between two calls
  // take effect.
  gsc::Value key(const gsc::Value& a, const gsc::Value& b, std::int32_t chars, std::string_view k) {
    return call("key", {a, b, integer(chars), testing::str(k)});
  }
  std::string last_error() { return s.run.errors.empty() ? std::string() : s.run.errors.back(); }

  link::testing::MoverScene s;
};

TEST_F(Traces, EmptySpaceGivesTheWholeWayAndFourKeys) {
  const gsc::Value a = vec(0, 0, 100);
  const gsc::Value b = vec(100, 0, 100);
  EXPECT_EQ(key(a, b, 1, "fraction").as_float(), 1.0f);
  EXPECT_EQ(as_vec(key(a, b, 1, "position")), (gsc::Vec3{100, 0, 100}));
  // With nothing hit, the normal is the direction of the trace: (100, 0, 0) brought to length one.
  EXPECT_EQ(as_vec(key(a, b, 1, "normal")), (gsc::Vec3{1, 0, 0}));
  EXPECT_EQ(key(a, b, 1, "surfacetype").text().view(), "none");
  // The four are the keys read above. The entity key is left out altogether, which the count shows
  // and isdefined alone could not.
  EXPECT_EQ(call("keyCount", {a, b, integer(1)}).as_int(), 4);
  EXPECT_EQ(call("hasEntity", {a, b, integer(1)}).as_int(), 0);
  // A trace that goes nowhere has no direction.
  EXPECT_EQ(as_vec(key(a, a, 1, "normal")), (gsc::Vec3{0, 0, 0}));
}

TEST_F(Traces, TheWorldIsNoEntityAPlayerIs) {
  const gsc::Value above = vec(0, 0, 100);
  const gsc::Value below = vec(0, 0, -100);
  // The floor lies 100 down a trace of 200, so the fraction is exactly 0.5 and can be compared
  // without a tolerance.
  EXPECT_EQ(key(above, below, 1, "fraction").as_float(), 0.5f);
  EXPECT_EQ(as_vec(key(above, below, 1, "position")), (gsc::Vec3{0, 0, 0}));
  EXPECT_EQ(as_vec(key(above, below, 1, "normal")), (gsc::Vec3{0, 0, 1}));
  EXPECT_EQ(key(above, below, 1, "surfacetype").text().view(), "concrete");
  EXPECT_EQ(call("keyCount", {above, below, integer(1)}).as_int(), 4);

  // At y = 200 and z = 50 the trace first enters the player's box at x = 185, and would otherwise
  // run on to the wall at x = 1024. The end at 2000 lies beyond both.
  const gsc::Value eye = vec(0, 200, 50);
  const gsc::Value far = vec(2000, 200, 50);
  // The fifth key is the entity.
  EXPECT_EQ(call("keyCount", {eye, far, integer(1)}).as_int(), 5);
  EXPECT_EQ(call("hitNumber", {eye, far, integer(1)}).as_int(), kPlayer);
  EXPECT_EQ(key(eye, far, 1, "surfacetype").text().view(), "flesh");
  // Hit characters 0: through the player to the east wall.
  EXPECT_EQ(call("hasEntity", {eye, far, integer(0)}).as_int(), 0);
  expect_near(key(eye, far, 0, "position"), {1024, 200, 50});
  // The player himself passes through his own body.
  const gsc::Value self = game::entity_value(s.run.vm(), kPlayer);
  EXPECT_EQ(call("ignoring", {eye, far, integer(1), self, testing::str("surfacetype")}).text().view(), "concrete");
  // Undefined or a struct for the fourth argument ignores nothing.
  EXPECT_FLOAT_EQ(call("undefinedIgnored", {eye, far}).as_float(), 185.0f / 2000.0f);
  // 185 / 2000 = 0.0925 is the near face of the body. Had the player been ignored, the wall would
  // give 1024 / 2000 = 0.512.
  EXPECT_FLOAT_EQ(call("structIgnored", {eye, far}).as_float(), 185.0f / 2000.0f);
}

TEST_F(Traces, AFreedHitEntityLeavesTheKeyOut) {
  const gsc::Value eye = vec(0, 200, 50);
  const gsc::Value far = vec(2000, 200, 50);
  // Only the slot changes; the box stays in the room and still carries the number, so the trace
  // can hit something whose entity no longer exists.
  s.server().level.entities[kPlayer].state = GameEntity::kFree;
  EXPECT_EQ(call("keyCount", {eye, far, integer(1)}).as_int(), 4);
  // A number past the slots names nothing either.
  s.room.boxes.back().entity = 900;
  EXPECT_EQ(call("keyCount", {eye, far, integer(1)}).as_int(), 4);
}

TEST_F(Traces, PassedAndSight) {
  struct Case {
    const char* function;
    Vec3 from;
    Vec3 to;
    std::int32_t chars;
    std::int32_t passed;
  };
  // An end at x = 100 stops short of the body at 185, and one at z = -50 goes through the floor.
  // An end at x = 400 has only the body in its way, so the hit characters flag decides the result.
  // An end at x = 2000 meets the wall even with the flag at 0.
  const Case cases[] = {
      {"bulletPassed", {0, 200, 50}, {100, 200, 50}, 1, 1}, {"bulletPassed", {0, 200, 50}, {0, 200, -50}, 1, 0},
      {"bulletPassed", {0, 200, 50}, {400, 200, 50}, 1, 0}, {"bulletPassed", {0, 200, 50}, {400, 200, 50}, 0, 1},
      {"sightPassed", {0, 200, 50}, {100, 200, 50}, 1, 1},  {"sightPassed", {0, 200, 50}, {400, 200, 50}, 1, 0},
      {"sightPassed", {0, 200, 50}, {400, 200, 50}, 0, 1},  {"sightPassed", {0, 200, 50}, {2000, 200, 50}, 0, 0},
  };
  for (const Case& c : cases) {
    // Several rows share a function, so the check below also prints the end's x and the flag to
    // tell them apart.
    SCOPED_TRACE(c.function);
    const gsc::Value v =
        call(c.function, {vec(c.from[0], c.from[1], c.from[2]), vec(c.to[0], c.to[1], c.to[2]), integer(c.chars)});
    EXPECT_EQ(v.as_int(), c.passed) << c.to[0] << " " << c.chars;
  }
}

// Both builtins return the end position itself, not an array of keys. The player box is 15 wide to
// each side, hence 1024 - 15 = 1009 at the wall.
TEST_F(Traces, PhysicsTracesStopWhereTheBoxRests) {
  EXPECT_EQ(as_vec(call("physics", {vec(0, 0, 10), vec(0, 0, -100)})), (gsc::Vec3{0, 0, 0}));
  // The player box rests its bottom on the floor.
  EXPECT_EQ(as_vec(call("playerPhysics", {vec(0, 0, 10), vec(0, 0, -100)})), (gsc::Vec3{0, 0, 0}));
  // Its sides stop it 15 short of the wall, where a point goes on to the wall.
  expect_near(call("playerPhysics", {vec(900, 300, 10), vec(1100, 300, 10)}), {1009, 300, 10});
  expect_near(call("physics", {vec(900, 300, 10), vec(1100, 300, 10)}), {1024, 300, 10});
}

TEST_F(Traces, ArgumentsFirstThenTheMap) {
  // Without a world, a call whose arguments are all good fails on the map, while a call with a bad
  // argument must still report the argument.
  s.run.fixture.game->world = false;
  for (const char* f : {"traceOnly", "passedOnly", "sightOnly", "physicsOnly", "playerPhysicsOnly"}) {
    // last_error reads the newest entry, so text left by the call before could otherwise satisfy
    // the check.
    s.run.errors.clear();
    EXPECT_FALSE(s.run.call(f).has_value()) << f;
    EXPECT_EQ(last_error(), "no map is loaded") << f;
  }
  // These pass two good vectors and no flag. Error texts count parameters from 1, so the absent
  // one is number 3.
  for (const char* f : {"noThird", "noThirdPassed", "noThirdSight"}) {
    s.run.errors.clear();
    EXPECT_FALSE(s.run.call(f).has_value()) << f;
    EXPECT_EQ(last_error(), "parameter 3 does not exist") << f;
  }
  s.run.errors.clear();
  EXPECT_FALSE(s.run.call("noArgs").has_value());
  EXPECT_EQ(last_error(), "parameter 1 does not exist");
  struct Case {
    std::vector<gsc::Value> args;
    std::string error;
  };
  // The first two rows hold further bad arguments after the first bad one, which shows that they
  // are read from left to right. The last row shows that a float is refused as the flag even when
  // it is a whole number.
  const std::vector<Case> cases = {
      {{integer(1), testing::str("x"), testing::num(1.0f)}, "type int is not a vector"},
      {{vec(0, 0, 0), testing::str("x"), testing::num(1.0f)}, "type string is not a vector"},
      {{vec(0, 0, 0), vec(0, 0, 0), testing::num(1.0f)}, "type float is not an int"},
  };
  for (const Case& c : cases) {
    s.run.errors.clear();
    EXPECT_FALSE(s.run.call("threeArgs", c.args).has_value());
    EXPECT_EQ(last_error(), c.error);
  }
}

}  // namespace
}  // namespace server::script

// Turret arcs, aim assist and the laser through the script host.
#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "server/game/turret.h"
#include "server/game/link/testing/mover_scene.h"

namespace server::script {
namespace {

using testing::integer;
using testing::num;

// Drives the arc, aim assist and laser builtins from script threads and checks the entity fields
// they write. Each script function wraps one builtin call, and the fixture provides one entity
// with turret data and one without. Tests run a function through error_of, which returns the last
// error or an empty string, and then read the fields directly.
constexpr std::string_view kScript = R"(
left(a) { self setleftarc(a); }
right(a) { self setrightarc(a); }
top(a) { self settoparc(a); }
bottom(a) { self setbottomarc(a); }
leftNone() { self setleftarc(); }
aimOn() { self enableaimassist(); }
aimOff() { self disableaimassist(); }
laserOn() { self laseron(); }
laserOff() { self laseroff(); }
hudLaser() { h = newhudelem(); h laseron(); }
)";

struct TurretMethods : ::testing::Test {
  TurretMethods() : s(kScript) {
    turret = s.place({.classname = "misc_turret"});
    // The arc setters look for this pointer and do not read is_turret, so without it each arc call
    // on this entity would be refused.
    s.entity(turret).turret = std::make_shared<TurretInfo>();
    s.entity(turret).is_turret = true;
    plain = s.place({});
  }
  std::string error_of(std::uint16_t n, std::string_view f, std::vector<gsc::Value> args = {}) {
    // Errors pile up in the run, so they are cleared first; an empty result then means that this
    // call raised none.
    s.run.errors.clear();
    s.call_on(n, f, std::move(args));
    return s.run.errors.empty() ? std::string() : s.run.errors.back();
  }
  const TurretInfo& info() { return *s.entity(turret).turret; }

  link::testing::MoverScene s;
  std::uint16_t turret = 0;
  std::uint16_t plain = 0;
};

TEST_F(TurretMethods, ArcLimitsKeepTheirSignsWhateverIsGiven) {
  struct Case {
    std::string_view method;
    gsc::Value degrees;
    // A pointer to member lets one loop check the four limits, each case naming the field its
    // method should write.
    float TurretInfo::*limit;
    float stored;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"right", num(45), &TurretInfo::right_arc, -45},  {"right", num(-10), &TurretInfo::right_arc, 0},
      {"left", num(-10), &TurretInfo::left_arc, 0},     {"left", integer(60), &TurretInfo::left_arc, 60},
      {"top", num(30), &TurretInfo::top_arc, -30},      {"bottom", num(20), &TurretInfo::bottom_arc, 20},
      {"left", num(nan), &TurretInfo::left_arc, 0},     {"right", num(nan), &TurretInfo::right_arc, 0},
      {"top", num(-nan), &TurretInfo::top_arc, 0},      {"bottom", num(nan), &TurretInfo::bottom_arc, 0},
  };
  // The limit is set to 99 before each call, so an expected 0 proves that the setter wrote it and
  // did not just leave a default.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    (*s.entity(turret).turret).*c.limit = 99;
    EXPECT_EQ(error_of(turret, c.method, {c.degrees}), "");
    EXPECT_EQ(info().*c.limit, c.stored);
  }
}

TEST_F(TurretMethods, Refusals) {
  EXPECT_EQ(error_of(plain, "left", {num(10)}), "entity is not a turret");
  EXPECT_EQ(error_of(turret, "leftNone"), "parameter 1 does not exist");
  EXPECT_EQ(error_of(turret, "left", {testing::str("10")}), "type string is not a float");
  // The refused calls on the turret, one without an argument and one with a string, left the limit
  // as it was.
  EXPECT_EQ(info().left_arc, 0.0f);
  EXPECT_EQ(error_of(plain, "aimOn"), "Currently only supported on entities with brush models");
  EXPECT_EQ(s.entity(plain).aim_assist, 0);
  // The thread runs on a plain entity, but the builtin's self is the HUD element created inside
  // the function, and that is what gets refused.
  EXPECT_EQ(error_of(plain, "hudLaser"), "not an entity");
  // A freed entity is no entity.
  const gsc::ObjectHandle held = s.object(plain);
  // The handle is taken while the entity is live and used after it is freed, so the refusal comes
  // from the builtin's self check.
  s.entity(plain).state = GameEntity::kFree;
  s.run.errors.clear();
  s.run.call("right", {num(10)}, held);
  ASSERT_FALSE(s.run.errors.empty());
  EXPECT_EQ(s.run.errors.back(), "not an entity");
}

TEST_F(TurretMethods, FlagsOnAndOff) {
  // Tag 1 is the value set_aim_assist requires; the same entity without it is refused in the test
  // above.
  s.entity(plain).shape.tag = 1;  // a brush model
  EXPECT_EQ(error_of(plain, "aimOn"), "");
  EXPECT_EQ(s.entity(plain).aim_assist, 1);
  EXPECT_EQ(error_of(plain, "aimOff"), "");
  EXPECT_EQ(s.entity(plain).aim_assist, 0);
  // Any entity carries a laser.
  EXPECT_EQ(error_of(turret, "laserOn"), "");
  EXPECT_EQ(s.entity(turret).laser, 1);
  EXPECT_EQ(error_of(turret, "laserOff"), "");
  EXPECT_EQ(s.entity(turret).laser, 0);
}

}  // namespace
}  // namespace server::script

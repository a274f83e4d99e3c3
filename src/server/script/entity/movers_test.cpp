// The mover commands through the script host, stepped by whole server frames on the box room.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "server/game/link/testing/mover_scene.h"
#include "server/game/mover/motion.h"
#include "sim/orient/orient.h"
#include "server/script/entity/entity.h"

namespace server::script {
namespace {

using link::testing::MoverScene;
using testing::num;
using testing::vec;

// moveTo forwards four arguments and moveToIn two, since an omitted accel or decel differs from a
// zero one. shake3 is one argument short on purpose, and moveBad picks one malformed call by
// number.
constexpr std::string_view kScript = R"(
moveTo(p, t, a, d) { self moveto(p, t, a, d); }
moveToIn(p, t) { self moveto(p, t); }
twice(p, q) { self moveto(p, 1); wait 0.5; self moveto(q, 1); }
turnTo(a, t) { self rotateto(a, t); }
both(p, a, t) { self moveto(p, t); self rotateto(a, t); }
gravity(v, t) { self movegravity(v, t); }
shake3() { self vibrate((1, 0, 0), 1, 1); }
shake(d, amp, period, t) { self vibrate(d, amp, period, t); }
yawBy(a) { self devaddyaw(a); }
moveBad(which) {
  if (which == 0) self moveto();
  if (which == 1) self moveto(1, 1);
  if (which == 2) self moveto((0, 0, 0), "1");
  if (which == 3) self movex((0, 0, 0), 1);
  if (which == 4) self rotateyaw(10);
  if (which == 5) self moveto((0, 0, 0), 1, 0.5, (1, 1, 1));
  if (which == 6) self rotatevelocity((0, 10, 0));
}
)";

struct MoverBuiltins : ::testing::Test {
  MoverBuiltins() : s(kScript) {}
  std::string last_error() { return s.run.errors.empty() ? std::string() : s.run.errors.back(); }
  // Step counts are derived from the server's own frame length, so most tests cover the same span
  // of time whatever the frame rate.
  std::int32_t frame_ms() { return s.server().frame_length; }
  MoverScene s;
};

TEST_F(MoverBuiltins, AMoveAcceleratesCruisesAndDecelerates) {
  const std::uint16_t lift = s.platform({0, 0, 0});
  // Tracking and watching must be set up before the first step, or the early frames and the
  // notification would not be recorded.
  s.tracked = {lift};
  s.watch(lift, "movedone");
  const std::int32_t start = s.server().level_time;
  s.call_on(lift, "moveTo", {vec(100, 0, 0), num(2), num(0.5f), num(0.5f)});
  // Three seconds run past the end of the two-second move, so the samples also cover the lift at
  // rest.
  s.step(3000 / frame_ms());
  // 200/3 units a second after half a second of speeding up, and as long slowing down at the end.
  const auto expected = [](float t) {
    // Each half-second ramp covers half the distance of full speed, so 100 units = speed * (2 -
    // 0.25 - 0.25), which gives 66.67.
    constexpr float kSpeed = 200.0f / 3.0f;
    // From rest, distance is half the acceleration times t squared. Reaching full speed in 0.5 s
    // makes that speed * t * t, or 16.67 units at the end of the ramp.
    if (t <= 0.5f) return kSpeed * t * t;
    if (t <= 1.5f) return kSpeed * 0.25f + kSpeed * (t - 0.5f);
    // The slowdown mirrors the start, measured back from the end: at t = 1.5 there are 16.67 units
    // left, so the lift is at 83.33.
    if (t <= 2.0f) return 100.0f - kSpeed * (2.0f - t) * (2.0f - t);
    return 100.0f;
  };
  // An empty recording would let the loop below pass without checking anything.
  ASSERT_FALSE(s.frames_seen.empty());
  for (const auto& frame : s.frames_seen) {
    const float t = static_cast<float>(frame.time - start) / 1000.0f;
    EXPECT_NEAR(frame.origins.at(lift)[0], expected(t), 2e-3f) << t;
  }
  EXPECT_NEAR(expected(0.5f), 16.6667f, 1e-3f);
  EXPECT_NEAR(expected(1.5f), 83.3333f, 1e-3f);
  // The first frame at or past the end raises it.
  const std::int32_t end = start + ((2000 + frame_ms() - 1) / frame_ms()) * frame_ms();
  EXPECT_EQ(s.heard(), fmt::format("{} movedone {};", lift, end));
}

TEST_F(MoverBuiltins, ASecondMoveContinuesFromWhereTheFirstIsAndNotifiesOnce) {
  const std::uint16_t lift = s.platform({0, 0, 0});
  s.watch(lift, "movedone");
  // The second move begins half a second into the first and replaces it, so the first never
  // finishes. One notification is therefore right, counted by the semicolon that closes each
  // entry.
  s.call_on(lift, "twice", {vec(100, 0, 0), vec(100, 100, 0)});
  s.step(4000 / frame_ms());
  EXPECT_EQ(s.entity(lift).origin, (Vec3{100, 100, 0}));
  EXPECT_EQ(std::ranges::count(s.heard(), ';'), 1) << s.heard();
}

TEST_F(MoverBuiltins, ABlockedMoveArrivesLateByTheFramesItWasBlocked) {
  const std::uint16_t lift = s.lift();
  // A beam over the rider stops him, and so the lift, at 30 units up until it is taken away.
  s.room.boxes.push_back({.mins = {-200, -200, 100}, .maxs = {200, 200, 120}});
  s.watch(lift, "movedone");
  const std::int32_t start = s.server().level_time;
  s.call_on(lift, "moveToIn", {vec(0, 0, 50), num(1)});
  int blocked = 0;
  float last = s.entity(lift).origin[2];
  // Frames are stepped singly so that the blocked ones can be counted. The loop ends at the
  // notification, and the limit of 40 stops it should none come.
  for (int frame = 0; frame < 40 && s.heard().empty(); ++frame) {
    if (frame == 16) s.room.boxes.pop_back();
    s.step(1);
    const float z = s.entity(lift).origin[2];
    // A frame in which the height did not change short of the target counts as blocked.
    if (z == last && z < 50.0f) ++blocked;
    EXPECT_LE(z + 70.0f, frame < 16 ? 100.0f : 200.0f) << "the rider is never pushed into the beam";
    last = z;
  }
  // At a steady 50 units a second, 50 ms frames reach 30 after 12 frames. The beam goes before
  // frame 16, so frames 12 to 15 stand still.
  EXPECT_GE(blocked, 4);
  EXPECT_EQ(s.entity(lift).origin[2], 50.0f);
  // Each blocked frame must push the arrival back by its own 50 ms: four of them make it 1200 ms
  // after the start.
  EXPECT_EQ(s.heard(), fmt::format("{} movedone {};", lift, start + 1000 + 50 * blocked));
}

TEST_F(MoverBuiltins, TurnsTakeTheShortWayAndRestWrapped) {
  const std::uint16_t door = s.platform({0, 0, 0});
  s.entity(door).angles = {0, 350, 0};
  s.call_on(door, "turnTo", {vec(200, 10, 0), num(0.5f)});
  // The destination is kept unwrapped during the turn. Yaw goes 350 to 370, a turn of 20, and
  // pitch goes 0 to -160, since 200 is more than half a turn.
  EXPECT_FLOAT_EQ(s.entity(door).angle_motion.destination[1], 370.0f);
  EXPECT_FLOAT_EQ(s.entity(door).angle_motion.destination[0], -160.0f);
  s.watch(door, "rotatedone");
  s.step(1000 / frame_ms());
  EXPECT_NEAR(s.entity(door).angles[0], -160.0f, 1e-3f);
  // On arrival the 370 is brought back to 10, while -160 is already within half a turn and stays.
  EXPECT_NEAR(s.entity(door).angles[1], 10.0f, 1e-3f);
  EXPECT_EQ(s.entity(door).angles[2], 0.0f);
  // From 0 to 180 and to -180 both turn +180.
  s.entity(door).angles = {0, 0, 0};
  // -180 is half a turn; its fraction after the floor is 0.5, giving 180, which is not above the
  // limit and so is not turned negative.
  s.call_on(door, "turnTo", {vec(0, -180, 0), num(0.5f)});
  EXPECT_FLOAT_EQ(s.entity(door).angle_motion.destination[1], 180.0f);
}

TEST_F(MoverBuiltins, MovedoneComesBeforeRotatedoneInOneFrame) {
  const std::uint16_t door = s.platform({0, 0, 0});
  // The watches are set in the opposite order to the one expected, so that the result does not
  // simply repeat the order of watching.
  s.watch(door, "rotatedone");
  s.watch(door, "movedone");
  s.call_on(door, "both", {vec(10, 0, 0), vec(0, 90, 0), num(1)});
  s.step(2000 / frame_ms());
  const std::string heard = s.heard();
  // Without this, a missing rotatedone would give npos, the largest value, and the comparison
  // below would pass.
  ASSERT_NE(heard.find("rotatedone"), std::string::npos) << heard;
  EXPECT_LT(heard.find("movedone"), heard.find("rotatedone")) << heard;
}

TEST_F(MoverBuiltins, GravityThrowsAndEndsWhereTheThrowIs) {
  const std::uint16_t crate = s.platform({0, 0, 200});
  s.call_on(crate, "gravity", {vec(100, 0, 0), num(0.5f)});
  s.step(1000 / frame_ms());
  // The throw covers 50 units in its 0.5 s and then carries on to the end of the frame in which
  // time runs out: 33 ms frames end at 528 ms, 2.8 units further. It is not pulled back to the
  // exact end time.
  EXPECT_NEAR(s.entity(crate).origin[0], 50.0f + 100.0f * (((500 + frame_ms() - 1) / frame_ms()) * frame_ms() - 500) / 1000.0f,
              1e-2f);
  EXPECT_FALSE(mover::is_moving(s.entity(crate).pos_motion.trajectory));
}

TEST_F(MoverBuiltins, DevAddYawTurnsAboutTheEntitysOwnUpAxis) {
  const std::uint16_t crate = s.platform({0, 0, 0});
  s.entity(crate).angles = {0, 0, 90};
  s.call_on(crate, "yawBy", {num(90)});
  // Rolled onto its side, its own up axis is the world's left: a turn about it pitches the nose up.
  const sim::orient::Axes axes = sim::orient::axes_from_angles(s.entity(crate).angles);
  // A quarter turn about up moves the forward axis to where left was, and after a roll of 90 left
  // points straight up.
  EXPECT_NEAR(axes.forward[2], 1.0f, 1e-4f);
}

TEST_F(MoverBuiltins, RefusalsLeaveTheEntityAsItWas) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The origin is not zero, so a refused command that reset or overwrote it would show.
  const std::uint16_t crate = s.platform({1, 2, 3});
  const std::uint16_t rifle = s.place({.classname = "weapon_rifle_mp"});
  struct Case {
    std::uint16_t self;
    std::string_view function;
    std::vector<gsc::Value> args;
    std::string error;
  };
  // Messages count arguments of the command itself, with the target as parameter 1. The moveBad
  // rows cover missing and wrongly typed arguments, which the fixed argument lists of the other
  // wrappers cannot produce so directly.
  const Case cases[] = {
      {crate, "moveTo", {vec(0, 0, 0), num(0), num(0), num(0)}, "parameter 2: total time must be positive"},
      {crate, "moveTo", {vec(0, 0, 0), num(nan), num(0), num(0)}, "parameter 2: total time must be positive"},
      {crate, "moveTo", {vec(0, 0, 0), num(1), num(-1), num(0)}, "parameter 3: accel time must be nonnegative"},
      {crate, "moveTo", {vec(0, 0, 0), num(1), num(0), num(-1)}, "parameter 4: decel time must be nonnegative"},
      {crate, "moveTo", {vec(0, 0, 0), num(1), num(0.6f), num(0.5f)},
       "accel time plus decel time is greater than total time"},
      {crate, "moveTo", {vec(inf, 0, 0), num(1), num(0), num(0)}, "parameter 1: value must be finite"},
      {crate, "gravity", {vec(0, inf, 0), num(1)}, "invalid velocity parameter in movegravity command: 0 inf 0"},
      {crate, "gravity", {vec(0, 0, 0), num(nan)}, "parameter 2: value must be finite"},
      {crate, "shake3", {}, "illegal call to vibrate()\n"},
      {crate, "yawBy", {testing::str("x")}, "type string is not a float"},
      {rifle, "moveTo", {vec(0, 0, 0), num(1), num(0), num(0)},
       fmt::format("entity {} is not a script_brushmodel, script_model, script_origin, or light", rifle)},
      {crate, "moveBad", {testing::integer(0)}, "parameter 1 does not exist"},
      {crate, "moveBad", {testing::integer(1)}, "type int is not a vector"},
      {crate, "moveBad", {testing::integer(2)}, "type string is not a float"},
      {crate, "moveBad", {testing::integer(3)}, "type vector is not a float"},
      {crate, "moveBad", {testing::integer(4)}, "parameter 2 does not exist"},
      {crate, "moveBad", {testing::integer(5)}, "type vector is not a float"},
      {crate, "moveBad", {testing::integer(6)}, "parameter 2 does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " -> " + c.error);
    // Cleared for each case, so that a call which reports nothing cannot pass on the message of
    // the case before.
    s.run.errors.clear();
    s.call_on(c.self, c.function, c.args);
    EXPECT_EQ(last_error(), c.error);
    EXPECT_EQ(s.entity(crate).origin, (Vec3{1, 2, 3}));
    // Both motions must still be at rest, which holds because the commands check their arguments
    // before they touch a trajectory.
    EXPECT_FALSE(mover::is_moving(s.entity(crate).pos_motion.trajectory));
    EXPECT_FALSE(mover::is_moving(s.entity(crate).angle_motion.trajectory));
  }
}

TEST_F(MoverBuiltins, AHudElementOrAFreedEntityIsNotAnEntity) {
  // The argument list is empty on purpose: if arguments were read before self was checked, the
  // error would be about a missing parameter. Calling the functions directly lets the test choose
  // the kind and the number itself.
  const BuiltinCall call{"moveto", {}};
  for (const std::uint8_t kind : {std::uint8_t{1}, std::uint8_t{2}}) {
    const auto r = entity::moveto(*s.run.host, s.run.vm(), 0, kind, call);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "not an entity");
  }
  // Kind 0 does mean an entity, so here the refusal comes from slot 900 not being in use.
  const auto freed = entity::rotateyaw(*s.run.host, s.run.vm(), 900, 0, call);
  ASSERT_FALSE(freed);
  EXPECT_EQ(freed.error(), "not an entity");
}

}  // namespace
}  // namespace server::script

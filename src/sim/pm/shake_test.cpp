/*
 * Checks the view shakes against numbers worked out by hand: which slot a new shake takes, how its
 * strength fades with time and distance, and how the strongest one becomes an offset. Times are
 * passed in as plain milliseconds, so no test depends on a clock. Slots are read directly after
 * the calls, because starting or evaluating a shake writes its strength back into the state.
 */
#include "sim/pm/shake.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sim::pm {
namespace {

// Serves as both listener and source in most tests; at distance 0 the strength equals the
// time-faded scale.
const Vec3 kHere{0, 0, 0};

// Four shakes at t = 0 of growing strength at the listener: 0.1, 0.2, 0.3, 0.4 (radius 100, listener at
// the shake's own position).
ShakeState four_busy_slots() {
  ShakeState state;
  // Slot i gets scale 0.1 * (i + 1), and all of them run until 1000, so none is free at the times
  // 10 and 20 used later.
  for (int i = 0; i < 4; ++i) start_shake(state, 0, kHere, 0.1f * static_cast<float>(i + 1), 1000, kHere, 100);
  return state;
}

// NaN compares false with everything, so a guard written as "scale <= 0" would let it in; the NaN
// cases hold the guard to demanding a positive value.
TEST(Shake, RefusesShakesWithoutScaleDurationOrRadius) {
  struct Case {
    const char* name;
    float scale;
    std::int32_t duration;
    float radius;
  };
  const Case cases[] = {
      {"zero scale", 0, 1000, 100}, {"negative scale", -1, 1000, 100}, {"NaN scale", NAN, 1000, 100},
      {"zero duration", 1, 0, 100}, {"zero radius", 1, 1000, 0},       {"NaN radius", 1, 1000, NAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShakeState state;
    start_shake(state, 10, kHere, c.scale, c.duration, kHere, c.radius);
    for (const ShakeSlot& slot : state.slots) EXPECT_EQ(slot.scale, 0);
  }
  ShakeState state;
  start_shake(state, 10, kHere, 1, 1, kHere, 1);
  EXPECT_EQ(state.slots[0].duration, 1);
}

TEST(Shake, FillsFreeSlotsAndSetsThePhaseOnlyWhenNoneIsActive) {
  ShakeState state;
  // The listener stands 50 units out in a radius of 100, which halves the scale: 0.8 * 0.5 = 0.4.
  start_shake(state, 2000, {50, 0, 0}, 0.8f, 500, kHere, 100);
  const ShakeSlot& first = state.slots[0];
  EXPECT_EQ(first.start_time, 2000);
  EXPECT_EQ(first.duration, 500);
  EXPECT_FLOAT_EQ(first.strength, 0.4f);
  EXPECT_EQ(first.current_scale, 0.8f);
  // The phase is the sine of the start time in seconds, times pi: 2000 ms gives sin(2.0) * pi,
  // about 2.86 radians.
  const float phase = static_cast<float>(std::sin(2.0) * 3.14159265358979323846);
  EXPECT_EQ(state.phase, phase);

  start_shake(state, 2100, kHere, 0.5f, 500, kHere, 100);
  EXPECT_EQ(state.slots[1].start_time, 2100);
  EXPECT_EQ(state.phase, phase) << "a shake was still running";

  // Both have ended by 3000: the next goes to slot 0 and restarts the phase.
  start_shake(state, 3000, kHere, 0.5f, 500, kHere, 100);
  EXPECT_EQ(state.slots[0].start_time, 3000);
  EXPECT_EQ(state.phase, static_cast<float>(std::sin(3.0) * 3.14159265358979323846));

  clear_shakes(state);
  EXPECT_EQ(state.phase, 0);
  EXPECT_EQ(state.slots[0].scale, 0);
}

TEST(Shake, AFifthShakeReplacesTheWeakestOnlyWhenStronger) {
  ShakeState state = four_busy_slots();
  const ShakeState before = state;
  start_shake(state, 10, kHere, 0.05f, 1000, kHere, 100);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(state.slots[i].scale, before.slots[i].scale) << i;
  // This is a tie only because slot 0 still holds the strength stored at time 0. Faded to time 10
  // it would be 0.1 * 0.99 = 0.099, and the new shake would win.
  start_shake(state, 10, kHere, 0.1f, 1000, kHere, 100);
  EXPECT_EQ(state.slots[0].start_time, 0) << "as strong is not stronger";

  start_shake(state, 10, kHere, 0.25f, 1000, kHere, 100);
  EXPECT_EQ(state.slots[0].start_time, 10);
  EXPECT_EQ(state.slots[0].scale, 0.25f);
  EXPECT_EQ(state.phase, before.phase) << "the other shakes were still running";

  // Now slot 1 (0.2) is the weakest.
  start_shake(state, 20, kHere, 0.9f, 1000, kHere, 100);
  EXPECT_EQ(state.slots[1].scale, 0.9f);
}

TEST(Shake, EqualWeakestStrengthsGiveTheEarlierSlot) {
  ShakeState state;
  // Slot 0 is the strongest at 0.5 and slots 1 to 3 tie at 0.2, so the search must settle on slot
  // 1.
  for (int i = 0; i < 4; ++i) start_shake(state, 0, kHere, i == 0 ? 0.5f : 0.2f, 1000, kHere, 100);
  start_shake(state, 5, kHere, 0.3f, 1000, kHere, 100);
  EXPECT_EQ(state.slots[0].scale, 0.5f);
  EXPECT_EQ(state.slots[1].scale, 0.3f);
  EXPECT_EQ(state.slots[2].scale, 0.2f);
}

TEST(Shake, StrengthFadesWithTimeAndEndsAtTheDuration) {
  ShakeState state;
  start_shake(state, 1000, kHere, 0.8f, 400, kHere, 100);
  // 100 of 400 ms have passed, which leaves three quarters: 0.8 * 0.75 = 0.6.
  EXPECT_FLOAT_EQ(shake_scale(state, 1100, kHere), 0.6f);
  EXPECT_FLOAT_EQ(state.slots[0].current_scale, 0.6f);
  EXPECT_EQ(shake_scale(state, 999, kHere), 0) << "before the start";
  // The end is exclusive: at 1399 a 400th of the scale is left, at 1400 the shake is over.
  EXPECT_GT(shake_scale(state, 1399, kHere), 0);
  EXPECT_EQ(shake_scale(state, 1400, kHere), 0);
  EXPECT_EQ(shake_update(state, 1400, kHere), (Vec3{0, 0, 0}));
}

TEST(Shake, ScaleIsCappedAtOneAndOutsideTheRadiusIsNone) {
  ShakeState state;
  start_shake(state, 0, kHere, 3, 1000, kHere, 100);
  EXPECT_EQ(shake_scale(state, 0, kHere), 1);
  // Three radii away the returned value stops at 0, while the slot keeps the negative strength.
  EXPECT_EQ(shake_scale(state, 0, {300, 0, 0}), 0);
  EXPECT_LT(state.slots[0].strength, 0) << "outside the radius the strength goes negative";
}

TEST(Shake, AListenerAtTheRadiusFeelsNothing) {
  ShakeState state;
  start_shake(state, 0, {100, 0, 0}, 1, 1000, kHere, 100);
  EXPECT_EQ(state.slots[0].strength, 0);
  EXPECT_EQ(shake_update(state, 100, {100, 0, 0}), (Vec3{0, 0, 0}));
  EXPECT_EQ(shake_scale(state, 100, {100, 0, 0}), 0);
}

TEST(Shake, OffsetFollowsTheStrongestShake) {
  ShakeState state;
  start_shake(state, 0, kHere, 0.2f, 1000, kHere, 100);
  start_shake(state, 0, kHere, 0.6f, 1000, kHere, 100);
  const float phase = state.phase;
  const std::int32_t t = 250;
  const Vec3 offset = shake_update(state, t, kHere);
  // 0.75 * 0.6 = 0.45. The weaker shake, at 0.15 by now, adds nothing to the offset.
  const float c = (1.0f - 250.0f / 1000.0f) * 0.6f;  // strength equals the faded scale at the centre
  const float g = 250.0f / 600.0f;
  const float pi = 3.14159265f;
  auto s = [&](float k) { return static_cast<float>(std::sin(static_cast<double>(k * pi * g + phase))); };
  // One c is the strength and the other the faded scale. Both are 0.45 here, so this axis swings
  // at most 18 * 0.2025 = 3.645.
  EXPECT_FLOAT_EQ(offset[0], s(8) * c * 18 * c);
  EXPECT_FLOAT_EQ(offset[1], s(15) * c * 16 * c);
  EXPECT_FLOAT_EQ(offset[2], s(12) * c * 10 * c);
}

}  // namespace
}  // namespace sim::pm

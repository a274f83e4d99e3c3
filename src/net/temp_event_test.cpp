/*
 * Runs four hand-made cases through the physics event code in both directions. Each case goes
 * through the writer and is checked field by field, then a second state built from the expected
 * wire values goes through the reader. The two halves share just the case table, so a failure
 * shows which side broke.
 */
#include "net/temp_event.h"

#include <cmath>
#include <optional>

#include <gtest/gtest.h>

namespace net::tempev {
namespace {

// Written by hand from the layout, so that the writer and the reader cannot share a mistake: ranges in
// flags bits 0-11 and 12-23, vectors × 16 in the velocity, an explosion's magnitude × 10 in the weapon.
TEST(PhysicsEvents, EachKindWritesTheLayoutTheReaderTakesBack) {
  struct Case {
    PhysicsRequest request;
    Code code;
    std::uint32_t flags;
    float velocity[3];
    std::uint16_t weapon;
    PhysicsRequest read;  // ranges rounded, a jitter's third value dropped
  };
  // Rounding and limits in numbers: 12.6 goes out as 13, 5000 stops at 4095, NaN becomes 0, and
  // magnitude 100 would be 1000 but stops at 511, so it reads back as 51.1.
  const Case cases[] = {
      {{.range_a = 12.6f, .range_b = 300, .origin = {1, 2, 3}, .magnitude = 25.5f}, kPhysicsSphere, 13u | (300u << 12),
       {0, 0, 0}, 255, {.range_a = 13, .range_b = 300, .origin = {1, 2, 3}, .magnitude = 25.5f}},
      {{.cylinder = true, .range_a = 4095, .range_b = 1, .magnitude = 100}, kPhysicsCylinder, 4095u | (1u << 12),
       {0, 0, 0}, 511, {.cylinder = true, .range_a = 4095, .range_b = 1, .magnitude = 51.1f}},
      {{.kind = PhysicsRequest::kJolt, .range_a = 50, .range_b = 20, .vector = {0.5f, -1, 2}}, kPhysicsJolt,
       50u | (20u << 12), {8, -16, 32}, 0,
       {.kind = PhysicsRequest::kJolt, .range_a = 50, .range_b = 20, .vector = {0.5f, -1, 2}}},
      {{.kind = PhysicsRequest::kJitter, .range_a = 5000, .range_b = NAN, .vector = {2.5f, -1.25f, 9}}, kPhysicsJitter,
       4095u, {40, -20, 0}, 0, {.kind = PhysicsRequest::kJitter, .range_a = 4095, .vector = {2.5f, -1.25f, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    EXPECT_EQ(physics_code(c.request), c.code);
    EntityState state;
    write_physics(c.request, state);
    EXPECT_EQ(state.flags, c.flags);
    EXPECT_EQ(state.velocity[0], c.velocity[0]);
    EXPECT_EQ(state.velocity[1], c.velocity[1]);
    EXPECT_EQ(state.velocity[2], c.velocity[2]);
    EXPECT_EQ(state.weapon, c.weapon);
    EXPECT_EQ(state.origin[2], c.request.origin[2]);

    // Filled from the table and not from `state`, so a wrong writer cannot hide a wrong reader.
    EntityState sent;
    sent.event = c.code;
    sent.flags = c.flags;
    sent.velocity[0] = c.velocity[0];
    sent.velocity[1] = c.velocity[1];
    sent.velocity[2] = c.velocity[2];
    sent.weapon = c.weapon;
    sent.origin[0] = c.read.origin[0];
    sent.origin[1] = c.read.origin[1];
    sent.origin[2] = c.read.origin[2];
    // An empty result also fails here. The jitter case leaves `range_b` out of `read`, since NaN
    // never equals itself.
    EXPECT_EQ(fx_event_request(sent), std::optional<PhysicsRequest>(c.read));
  }
}

}  // namespace
}  // namespace net::tempev

// The helicopter flight step: one 50 ms step toward the goal with the set acceleration and deceleration,
// braking planned to stop at the goal, slowing for turns it cannot make, hovering about the goal once
// there, turning its yaw toward a look-at direction, a goal yaw, a target yaw or its travel, and tilting with
// its acceleration. All arithmetic is 32-bit float, in a fixed order, so a flight repeats step for step.
//
//   heli::FlightEvents events;
//   heli::fly(state, entity.origin, level, events);
//   for (const heli::FlightEvent e : events) notify(..., heli::event_name(e));
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "server/core/game.h"
#include "server/game/vehicle/state.h"

namespace server::heli {

inline constexpr float kStep = 0.05f;           // seconds
inline constexpr float kHoverEntrySpeed = 35.2f;  // two miles per hour

enum class FlightEvent : std::uint8_t { Goal = 0, NearGoal = 1, GoalYaw = 2 };
std::string_view event_name(FlightEvent event);

// At most one of each, in the order a step raises them.
struct FlightEvents {
  std::array<FlightEvent, 3> list{};
  std::uint8_t count = 0;
  void add(FlightEvent event) { list[count++] = event; }
  const FlightEvent* begin() const { return list.data(); }
  const FlightEvent* end() const { return list.data() + count; }
};

// Idle does nothing; flying goes toward the goal; hovering goes toward goal + hover offset and draws a new
// offset (three fractions of the level's random source, x first) once within a quarter of the hover radius.
void fly(VehicleState& state, Vec3& position, LevelState& random, FlightEvents& events);
void fly_toward(VehicleState& state, Vec3& position, const Vec3& target, FlightEvents& events);

// (a/360 - floor(a/360 + 0.5)) * 360, in [-180, 180).
float wrap_angle(float degrees);

}  // namespace server::heli

// The vehicle record a helicopter entity carries: what the script methods set (speeds, goal, yaw wishes,
// hover, look-at, turret target, weapon, team, damage stage), what the flight step keeps between steps and
// what the vehicle think keeps for the turret. Speeds are units per second; angles degrees.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "server/core/game.h"
#include "server/game/vehicle/vehicle_file.h"

namespace server {


struct TurretEntityTarget {
  std::uint16_t entity = 0;
  Vec3 offset{};
  bool operator==(const TurretEntityTarget&) const = default;
};
// None, an entity with an offset, or a point.
using TurretTarget = std::variant<std::monostate, TurretEntityTarget, Vec3>;

enum class FlightMode : std::uint8_t { Idle = 0, ToGoal = 1, Hover = 2 };

struct VehicleState {
  std::shared_ptr<const VehicleDef> def;

  // Set by the script methods.
  std::optional<float> goal_yaw;
  std::optional<float> target_yaw;
  TurretTarget turret_target;
  std::optional<std::uint16_t> look_at_entity;
  float current_speed = 0.0f;
  float yaw_speed = 90.0f;
  float yaw_accel = 25.0f;
  float yaw_decel = 15.0f;
  float max_pitch = 25.0f;
  float max_roll = 25.0f;
  float speed = 0.0f;
  float accel = 0.0f;
  float decel = 0.0f;
  float air_resistance = 60.0f * kMilesPerHour;
  float turning_ability = 0.5f;
  Vec3 goal_position{};
  float overshoot = 0.1f;
  float near_goal_notify_distance = 0.0f;
  float hover_radius = 30.0f;
  float hover_speed = 14.08f;
  float hover_accel = 8.8f;
  std::uint16_t weapon = 0;  // 1-based weapon index, 0 none
  bool stop_at_goal = false;
  bool arrival = false;
  FlightMode flight_mode = FlightMode::Idle;
  std::uint8_t team = 0;  // 0 none, 1 axis, 2 allies
  std::uint8_t damage_stage = 3;

  // Kept by the flight step.
  Vec3 velocity{};
  Vec3 smoothed_accel{};
  Vec3 angles{};  // pitch, yaw, roll, each kept in [-180, 180) once changed
  Vec3 angle_rates{};
  float max_pitch_rate = 45.0f;
  float max_roll_rate = 45.0f;
  float last_yaw_target = -1.0f;
  bool overshooting = false;
  bool hover_settled = false;
  Vec3 hover_offset{};
  bool has_look_at = false;
  Vec3 look_at{};  // the look-at entity's origin minus the helicopter's

  // Kept by the vehicle think.
  std::int32_t next_think = 0;
  float turret_pitch = 0.0f;  // relative to the vehicle
  float turret_yaw = 0.0f;
  std::uint8_t turret_rotation = 0;  // 0 idle, 1 rotating, 2 stopping
  std::uint16_t owner = 0;
  std::uint8_t vehicle_type = 3;
  bool pitch_unclamped = false;  // the definition's arcs give a reversed range
  bool yaw_unclamped = false;
  bool warned_non_finite = false;
};

}  // namespace server

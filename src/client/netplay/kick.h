// The weapon kick on the view as a damped spring on pitch, yaw and roll: a shot sets the velocities, the
// spring pulls each angle back at the weapon's centring rate and the return is slowed so that it settles on
// 0 without overshooting. Beside it the two short-lived offsets of the eye: the landing dip that eases in and
// out after a landing, and the stair-step smoothing that fades a step of the view height over 100 ms.
//
//   netplay::advance_kick(netplay.kick, dt, netplay::kKickCentring);
//   const float dip = netplay::landing_dip_factor(command_time - landing_time);
#pragma once

#include <array>
#include <cstdint>

namespace netplay {

struct Kick {
  std::array<float, 3> angles{};    // pitch, yaw, roll, degrees
  std::array<float, 3> velocity{};  // degrees per second
  bool operator==(const Kick&) const = default;
};

// The centring rate of a kick when the weapon names none, degrees per second squared.
inline constexpr float kKickCentring = 2400;
inline constexpr float kKickSubStep = 0.005f;  // s
inline constexpr float kKickLimit = 10;        // degrees
// The share of the spring's step applied while an angle returns toward 0.
inline constexpr float kKickReturnShare = 0.06f;

// Advances the spring by dt in sub-steps of at most kKickSubStep; returns the count of sub-steps.
int advance_kick(Kick& kick, float dt, float centring);

// The landing dip's factor `elapsed_ms` after the landing: in over 100 ms, out over the next 400; 0 after.
float landing_dip_factor(std::int32_t elapsed_ms);

// What is left to show of a step of the view height `elapsed_ms` after it: a linear fade over 100 ms.
float step_smoothing_offset(float height, std::int32_t elapsed_ms);

}  // namespace netplay

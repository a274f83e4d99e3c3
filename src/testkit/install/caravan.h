// mp_caravan of the synthetic install, drawn: mp_tiny's room with one stock turret
// (misc_turret) of its own turret weapon, its side arcs unequal (the wider to its left, toward +yaw), facing
// +x with open floor behind it.
//
//   testkit::add_caravan(install);   // main_job_install() does it
#pragma once

#include <string>
#include <string_view>

#include "testkit/clipmap/clipmap_builder.h"
#include "testkit/install/synthetic_install.h"

namespace testkit {

inline constexpr std::string_view kCaravanMap = "mp_caravan";
inline constexpr std::string_view kCaravanTurretWeapon = "caravan_turret_mp";
inline constexpr std::string_view kCaravanTurretModel = "caravan_turret";
inline constexpr Vec3 kCaravanTurretOrigin{0, -256, 40};
inline constexpr float kCaravanTurretYaw = 0;
inline constexpr float kCaravanLeftArc = 60;
inline constexpr float kCaravanRightArc = 45;

// The entity text: mp_tiny's spawns and intermission point, and the turret.
std::string caravan_map_entities();
void add_caravan(SyntheticInstall& install);

}  // namespace testkit

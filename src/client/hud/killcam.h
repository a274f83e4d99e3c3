// The client's settings of the helicopter and airstrike kill cameras: for each camera its blur (six distances
// and amounts, each clamped into the range the blur pass takes), distance, field of view and height offset,
// read from client dvars. A dvar that is missing or holds no finite number gives the default; the dvars count
// only while cheats are on, so a player cannot move a kill camera the server did not allow.
//
//   const killcam::KillcamSettings settings = killcam::settings(dvars);
//   const killcam::KillcamBlur blur = killcam::blur_settings(dvars, killcam::kHeliBlurDvars, killcam::kDefaultBlur);
#pragma once

#include <array>
#include <string_view>

#include "client/input/cvar.h"

namespace killcam {

struct KillcamBlur {
  float near_start = 0.0f;     // 0 and above
  float near_end = 0.0f;       // 0 to 10000
  float far_start = 0.0f;      // 0 and above
  float far_distance = 0.0f;   // 0 and above
  float near_amount = 0.0f;    // 4 to 10
  float far_amount = 0.0f;     // 0 to 10
  bool operator==(const KillcamBlur&) const = default;
};

// The dvar names of the six fields, in field order.
using BlurDvars = std::array<std::string_view, 6>;

inline constexpr BlurDvars kHeliBlurDvars = {
    "cg_heliKillCamNearBlurStart", "cg_heliKillCamNearBlurEnd", "cg_heliKillCamFarBlurStart",
    "cg_heliKillCamFarBlurDist",   "cg_heliKillCamNearBlur",    "cg_heliKillCamFarBlur"};
inline constexpr BlurDvars kAirstrikeBlurDvars = {
    "cg_airstrikeKillCamNearBlurStart", "cg_airstrikeKillCamNearBlurEnd", "cg_airstrikeKillCamFarBlurStart",
    "cg_airstrikeKillCamFarBlurDist",   "cg_airstrikeKillCamNearBlur",    "cg_airstrikeKillCamFarBlur"};
inline constexpr KillcamBlur kDefaultBlur = {0.0f, 100.0f, 100.0f, 300.0f, 4.0f, 2.0f};

KillcamBlur blur_settings(const input::DvarTable& dvars, const BlurDvars& names, const KillcamBlur& defaults);

struct KillcamSettings {
  KillcamBlur heli_dof = kDefaultBlur;
  KillcamBlur airstrike_dof = kDefaultBlur;
  float heli_dist = 1000.0f;
  float heli_fov = 15.0f;  // degrees, 0.1 to 160
  float heli_zdist = 50.0f;
  float airstrike_dist = 200.0f;
  float airstrike_fov = 80.0f;  // degrees, 0.1 to 160
  float airstrike_close_zdist = 24.0f;
  bool operator==(const KillcamSettings&) const = default;
};

// The defaults while sv_cheats is 0 or missing; otherwise every value read and clamped, none below 0.
KillcamSettings settings(const input::DvarTable& dvars);

}  // namespace killcam

// The client's blur of the helicopter and airstrike kill cameras: six distances and amounts read from client dvars,
// one set per camera, each clamped into the range the blur pass takes. A dvar that is missing or holds no
// finite number gives the caller's default.
//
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

}  // namespace killcam

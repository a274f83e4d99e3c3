/*
 * Turns the kill camera dvars into numbers that lie inside their ranges. Every value passes
 * through read, which settles missing and unusable text, and is clamped afterwards. The settings
 * function puts the cheat check in front of all this and reads the two cameras through separate
 * name lists.
 */
#include "client/hud/killcam.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "util/decimal.h"
#include "util/utf8.h"

namespace killcam {
namespace {

float read(const input::DvarTable& dvars, std::string_view name, float default_value) {
  const auto text = input::cvar::get(dvars, name);
  if (!text) return default_value;
  const auto number = util::parse_float(util::trim_unicode(*text));
  // Non-finite numbers are dropped here because the clamps cannot repair them: std::clamp returns
  // a NaN unchanged, and an infinity would become the upper limit instead of the default.
  return number && std::isfinite(*number) ? *number : default_value;
}

float at_least_zero(const input::DvarTable& dvars, std::string_view name, float default_value) {
  return std::max(read(dvars, name, default_value), 0.0f);
}

float field_of_view(const input::DvarTable& dvars, std::string_view name, float default_value) {
  // The lower limit stays above zero, so "0" and "-20" both give 0.1 degrees.
  return std::clamp(at_least_zero(dvars, name, default_value), 0.1f, 160.0f);
}

}  // namespace

KillcamBlur blur_settings(const input::DvarTable& dvars, const BlurDvars& names, const KillcamBlur& defaults) {
  constexpr float kUnbounded = std::numeric_limits<float>::max();
  // Names are picked by position, so the order in BlurDvars must match these fields. The clamp
  // runs after the default is chosen and therefore holds the caller's defaults too: a near_amount
  // default of 20 comes out as 10.
  return KillcamBlur{
      .near_start = std::clamp(read(dvars, names[0], defaults.near_start), 0.0f, kUnbounded),
      .near_end = std::clamp(read(dvars, names[1], defaults.near_end), 0.0f, 10000.0f),
      .far_start = std::clamp(read(dvars, names[2], defaults.far_start), 0.0f, kUnbounded),
      .far_distance = std::clamp(read(dvars, names[3], defaults.far_distance), 0.0f, kUnbounded),
      .near_amount = std::clamp(read(dvars, names[4], defaults.near_amount), 4.0f, 10.0f),
      .far_amount = std::clamp(read(dvars, names[5], defaults.far_amount), 0.0f, 10.0f),
  };
}

KillcamSettings settings(const input::DvarTable& dvars) {
  const KillcamSettings defaults;
  // A missing sv_cheats reads as 0, so the defaults are returned before any camera dvar is looked
  // at.
  if (input::cvar::get_number(dvars, "sv_cheats", 0.0f) == 0.0f) return defaults;
  return KillcamSettings{
      .heli_dof = blur_settings(dvars, kHeliBlurDvars, defaults.heli_dof),
      .airstrike_dof = blur_settings(dvars, kAirstrikeBlurDvars, defaults.airstrike_dof),
      .heli_dist = at_least_zero(dvars, "cg_heliKillCamDist", defaults.heli_dist),
      .heli_fov = field_of_view(dvars, "cg_heliKillCamFov", defaults.heli_fov),
      .heli_zdist = at_least_zero(dvars, "cg_heliKillCamZDist", defaults.heli_zdist),
      .airstrike_dist = at_least_zero(dvars, "cg_airstrikeKillCamDist", defaults.airstrike_dist),
      .airstrike_fov = field_of_view(dvars, "cg_airstrikeKillCamFov", defaults.airstrike_fov),
      .airstrike_close_zdist = at_least_zero(dvars, "cg_airstrikeKillCamCloseZDist", defaults.airstrike_close_zdist),
  };
}

}  // namespace killcam

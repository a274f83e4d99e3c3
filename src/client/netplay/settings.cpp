/*
 * Turns dvar text into one ClientSettings value per call. It starts from the struct's defaults and
 * overwrites fields, so a value that is skipped or cannot be parsed leaves or restores its
 * default. Switches, clamped numbers and cheat-gated values each have their own reading rules, and
 * the clamp fallbacks repeat the defaults in settings.h, so the two must stay equal.
 */
#include "client/netplay/settings.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "util/ascii.h"
#include "util/decimal.h"

namespace netplay {
namespace {

// Off only for a value that is exactly "0" once trimmed; a missing dvar is on.
bool read_switch(const input::DvarTable& dvars, std::string_view name) {
  const auto text = input::cvar::get(dvars, name);
  return !text || util::trim(*text) != "0";
}

std::optional<float> read_finite(const input::DvarTable& dvars, std::string_view name) {
  const auto text = input::cvar::get(dvars, name);
  if (!text) return std::nullopt;
  const auto value = util::parse_float(util::trim(*text));
  // Infinity is refused here and not clamped, so "inf" gives the caller's fallback instead of the
  // upper bound.
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

float read_clamped(const input::DvarTable& dvars, std::string_view name, float low, float high, float fallback) {
  const auto value = read_finite(dvars, name);
  return value ? std::clamp(*value, low, high) : fallback;
}

}  // namespace

ClientSettings read_client_settings(const input::DvarTable& dvars) {
  ClientSettings s;
  // NaN counts as not 0: a server cannot switch cheats off by sending one.
  const bool cheats = input::cvar::get_number(dvars, "sv_cheats", 0.0f) != 0.0f;
  s.draw_crosshair = read_switch(dvars, "cg_drawCrosshair");
  s.ragdoll = read_switch(dvars, "ragdoll_enable");
  s.marks = read_switch(dvars, "fx_marks");
  s.blood = read_switch(dvars, "cg_blood");
  s.brass = read_switch(dvars, "cg_brass");
  const auto blood_limit = input::cvar::get(dvars, "cg_bloodLimit");
  // Compared untrimmed, unlike read_switch: " 0" leaves the limit on.
  s.blood_limit = !blood_limit || *blood_limit != "0";
  if (s.blood_limit) {
    if (const auto text = input::cvar::get(dvars, "cg_bloodLimitMsec")) {
      // Text that is no whole number keeps 330; 5000 becomes 2000 and -7 becomes 1.
      if (const auto ms = util::parse_decimal<std::int32_t>(util::trim(*text))) s.blood_limit_ms = std::clamp(*ms, 1, 2000);
    }
  }
  const auto draw_gun = input::cvar::get(dvars, "cg_drawGun");
  // An exact "0" hides the gun, and only with cheats on; otherwise the gun is drawn.
  s.draw_gun = !(draw_gun && *draw_gun == "0" && cheats);
  if (cheats) {
    s.crosshair_alpha = read_clamped(dvars, "cg_crosshairAlpha", 0, 1, 1.0f);
    s.crosshair_alpha_min = read_clamped(dvars, "cg_crosshairAlphaMin", 0, 1, 0.5f);
  }
  s.bullet_up_bias = read_clamped(dvars, "phys_bulletUpBias", 0, 2, 0.5f);
  s.bullet_spin_scale = read_clamped(dvars, "phys_bulletSpinScale", -1, 100, 3.0f);
  // The dvar turns the effects off, so the test is reversed: 0 or a missing dvar leaves them on.
  s.night_vision_effects = input::cvar::get_number(dvars, "nightVisionDisableEffects", 0.0f) == 0.0f;
  s.laser_light = read_switch(dvars, "cg_laserLight");
  return s;
}

}  // namespace netplay

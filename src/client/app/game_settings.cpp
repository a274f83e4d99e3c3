/*
 * Turns dvar text into the numbers and switches a game frame uses, and works out the projection
 * values, the view model's scale and the test light. Many readers go through read_number, which
 * keeps a missing dvar apart from one that holds no number, and then choose their own fallback and
 * range. CheatWatch remembers the last server info between calls, and TableDvars lets the same
 * readers work on the input table.
 */
#include "client/app/game_settings.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "net/info.h"
#include "util/ascii.h"
#include "util/decimal.h"

namespace app {

namespace {

// A dvar read as a number: absent, present but unparsable, or its trimmed text as a float.
struct NumberRead {
  bool present = false;
  std::optional<float> value;
  // Infinity and NaN also give the fallback, and this happens before any clamp: "inf" as a tracer
  // chance becomes 0.2, not the upper limit 1.
  float finite_or(float fallback) const { return value && std::isfinite(*value) ? *value : fallback; }
  float or_default(float fallback) const { return value.value_or(fallback); }
};

NumberRead read_number(const display::Dvars& dvars, std::string_view name) {
  const auto text = dvars.text(name);
  if (!text) return {};
  return {true, util::parse_float(util::trim(*text))};
}

// Compares text, not numbers: "00" and "off" count as on, " 0 " as off, and a missing dvar as off.
bool present_and_not_zero(const display::Dvars& dvars, std::string_view name) {
  const auto text = dvars.text(name);
  return text && util::trim(*text) != "0";
}

float non_negative(float value) { return std::max(value, 0.0f); }

double radians(double degrees) { return degrees * std::numbers::pi / 180; }

}  // namespace

float read_master_volume(const display::Dvars& dvars) { return read_number(dvars, "snd_volume").or_default(0.8f); }

// Leaves flesh_hit and dev_beam as the caller set them, since no dvar feeds them.
void read_game_settings(const display::Dvars& dvars, GameSettings& s) {
  s.volume = read_master_volume(dvars);
  const NumberRead effects = read_number(dvars, "clientSideEffects");
  // Only a number equal to zero switches the effects off; missing or unparsable text leaves them
  // on.
  s.client_side_effects = !effects.value || *effects.value != 0;
  s.voice = display::switch_on(dvars, "cl_voice");
  s.freeze_demo = present_and_not_zero(dvars, "cl_freezeDemo");
  s.third_person_range = read_number(dvars, "cg_thirdPersonRange").finite_or(120);
  s.third_person_angle = read_number(dvars, "cg_thirdPersonAngle").finite_or(0);
  s.footsteps = display::switch_on(dvars, "cg_footsteps");

  TracerSettings& t = s.tracers;
  t.chance = std::clamp(read_number(dvars, "cg_tracerchance").finite_or(0.2f), 0.0f, 1.0f);
  t.first_person_chance = std::clamp(read_number(dvars, "cg_firstPersonTracerChance").finite_or(0.5f), 0.0f, 1.0f);
  const float scale = read_number(dvars, "cg_tracerScale").finite_or(1);
  // The scale can enlarge but not shrink: 0.5 becomes 1, while 3 stays 3.
  t.scale = scale > 1 ? scale : 1;
  t.scale_min_dist = non_negative(read_number(dvars, "cg_tracerScaleMinDist").finite_or(5000));
  t.scale_dist_range = non_negative(read_number(dvars, "cg_tracerScaleDistRange").finite_or(25000));

  s.damage_icon_in_scope = read_number(dvars, "cg_hudDamageIconInScope").or_default(0) != 0;
  const NumberRead descriptive = read_number(dvars, "cg_descriptiveText");
  // Missing means on, but text that is no number falls back to 0 and means off, which is why
  // presence is tested separately.
  s.descriptive_text = descriptive.present ? descriptive.or_default(0) != 0 : true;
  s.subtitles = display::switch_on(dvars, "cg_subtitles");
  s.radar_update_time = display::hold(read_number(dvars, "compassRadarUpdateTime").or_default(4), 0.01f, 60);
  s.test_light = present_and_not_zero(dvars, "dlight");
  // Both branches write both fields, so a value read while cheats were on does not linger in a
  // reused settings object after they go off.
  if (read_number(dvars, "sv_cheats").or_default(0) != 0) {
    s.fullbright = read_number(dvars, "r_fullbright").or_default(0) != 0;
    s.draw_shellshock = display::switch_on(dvars, "cg_drawShellshock");
  } else {
    s.fullbright = false;
    s.draw_shellshock = true;
  }
}

std::optional<std::chrono::milliseconds> connection_timeout(const display::Dvars& dvars) {
  const auto text = dvars.text("cl_timeout");
  if (!text) return std::nullopt;
  const auto seconds = util::parse_double(*text);
  if (!seconds || !std::isfinite(*seconds)) return std::nullopt;
  // Clamping before the conversion keeps the rounded value in range: 99999 becomes 3600 s and then
  // 3,600,000 ms, and 2.5 becomes 2500 ms.
  const double held = std::clamp(*seconds, static_cast<double>(kMinTimeout.count()), static_cast<double>(kMaxTimeout.count()));
  return std::chrono::milliseconds(std::llround(held * 1000));
}

bool server_cheats(std::string_view server_info) {
  if (server_info.empty()) return false;
  const net::InfoList info = net::oob::parse_info(server_info);
  const std::string* value = net::oob::find_info(info, "sv_cheats");
  return value != nullptr && *value != "0";
}

bool CheatWatch::update(std::string_view info, bool& changed) {
  // The server info changes only with a new game state or a setting the server changed: most frames compare
  // the text and read nothing.
  if (!read || info != server_info) {
    server_info.assign(info);
    const bool now = server_cheats(info);
    // The first server info always applies: the client's own table starts with cheats on at the front end.
    changed = !read || now != cheats;
    // The stored flags are replaced only after the comparison above has used their old values.
    read = true;
    cheats = now;
  } else {
    changed = false;
  }
  return cheats;
}

ProjectionValues projection_values(float fov_x, std::optional<float> aspect_override, std::uint32_t width,
                                   std::uint32_t height) {
  ProjectionValues p;
  p.fov = fov_x;
  // A height of 0, as a window without area may have, counts as 1, so 1280 by 0 gives an aspect of
  // 1280. The quotient is worked out even when an override is given, so the guard matters in both
  // cases.
  p.aspect = aspect_override.value_or(static_cast<float>(width) / static_cast<float>(std::max<std::uint32_t>(height, 1)));
  p.view_valid = p.fov > 0 && p.aspect > 0;
  p.tan_half = std::tan(p.fov / 2);
  // An override of 0 makes the view invalid but still reaches this division, so the divisor is
  // kept at 2^-23 or more.
  p.tan_half_over_aspect = p.tan_half / std::max(p.aspect, 0x1p-23f);
  return p;
}

// The result is tan(f/2) / tan(c/2) times the view's factor, where c is the held cg_fov and f the
// angle wanted for the view model. With c = 70, halfway to sights of 50 and a cg_fovscale of 1, f
// is 70 - 20 * 0.5 = 60, which gives tan 30° / tan 35°, about 0.82.
float view_model_fov_scale(const display::Dvars& dvars, const ViewFov& view) {
  const NumberRead cg_fov = read_number(dvars, "cg_fov");
  // A missing cg_fov reads as 0 and is held to 65. The range also keeps the divisor tan(c/2) well
  // away from zero.
  const float c = display::hold(cg_fov.or_default(0), 65, 80);
  float base = c;
  // A zoom angle wins over aiming down the sights, even when both are set.
  if (view.zoom_fov) {
    base = *view.zoom_fov;
  } else if (view.ads && view.ads_fov > 0) {
    base = c - (c - view.ads_fov) * view.ads_fraction;
  }
  float f = read_number(dvars, "cg_fovscale").or_default(0) * base;
  const NumberRead fov_min = read_number(dvars, "cg_fovmin");
  // Three cases: no cg_fovmin gives a floor of 0, a number is the floor itself, and text that is
  // no number sets no floor.
  if (!fov_min.present) {
    f = std::max(f, 0.0f);
  } else if (fov_min.value && !std::isnan(*fov_min.value)) {
    f = std::max(f, *fov_min.value);
  }
  return static_cast<float>(std::tan(radians(f) / 2) / std::tan(radians(c) / 2)) * view.fov_factor;
}

SceneLight test_light(const std::array<float, 3>& origin, float yaw, float pitch) {
  SceneLight light;
  light.kind = 0;
  const float reach = 120;
  // Yaw turns around the third axis and pitch lifts along it. From (10, 20, 30) with a yaw of 90°
  // and no pitch the light lands at (10, 140, 30).
  light.origin = {origin[0] + reach * std::cos(yaw) * std::cos(pitch), origin[1] + reach * std::sin(yaw) * std::cos(pitch),
                  origin[2] + reach * std::sin(pitch)};
  light.colour = {3.0f, 2.5f, 1.5f};
  light.radius = 300;
  return light;
}

std::optional<std::string> TableDvars::text(std::string_view name) const {
  const auto value = input::cvar::get(*table_, name);
  if (!value) return std::nullopt;
  return std::string(*value);
}

float TableDvars::number(std::string_view name, float fallback) const { return input::cvar::get_number(*table_, name, fallback); }

void TableDvars::set(std::string_view name, std::string_view value) { input::cvar::set(*table_, name, value, false); }

}  // namespace app

/*
 * Builds one DisplaySettings record from the dvar table in a single pass. Small readers each
 * settle how a kind of value is parsed, held to its range and replaced when bad; read_settings
 * picks the reader, fallback and limits for each dvar. Values that are optional in the record stay
 * empty when the text is missing or unreadable, which keeps "not chosen" apart from a real value.
 * Nothing is kept between calls.
 */
#include "client/display/settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "render/material/sampler.h"
#include "util/ascii.h"
#include "util/decimal.h"
#include "util/utf8.h"

namespace display {
namespace {

std::optional<std::string> trimmed(const Dvars& dvars, std::string_view name) {
  const auto text = dvars.text(name);
  if (!text) return std::nullopt;
  return std::string(util::trim_unicode(*text));
}

// Too large and unreadable end differently: with fallback 1 and most 16, "64" gives 16 but "abc"
// gives 1. The minimum is taken in 64 bits, before the value is narrowed to size_t.
std::size_t read_unsigned(const Dvars& dvars, std::string_view name, std::size_t fallback, std::size_t most) {
  const auto text = trimmed(dvars, name);
  if (!text) return fallback;
  const auto value = util::parse_decimal<std::uint64_t>(*text);
  if (!value) return fallback;
  return static_cast<std::size_t>(std::min<std::uint64_t>(*value, most));
}

float read_held(const Dvars& dvars, std::string_view name, float fallback, float lo, float hi) {
  // The fallback is held to the range as well, so one below `lo` comes out as `lo`.
  return hold(dvars.number(name, fallback), lo, hi);
}

std::optional<double> parse_refresh(std::string_view text) {
  // Strips a trailing unit together with blanks: "59.94 Hz" becomes "59.94". Words such as "inf"
  // and "nan" are stripped to nothing and so give none.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' ||
                           (util::to_lower(text.back()) >= 'a' && util::to_lower(text.back()) <= 'z'))) {
    text.remove_suffix(1);
  }
  // std::from_chars does not accept a leading plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up, so "60/1" is refused. Writing the test as !(value > 0) refuses
  // zero, negatives and NaN together.
  if (error != std::errc{} || end != text.data() + text.size() || !(value > 0)) return std::nullopt;
  return value;
}

std::optional<float> read_aspect(const Dvars& dvars) {
  const auto text = dvars.text("r_aspectRatio");
  if (!text) return std::nullopt;
  // The ratio may stand anywhere in the text and in any case: "Wide 16:9" gives about 1.78, while
  // "auto" matches nothing and gives none.
  const std::string lower = util::to_lower(*text);
  if (lower.find("16:10") != std::string::npos) return 1.6f;
  if (lower.find("16:9") != std::string::npos) return 16.0f / 9.0f;
  if (lower.find("4:3") != std::string::npos || lower.find("standard") != std::string::npos) return 4.0f / 3.0f;
  return std::nullopt;
}

std::optional<float> finite_number(const Dvars& dvars, std::string_view name) {
  const auto text = dvars.text(name);
  const auto parsed = text ? util::parse_float(util::trim_unicode(*text)) : std::nullopt;
  // Infinity counts as unreadable, so read_finite answers "inf" with its fallback and not with the
  // upper limit.
  if (!parsed || !std::isfinite(*parsed)) return std::nullopt;
  return parsed;
}

// A finite number held to the range, else the default.
float read_finite(const Dvars& dvars, std::string_view name, float fallback, float lo, float hi) {
  const auto value = finite_number(dvars, name);
  return value ? std::clamp(*value, lo, hi) : fallback;
}

std::size_t read_picmip(const Dvars& dvars, std::string_view name) {
  const float value = dvars.number(name, 0);
  // Catches NaN as well as zero and negatives, none of which may reach the unsigned cast. Above
  // zero the fraction is cut: 2.9 gives 2, and 7 is held to 3.
  if (!(value > 0)) return 0;
  return static_cast<std::size_t>(std::min(value, 3.0f));
}

float lod_scale(const Dvars& dvars, std::string_view name) {
  const auto value = finite_number(dvars, name);
  // A negative scale is raised to 0, but a missing or unreadable one gives 1.
  return value ? std::max(*value, 0.0f) : 1.0f;
}

// Unlike the scale, a bias has no limits and may be negative.
float lod_bias(const Dvars& dvars, std::string_view name) { return finite_number(dvars, name).value_or(0.0f); }

// The scene clear rule is a byte 0..4; anything else reads as 1.
std::uint8_t read_clear_mode(const Dvars& dvars) {
  const auto text = trimmed(dvars, "r_clear");
  const auto value = text ? util::parse_decimal<std::uint8_t>(*text) : std::nullopt;
  // "300" does not fit a byte and "5" fits but lies past 4; both end as 1.
  return value && *value <= 4 ? *value : 1;
}

}  // namespace

std::optional<Size> parse_size(std::string_view text) {
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto width = util::parse_decimal<std::uint32_t>(text.substr(0, x));
  // Everything after the first "x" must be one number, so "1280x720x2" gives none.
  const auto height = util::parse_decimal<std::uint32_t>(text.substr(x + 1));
  if (!width || !height) return std::nullopt;
  return Size{*width, *height};
}

DisplaySettings read_settings(const Dvars& dvars) {
  DisplaySettings s;
  // Read once, so the rows that need cheats all see the same answer within one record.
  const bool cheats = cheats_on(dvars);
  s.fullscreen = number_set(dvars, "r_fullscreen");
  s.vsync = number_set(dvars, "r_vsync");
  if (const auto text = trimmed(dvars, "r_mode")) s.mode = parse_size(*text);
  if (const auto text = trimmed(dvars, "r_displayRefresh")) s.refresh = parse_refresh(*text);
  // 0 stands for no choice, because monitors are counted from 1. SIZE_MAX means no upper limit
  // here; whether such a monitor exists is not checked.
  if (const std::size_t monitor = read_unsigned(dvars, "r_monitor", 0, SIZE_MAX); monitor != 0) s.monitor = monitor;
  const auto x = dvar_coordinate(dvars, "vid_xpos");
  const auto y = dvar_coordinate(dvars, "vid_ypos");
  // Both coordinates must be readable; one alone leaves the position empty.
  if (x && y) s.position = Position{*x, *y};
  s.aspect = read_aspect(dvars);
  // The cap is applied inside, the floor outside: "64" gives 16, "0" gives 1.
  s.aa_samples = static_cast<std::uint32_t>(std::max<std::size_t>(read_unsigned(dvars, "r_aaSamples", 1, 16), 1));
  s.picmip_manual = number_set(dvars, "r_picmip_manual");
  // Without the manual switch the three levels stay 0, whatever their dvars say.
  if (s.picmip_manual) {
    s.picmip = read_picmip(dvars, "r_picmip");
    s.picmip_bump = read_picmip(dvars, "r_picmip_bump");
    s.picmip_spec = read_picmip(dvars, "r_picmip_spec");
  }
  // The fallback 0 is held up to 1, so a missing dvar means 1. Holding to 1..16 first keeps the
  // cast in range; it then cuts fractions, so "7.9" gives 7.
  s.aniso_max = static_cast<std::uint16_t>(read_held(dvars, "r_texFilterAnisoMax", 0, 1, 16));
  s.aniso_min = static_cast<std::uint16_t>(read_held(dvars, "r_texFilterAnisoMin", 0, 1, 16));
  if (const auto text = dvars.text("r_texFilterMipMode")) s.mip_mode = render::material::parse_mip_mode(*text).value_or(0);
  s.fullbright = cheats && number_set(dvars, "r_fullbright");
  // switch_on and number_set differ on missing or odd text: an absent sm_enable is on, whereas an
  // absent sc_enable further down is off.
  s.shadows_enabled = switch_on(dvars, "sm_enable");
  s.specular = switch_on(dvars, "r_specular");
  s.dof_enabled = switch_on(dvars, "r_dof_enable");
  // Without cheats the record's own default of 0.5 stands.
  if (cheats) s.dof_bias = read_finite(dvars, "r_dof_bias", 0.5f, 0.1f, 3);
  // An empty dof_tweak means no tweak is active; once it is, each missing or unreadable number
  // takes its own default, so the record is complete.
  if (cheats && number_set(dvars, "r_dof_tweak")) {
    s.dof_tweak = DofTweak{
        .view_model_start = read_finite(dvars, "r_dof_viewModelStart", 2, 0, 128),
        .view_model_end = read_finite(dvars, "r_dof_viewModelEnd", 8, 0, 128),
        .near_start = read_finite(dvars, "r_dof_nearStart", 10, 0, 1000),
        .near_end = read_finite(dvars, "r_dof_nearEnd", 60, 0, 1000),
        .far_start = read_finite(dvars, "r_dof_farStart", 1000, 0, 20000),
        .far_end = read_finite(dvars, "r_dof_farEnd", 7000, 0, 20000),
        .near_blur = read_finite(dvars, "r_dof_nearBlur", 6, 4, 10),
        .far_blur = read_finite(dvars, "r_dof_farBlur", 1.8f, 0, 10),
    };
  }
  s.glow_allowed = switch_on(dvars, "r_glow_allowed");
  s.dlight_limit = read_unsigned(dvars, "r_dlightLimit", 4, 4);
  s.shadow_cookies = number_set(dvars, "sc_enable");
  s.shadow_cookie_count = read_unsigned(dvars, "sc_count", 24, 24);
  s.spot_shadows_enabled = switch_on(dvars, "sm_spotEnable");
  s.spot_light_shadows = switch_on(dvars, "r_spotLightShadows");
  s.max_spot_shadows = read_unsigned(dvars, "sm_maxLights", 4, 4);
  s.spot_shadow_fade_time = read_held(dvars, "sm_spotShadowFadeTime", 1, 0, 5);
  s.lod_scale = {lod_scale(dvars, "r_lodScaleRigid"), lod_scale(dvars, "r_lodScaleSkinned")};
  s.lod_bias = {lod_bias(dvars, "r_lodBiasRigid"), lod_bias(dvars, "r_lodBiasSkinned")};
  s.spot_start_radius = read_held(dvars, "r_spotLightStartRadius", 36, 0, 1200);
  s.spot_end_radius = read_held(dvars, "r_spotLightEndRadius", 196, 1, 1200);
  s.spot_inner_fraction = read_held(dvars, "r_spotLightFovInnerFraction", 0.7f, 0, 0.99f);
  s.spot_brightness = read_held(dvars, "r_spotLightBrightness", 14, 0, 16);
  s.draw_sun = switch_on(dvars, "r_drawSun");
  s.distortion = switch_on(dvars, "r_distortion");
  s.z_feather = switch_on(dvars, "r_zFeather");
  s.draw_water = switch_on(dvars, "r_drawWater");
  s.clear_mode = read_clear_mode(dvars);
  s.clear_color = cvar::read_colour(dvars, "r_clearColor");
  s.clear_color2 = cvar::read_colour(dvars, "r_clearColor2");
  s.developer = number_set(dvars, "developer");
  return s;
}

}  // namespace display

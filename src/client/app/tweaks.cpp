/*
 * Turns dvars into the sun, film, glow and view records, and writes a world's light values out as
 * dvars. `publish_light_tweaks` and `read_view_dvars` share the light names and their text forms,
 * so a change to one must be matched in the other. With cheats off the film and glow readers
 * return the current record, and the view reader uses fixed clip distances and no light overrides;
 * the sun reader doesn't ask about cheats. Nothing is kept between calls except in the dvars
 * themselves, which the view reader may also correct.
 */
#include "client/app/tweaks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "sim/skel/math.h"
#include "util/ascii.h"
#include "util/decimal.h"

namespace app {
namespace {

using display::cheats_on;
using display::hold;
using display::number_set;

// Four of these light values are still set by `publish_light_tweaks`; the list answers name checks
// and does not itself stop a write.
constexpr std::array<std::string_view, 8> kReadOnly = {
    "version", "cl_paused", "shortversion", "ui_multiplayer", "r_lightTweakAmbient", "r_lightTweakAmbientColor",
    "r_lightTweakDiffuseFraction", "r_lightTweakSunDiffuseColor"};

// Angles are held to 0..90 degrees, so the result lies in 0..1 and falls as the angle grows: 45
// gives about 0.707 and 2 about 0.9994. A "min angle" field can therefore hold a smaller number
// than its "max angle" partner.
float cosine_of(const display::Dvars& dvars, std::string_view name, float degrees) {
  const float held = hold(dvars.number(name, degrees), 0, 90);
  return static_cast<float>(std::cos(static_cast<double>(held) * std::numbers::pi / 180.0));
}

// Seconds become whole milliseconds, 0.5 giving 500; the limit of 60 s keeps the result at 60000
// or less.
std::int32_t fade_ms(const display::Dvars& dvars, std::string_view name, float seconds) {
  return static_cast<std::int32_t>(std::lround(hold(dvars.number(name, seconds), 0, 60) * 1000.0f));
}

// A component to 0..1 in steps of 1/255, halves away from zero.
float colour_step(float c) { return std::round(hold(c, 0, 1) * 255.0f) / 255.0f; }

// Goes out in 1/255 steps, so 0.5 becomes 128/255, about 0.502. The fourth number is always 1.
std::string colour_text(const Vec3& c) {
  return fmt::format("{} {} {} 1", util::shortest_decimal(colour_step(c[0])), util::shortest_decimal(colour_step(c[1])),
                     util::shortest_decimal(colour_step(c[2])));
}

// Used before `hold`, so an infinite value becomes the fallback, not the upper limit, and a NaN
// never reaches the film sums.
float finite_or(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

// The frame's sun reader takes this dvar as pitch and yaw in degrees, the form a hand-set value is typed in,
// so the world's sun goes out in that form too; a roll of 0 keeps it the three numbers the view reader wants.
std::string direction_text(const Vec3& direction) {
  return fmt::format("{} {} 0", util::shortest_decimal(sim::skel::vector_pitch(direction)),
                     util::shortest_decimal(sim::skel::vector_yaw(direction)));
}

}  // namespace

bool is_read_only_dvar(std::string_view name) {
  return std::ranges::any_of(kReadOnly, [&](std::string_view row) { return util::iequals(row, name); });
}

std::string read_only_text(std::string_view name) { return util::to_lower(name) + " is read only."; }

void publish_light_tweaks(display::Dvars& dvars, const WorldLights& world) {
  dvars.set("r_lightTweakAmbient", util::shortest_decimal(world.ambient));
  dvars.set("r_lightTweakDiffuseFraction", util::shortest_decimal(world.diffuse_fraction));
  dvars.set("r_lightTweakSunLight", util::shortest_decimal(world.sun_light));
  dvars.set("r_lightTweakAmbientColor", colour_text(world.ambient_color));
  dvars.set("r_lightTweakSunColor", colour_text(world.sun_color));
  dvars.set("r_lightTweakSunDiffuseColor", colour_text(world.sun_diffuse_color));
  dvars.set("r_lightTweakSunDirection", direction_text(world.sun_direction));
}

SunEffects read_sun_dvars(const display::Dvars& dvars) {
  SunEffects sun;
  sun.sprite_size = hold(dvars.number("r_sunsprite_size", 16), 1, 1000);
  // The dvar holds the full size and the record half of it: 2500 gives 1250.
  sun.flare_min_size = hold(dvars.number("r_sunflare_min_size", 0), 0, 10000) / 2;
  sun.flare_min_angle = cosine_of(dvars, "r_sunflare_min_angle", 45);
  sun.flare_max_size = hold(dvars.number("r_sunflare_max_size", 2500), 0, 10000) / 2;
  sun.flare_max_angle = cosine_of(dvars, "r_sunflare_max_angle", 2);
  sun.flare_max_alpha = hold(dvars.number("r_sunflare_max_alpha", 1), 0, 1);
  sun.flare_fade_in = fade_ms(dvars, "r_sunflare_fadein", 1);
  sun.flare_fade_out = fade_ms(dvars, "r_sunflare_fadeout", 1);
  sun.blind_min_angle = cosine_of(dvars, "r_sunblind_min_angle", 30);
  sun.blind_max_angle = cosine_of(dvars, "r_sunblind_max_angle", 5);
  sun.blind_max_darken = hold(dvars.number("r_sunblind_max_darken", 0.75f), 0, 1);
  sun.blind_fade_in = fade_ms(dvars, "r_sunblind_fadein", 0.5f);
  sun.blind_fade_out = fade_ms(dvars, "r_sunblind_fadeout", 3);
  sun.glare_min_angle = cosine_of(dvars, "r_sunglare_min_angle", 30);
  sun.glare_max_angle = cosine_of(dvars, "r_sunglare_max_angle", 5);
  sun.glare_max_lighten = hold(dvars.number("r_sunglare_max_lighten", 0.75f), 0, 1);
  sun.glare_fade_in = fade_ms(dvars, "r_sunglare_fadein", 0.5f);
  sun.glare_fade_out = fade_ms(dvars, "r_sunglare_fadeout", 3);
  // When no position can be read the angles are all zero, so the direction is still a defined one.
  const Vec3 angles = display::read_vec3_dvar(dvars, "r_sun_fx_position").value_or(Vec3{});
  sun.direction = sim::skel::angle_vectors(angles).forward;
  sun.filled = true;
  return sun;
}

FilmRecord read_film_dvars(const display::Dvars& dvars, const FilmRecord& current) {
  FilmRecord film = current;
  // `current` should be the record before these adjustments: passing a result back in would
  // multiply the contrast and add the brightness a second time.
  if (!cheats_on(dvars)) return film;
  if (number_set(dvars, "r_filmUseTweaks")) {
    film.enabled = number_set(dvars, "r_filmTweakEnable");
    film.contrast = dvars.number("r_filmTweakContrast", 1.4f);
    film.brightness = dvars.number("r_filmTweakBrightness", 0);
    film.desaturation = dvars.number("r_filmTweakDesaturation", 0.2f);
    film.invert = number_set(dvars, "r_filmTweakInvert");
    film.light_tint = display::cvar::read_vec3(dvars, "r_filmTweakLightTint", {1.1f, 1.05f, 0.85f});
    film.dark_tint = display::cvar::read_vec3(dvars, "r_filmTweakDarkTint", {0.7f, 0.85f, 1.0f});
  }
  // These three apply on top of either the tweak values or the current record, whether or not
  // `r_filmUseTweaks` is set. Their defaults of 1, 1 and 0 change nothing.
  const float s = hold(finite_or(dvars.number("r_desaturation", 1), 1), 0, 4);
  const float k = hold(finite_or(dvars.number("r_contrast", 1), 1), 0, 4);
  const float b = hold(finite_or(dvars.number("r_brightness", 0), 0), -1, 1);
  const float d = film.desaturation;
  // The scale works fully near 0 and fades out towards 1. With d = 0.2, s = 2 gives (0.8 * 2 +
  // 0.2) * 0.2 = 0.36 and s = 0 gives 0.04, while d = 1 stays 1 for every s.
  film.desaturation = ((1 - d) * s + d) * d;
  film.contrast *= k;
  film.brightness += b;
  return film;
}

GlowRecord read_glow_dvars(const display::Dvars& dvars, const GlowRecord& current) {
  // All or nothing: either the whole record comes from dvars or none of it does.
  if (!cheats_on(dvars) || !number_set(dvars, "r_glowUseTweaks")) return current;
  return GlowRecord{
      .radius = hold(dvars.number("r_glowTweakRadius0", 5), 0, 32),
      .bloom_cutoff = hold(dvars.number("r_glowTweakBloomCutoff", 0.5f), 0, 1),
      .bloom_desaturation = hold(dvars.number("r_glowTweakBloomDesaturation", 0), 0, 1),
      .bloom_intensity = hold(dvars.number("r_glowTweakBloomIntensity0", 1), 0, 20),
      .enabled = number_set(dvars, "r_glowTweakEnable"),
  };
}

void read_view_dvars(display::Dvars& dvars, const WorldLights& world, ViewRecord& view) {
  const bool cheats = cheats_on(dvars);
  view.znear = cheats ? hold(dvars.number("r_znear", 4), 0.01f, 10000) : 4;
  view.znear_depthhack = cheats ? hold(dvars.number("r_znear_depthhack", 0.1f), 0.01f, 16) : 0.1f;
  view.zfar = cheats ? std::max(dvars.number("r_zfar", 0), 0.0f) : 0;
  view.outdoor = number_set(dvars, "r_outdoor");
  view.outdoor_away_bias = dvars.number("r_outdoorAwayBias", 32);
  view.outdoor_down_bias = dvars.number("r_outdoorDownBias", 0);
  view.outdoor_feather = dvars.number("r_outdoorFeather", 8);
  // Cleared before the cheat check, because the caller's record may still hold overrides from an
  // earlier call made with cheats on.
  view.sun_light.reset();
  view.ambient.reset();
  view.sun_color.reset();
  view.sun_direction.reset();
  if (!cheats) return;

  const float ambient = dvars.number("r_lightTweakAmbient", world.ambient);
  // The light level at the world's own diffuse fraction: ambient 0.2, sun 1.2 and fraction 0.5
  // give 0.7.
  const float mixed = ambient + (world.sun_light - ambient) * world.diffuse_fraction;
  const float wanted = hold(dvars.number("r_lightTweakSunLight", world.sun_light), 0, 4);
  // The sun is never taken below that level, so a wanted 0.5 is raised to 0.7. A NaN level is
  // skipped and the wanted value used.
  const float sun = std::isnan(mixed) ? wanted : std::max(wanted, mixed);
  // Written back only when the stored number differs, so the dvar shows the value in use without
  // being set on each call.
  if (dvars.number("r_lightTweakSunLight", 0) != sun) dvars.set("r_lightTweakSunLight", util::shortest_decimal(sun));
  // Chosen so that ambient + (sun - ambient) * fraction stays at the mixed level: raising the sun
  // from 1.2 to 2.2 in the same example lowers the fraction from 0.5 to 0.5 / 2.0 = 0.25. A sun
  // equal to the mixed level gives 1.
  const float fraction = sun > mixed ? (mixed - ambient) / (sun - ambient) : 1.0f;
  if (dvars.number("r_lightTweakDiffuseFraction", 0) != fraction) {
    dvars.set("r_lightTweakDiffuseFraction", util::shortest_decimal(fraction));
  }
  view.sun_light = sun;
  view.ambient = ambient;
  if (auto color = display::read_vec3_dvar(dvars, "r_lightTweakSunColor")) {
    // The same 1/255 steps as the published text, so a typed colour and a published one are
    // rounded alike.
    for (float& c : *color) c = colour_step(c);
    view.sun_color = *color;
  }
  view.sun_direction = display::read_vec3_dvar(dvars, "r_lightTweakSunDirection");
}

}  // namespace app

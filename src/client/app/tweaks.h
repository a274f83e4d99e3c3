// The per-frame render tweaks: the sun sprite, flare, blinding and glare, the film and glow settings, the
// clip planes, outdoor occlusion and the light overrides, read from their dvars with fixed defaults and
// ranges. Most count only while sv_cheats is not 0. The light-tweak dvars (names beginning r_lightTweak)
// belong here too: a loaded world's light values are published into them, the console and menus may not
// change the read-only ones, and with cheats on the view reader writes two of them back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/display/dvars.h"

namespace app {

using Vec3 = std::array<float, 3>;

struct WorldLights {
  float ambient = 0;
  Vec3 ambient_color{};
  float diffuse_fraction = 0;
  float sun_light = 0;
  Vec3 sun_color{};
  Vec3 sun_diffuse_color{};
  Vec3 sun_direction{};
};

// Times in milliseconds, angles as their cosines.
struct SunEffects {
  float sprite_size = 16;
  float flare_min_size = 0;
  float flare_min_angle = 0;
  float flare_max_size = 0;
  float flare_max_angle = 0;
  float flare_max_alpha = 1;
  std::int32_t flare_fade_in = 0;
  std::int32_t flare_fade_out = 0;
  float blind_min_angle = 0;
  float blind_max_angle = 0;
  float blind_max_darken = 0;
  std::int32_t blind_fade_in = 0;
  std::int32_t blind_fade_out = 0;
  float glare_min_angle = 0;
  float glare_max_angle = 0;
  float glare_max_lighten = 0;
  std::int32_t glare_fade_in = 0;
  std::int32_t glare_fade_out = 0;
  Vec3 direction{};
  bool filled = false;
};

struct FilmRecord {
  float contrast = 1;
  float brightness = 0;
  float desaturation = 0;
  Vec3 light_tint{1, 1, 1};
  Vec3 dark_tint{1, 1, 1};
  bool enabled = false;
  bool invert = false;
  bool operator==(const FilmRecord&) const = default;
};

struct GlowRecord {
  float radius = 0;
  float bloom_cutoff = 0;
  float bloom_desaturation = 0;
  float bloom_intensity = 0;
  bool enabled = false;
  bool operator==(const GlowRecord&) const = default;
};

struct ViewRecord {
  float znear = 4;
  float znear_depthhack = 0.1f;
  float zfar = 0;
  bool outdoor = false;
  float outdoor_away_bias = 32;
  float outdoor_down_bias = 0;
  float outdoor_feather = 8;
  std::optional<float> sun_light;
  std::optional<float> ambient;
  std::optional<Vec3> sun_color;
  std::optional<Vec3> sun_direction;
};

// The names the console and menus may not set (ASCII case ignored). The message of a refusal is
// read_only_text of the name.
bool is_read_only_dvar(std::string_view name);
std::string read_only_text(std::string_view name);

// Writes the seven light-tweak dvars directly, past the read-only check. The sun's direction is written as
// its pitch and yaw in degrees and a roll of 0, the form the frame's sun reader and a hand-set value share.
void publish_light_tweaks(display::Dvars& dvars, const WorldLights& world);
SunEffects read_sun_dvars(const display::Dvars& dvars);
FilmRecord read_film_dvars(const display::Dvars& dvars, const FilmRecord& current);
GlowRecord read_glow_dvars(const display::Dvars& dvars, const GlowRecord& current);
// With cheats on, may write r_lightTweakSunLight and r_lightTweakDiffuseFraction.
void read_view_dvars(display::Dvars& dvars, const WorldLights& world, ViewRecord& view);

}  // namespace app

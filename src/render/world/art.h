// A map's look as its two art texts set it: the exponential fog of the map's art script (only its setexpfog
// call is read) and the glow and film settings of a vision file (one setting a line). The world load passes
// both texts of a map; the default look is the one of vision/default.vision alone. Reading never fails:
// what is missing or malformed leaves the defaults below.
//
//   const art::ArtSettings look = art::load(art_script_text, vision_text);
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace art {

// The glow and film settings of a vision file; a script's vision set is one of these too.
struct Vision {
  float glow_radius = 0;
  float bloom_cutoff = 0.5f;
  float bloom_desaturation = 0;
  float bloom_intensity = 0;
  float sky_bleed_intensity = 0;
  bool glow_enabled = false;
  float film_contrast = 1;
  float film_brightness = 0;
  float film_desaturation = 0;
  std::array<float, 3> film_light_tint{1, 1, 1};
  std::array<float, 3> film_dark_tint{1, 1, 1};
  bool film_enabled = false;
  bool film_invert = false;

  bool operator==(const Vision&) const = default;
};

struct ArtSettings {
  bool fog_enabled = false;
  float fog_start = 0;
  float fog_half_distance = 0;
  std::array<float, 3> fog_colour{};  // r, g, b
  Vision vision;

  bool operator==(const ArtSettings&) const = default;
};

ArtSettings load(std::optional<std::string_view> art_script, std::optional<std::string_view> vision);

}  // namespace art

// Vision sets: the glow and film settings a vision file gives, one slot per channel (naked sight and night
// vision) with its eased transition, and their JSON form for the control channel. Vision files are read by
// the map's art-settings reader, so a map's default look and a script's vision set cannot disagree.
//
//   look::VisionSlot slot{.from = old, .to = look::read_vision(text), .start = now, .duration = 500, .set = true};
//   const look::VisionValues shown = look::blended_vision(slot, now + 250);
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "render/world/art.h"

namespace look {

struct VisionValues {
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

  bool operator==(const VisionValues&) const = default;
};

// The glow and film part of a map's art settings.
VisionValues vision_values(const art::ArtSettings& art);
// A vision file's text; every text gives values (an empty one the defaults).
VisionValues read_vision(std::string_view text);

struct VisionSlot {
  std::int32_t start = 0;     // ms of the look clock
  std::int32_t duration = 0;  // ms; 0: no transition
  VisionValues from{};
  VisionValues to{};
  bool set = false;
};

// What the slot shows at `now`: numbers eased from `from` to `to` along a quarter sine, switches at once.
VisionValues blended_vision(const VisionSlot& slot, std::int32_t now);

nlohmann::json vision_json(const VisionValues& values);

}  // namespace look

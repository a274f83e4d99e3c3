/*
 * Reads vision text into settings, works out what a slot shows at a given moment, and turns
 * settings into JSON. read_vision supplies the values a caller puts into a VisionSlot,
 * blended_vision mixes the slot's two ends without changing it, and vision_json takes whichever
 * result is to be reported. The functions share no state, so the clock value has to come from the
 * caller each time.
 */
#include "client/look/vision.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace look {

// Goes through the map art loader and keeps just the vision part of what it returns, so parsing
// rules belong in that loader and not here.
VisionValues read_vision(std::string_view text) { return art::load(std::nullopt, text).vision; }

// With from.film_contrast 1, to.film_contrast 3, start 1000 and duration 1000, now 1500 gives c =
// 0.5, e = sin(pi/4), about 0.707, and a contrast of about 2.41. The slot's `set` flag isn't
// looked at.
VisionValues blended_vision(const VisionSlot& slot, std::int32_t now) {
  // Widened to 64 bits because start plus duration can pass the 32-bit range late in the clock.
  const std::int64_t end = std::int64_t{slot.start} + slot.duration;
  // Also keeps a zero duration away from the division below.
  if (slot.duration <= 0 || now > end) return slot.to;
  // A time before start gives a negative fraction, which the clamp holds at 0, so `from` is shown.
  const float c = std::clamp(static_cast<float>(std::int64_t{now} - slot.start) / static_cast<float>(slot.duration),
                             0.0f, 1.0f);
  // Fast at first, settling at the end.
  const float e = std::sin(c * std::numbers::pi_v<float> / 2);
  const auto mix = [e](float from, float to) { return from + (to - from) * e; };
  const VisionValues& a = slot.from;
  const VisionValues& b = slot.to;
  // Starting from the target is what makes the switches jump at once: a field not mixed below
  // keeps its `to` value. A new numeric setting needs its own mix line or it will jump too.
  VisionValues out = b;
  out.glow_radius = mix(a.glow_radius, b.glow_radius);
  out.bloom_cutoff = mix(a.bloom_cutoff, b.bloom_cutoff);
  out.bloom_desaturation = mix(a.bloom_desaturation, b.bloom_desaturation);
  out.bloom_intensity = mix(a.bloom_intensity, b.bloom_intensity);
  out.sky_bleed_intensity = mix(a.sky_bleed_intensity, b.sky_bleed_intensity);
  out.film_contrast = mix(a.film_contrast, b.film_contrast);
  out.film_brightness = mix(a.film_brightness, b.film_brightness);
  out.film_desaturation = mix(a.film_desaturation, b.film_desaturation);
  for (std::size_t i = 0; i < 3; ++i) {
    out.film_light_tint[i] = mix(a.film_light_tint[i], b.film_light_tint[i]);
    out.film_dark_tint[i] = mix(a.film_dark_tint[i], b.film_dark_tint[i]);
  }
  return out;
}

// sky_bleed_intensity is blended above but has no key here. The test compares the whole object, so
// a key added or renamed must change there as well.
nlohmann::json vision_json(const VisionValues& v) {
  return {{"glow",
           {{"enabled", v.glow_enabled},
            {"radius", v.glow_radius},
            {"bloom_cutoff", v.bloom_cutoff},
            {"bloom_desaturation", v.bloom_desaturation},
            {"bloom_intensity", v.bloom_intensity}}},
          {"film",
           {{"enabled", v.film_enabled},
            {"contrast", v.film_contrast},
            {"brightness", v.film_brightness},
            {"desaturation", v.film_desaturation},
            {"invert", v.film_invert},
            {"tint_light", v.film_light_tint},
            {"tint_dark", v.film_dark_tint}}}};
}

}  // namespace look

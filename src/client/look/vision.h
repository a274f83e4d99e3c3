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

using VisionValues = art::Vision;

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

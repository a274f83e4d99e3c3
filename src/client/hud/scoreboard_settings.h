// The scoreboard's settings, as the HUD layout reads them from their dvars each frame: kept apart from the
// scoreboard's drawing so that the layout readers need nothing of the HUD view.
#pragma once

#include <array>
#include <cstdint>

namespace hud::scores {

struct ScoreboardSettings {
  float width = 500;
  float height = 435;
  std::int32_t item_height = 18;
  std::int32_t banner_height = 35;
  std::int32_t scroll_step = 3;
  bool ping_text = true;
  bool ping_graph = false;
  float ping_width = 0.036f;
  float ping_height = 0.7f;
  std::int32_t ping_max_bars = 4;
  std::int32_t ping_interval = 100;
  std::array<float, 4> ping_high{0.8f, 0, 0, 1};
  std::array<float, 4> ping_medium{0.8f, 0.8f, 0, 1};
  std::array<float, 4> ping_low{0, 0.75f, 0, 1};
  std::array<float, 4> ping_background{0.25f, 0.25f, 0.25f, 0.5f};
  bool operator==(const ScoreboardSettings&) const = default;
};

}  // namespace hud::scores

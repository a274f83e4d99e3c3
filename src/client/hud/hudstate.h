// Settings the shell hands the debug overlay's frame-rate corner: where it sits, which display it shows
// and whether it labels it. Bad text falls back to the defaults without a message. Client only.
//
//   const hudstate::DebugCornerSettings corner = hudstate::debug_corner_settings(dvars);
#pragma once

#include <cstdint>

#include "client/input/cvar.h"

namespace hudstate {

// The frame-rate displays.
inline constexpr std::uint8_t kFpsOff = 0;
inline constexpr std::uint8_t kFpsSimple = 1;
inline constexpr std::uint8_t kFpsSimpleRanges = 2;
inline constexpr std::uint8_t kFpsVerbose = 3;

struct DebugCornerSettings {
  float offset_x = 5.0f;
  float offset_y = -5.0f;
  std::uint8_t fps_mode = kFpsOff;  // 0 to 3
  bool labels = true;
  bool operator==(const DebugCornerSettings&) const = default;
};

// `cg_debugInfoCornerOffset` (two finite words, else both defaults), `cg_drawFPS` (0 to 3 or off, simple,
// simpleranges, verbose in any case; anything else off) and `cg_drawFPSLabels` (off only for "0").
DebugCornerSettings debug_corner_settings(const input::DvarTable& dvars);

}  // namespace hudstate

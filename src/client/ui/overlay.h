// The performance overlay in the top-right corner: frames per second over the last 32 frames with the
// slowest and fastest frame's rate and the jitter, the frame-time range and mean, and in the fuller modes the
// primitives of the rendered scene. It draws with the developer font; without that font, or before 32
// frames are recorded, it shows nothing. The shell stores the first line it returns.
//
//   const auto first = ui::paint::draw_debug_overlay(ui, ctx, frame_times, corner, primitives);
//
// Client only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "client/ui/draw.h"
#include "client/ui/state.h"

namespace ui::paint {

inline constexpr std::size_t kOverlayFrames = 32;
inline constexpr std::string_view kOverlayFont = "fonts/smalldevfont";

// The shell's record of the last frames' durations in whole milliseconds, in any order.
struct FrameTimes {
  std::array<std::uint32_t, kOverlayFrames> durations_ms{};
  std::uint64_t frames_recorded = 0;
};

// Where the corner sits and what it shows; the HUD reads them from its settings.
struct CornerSettings {
  float offset_x = 5;
  float offset_y = -5;
  std::uint8_t mode = 0;  // 0 off, 1 timing lines only, any other the scene lines too
  bool labels = true;
};

// None, and nothing drawn, while off, before 32 frames or without the developer font; else the first line
// with its suffix, as "(58-62, 1) 60 FPS".
std::optional<std::string> draw_debug_overlay(const UiState& ui, DrawContext& ctx, const FrameTimes& times,
                                              const CornerSettings& corner, std::uint64_t primitives);

}  // namespace ui::paint

// One line of the kill feed or a message feed: its fade-in, reveal and fade-out, its width from its text and
// icon segments, its alignment, and the draws of its segments left to right. The HUD calls draw_line for
// each entry of a feed; the drawing itself goes through a `FeedCanvas`, which the client backs with the UI
// fonts, the 2D batch and the placement on the virtual screen.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace feed {

using Rgba = std::array<float, 4>;

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

struct Icon {
  std::string material{};
  float width = 0;
  float height = 0;
  bool mirrored = false;
};

using Segment = std::variant<std::string, Icon>;

struct FeedEntry {
  std::int32_t start_time = 0;  // ms
  std::int32_t end_time = 0;
  Rgba colour{1, 1, 1, 1};
  std::vector<Segment> segments{};
};

struct FeedSettings {
  float x = 0;                  // the line's start on the virtual screen
  std::int32_t align_x = 0;     // 1 centred, 2 right-aligned, otherwise left
  float scale = 1;              // the feed scale: icon sizes
  float fade_in_ms = 0;         // F
  float reveal_ms = 0;          // R
  float fade_out_ms = 0;
};

// What a line is drawn with: the feed's font, text scale and style are the canvas's own.
class FeedCanvas {
 public:
  virtual ~FeedCanvas() = default;
  // The text's width at the feed's font and text scale.
  virtual float text_width(std::string_view text) = 0;
  virtual void draw_text(float x, float y, std::string_view text, const Rgba& colour) = 0;
  // A rectangle of the virtual screen in real pixels, by the feed's alignment modes.
  virtual Rect place(const Rect& virtual_rect) = 0;
  // The material's image in a rectangle of real pixels, texture corners (s0, t0) and (s1, t1).
  virtual void draw_image(std::string_view material, const Rect& rect, std::array<float, 4> st, const Rgba& colour) = 0;
};

// The line's alpha at `now` before the colour's own: 1, less while it fades in or out; 0 or less hides it.
float line_alpha(const FeedSettings& settings, const FeedEntry& entry, std::int32_t now);

// Draws the entry at `y` and adds 1 to `drawn` when it shows at all (also when it has no segments).
void draw_line(const FeedSettings& settings, const FeedEntry& entry, float y, std::int32_t now, FeedCanvas& canvas,
               std::uint32_t& drawn);

}  // namespace feed

/*
 * Turns 32 frame durations into two or four lines of text, draws them against the right edge and
 * returns the first. draw_debug_overlay leaves before drawing when a precondition fails, takes its
 * numbers from statistics(), and builds lines that are either a fixed heading or a value with a
 * suffix. Nothing is kept between calls.
 */
#include "client/ui/overlay.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "client/ui/images.h"

namespace ui::paint {
namespace {

namespace r2d = render::ui2d;

// The width of this text places the suffix column for the whole overlay, so a wider suffix on
// another line would run past the right edge.
constexpr std::string_view kWidestSuffix = " cg ms/frame";
constexpr r2d::Colour kFixedColour{0, 1, 0, 0.75f};
constexpr r2d::Colour kSuffixColour{1, 1, 1, 0.75f};

// The suffix is a view and must outlive the line; the ones used here are literals.
struct ValueLine {
  std::string value;
  std::string_view suffix;
  r2d::Colour colour;
};
using OverlayLine = std::variant<std::string_view, ValueLine>;

// Rates run opposite to durations: slowest_rate comes from the longest frame and is the smaller
// number.
struct Statistics {
  std::uint32_t fastest = 0;  // the shortest duration
  std::uint32_t slowest = 0;
  std::int32_t rate = 0;
  std::int32_t slowest_rate = 0;
  std::int32_t fastest_rate = 0;
  std::int32_t jitter = 0;
  float mean_ms = 0;
};

// For durations alternating between 10 and 30 ms the sum is 640, the mean 20, the rate 32000 / 640
// = 50, the slowest and fastest rates 33 and 100, and the jitter 10.
Statistics statistics(const FrameTimes& times) {
  const auto& t = times.durations_ms;
  Statistics s;
  s.fastest = *std::min_element(t.begin(), t.end());
  s.slowest = *std::max_element(t.begin(), t.end());
  std::uint32_t sum = 0;  // wraps as the record's own 32-bit sum does
  for (const std::uint32_t d : t) sum += d;
  const float mean = static_cast<float>(sum) / 32.0f;
  float deviation = 0;
  // Jitter is the mean absolute deviation. Converting to float before subtracting keeps frames
  // shorter than the mean from wrapping.
  for (const std::uint32_t d : t) deviation += std::fabs(static_cast<float>(d) - mean);
  deviation /= 32.0f;
  // The clamps to 1 keep empty records from dividing by zero: all-zero frames read 32000 FPS.
  const auto sum1 = static_cast<float>(std::max<std::uint32_t>(sum, 1));
  s.rate = nearest(32000.0f / sum1);
  s.slowest_rate = nearest(1000.0f / static_cast<float>(std::max<std::uint32_t>(s.slowest, 1)));
  s.fastest_rate = nearest(1000.0f / static_cast<float>(std::max<std::uint32_t>(s.fastest, 1)));
  s.jitter = nearest(deviation);
  s.mean_ms = sum1 / 32.0f;
  return s;
}

}  // namespace

std::optional<std::string> draw_debug_overlay(const UiState& ui, DrawContext& ctx, const FrameTimes& times,
                                              const CornerSettings& corner, std::uint64_t primitives) {
  if (corner.mode == 0 || times.frames_recorded < kOverlayFrames) return std::nullopt;
  const auto font_entry = ui.assets.fonts.find(kOverlayFont);
  if (font_entry == ui.assets.fonts.end() || !font_entry->second) return std::nullopt;
  const ::assets::zone::Font& font = *font_entry->second;

  const Statistics s = statistics(times);
  // White from 65 FPS up, red at 55 and below.
  const float u = std::clamp((static_cast<float>(s.rate) - 55.0f) / 10.0f, 0.0f, 1.0f);
  // u drives green and blue, so 63 FPS gives 0.8. The empty last entry is filled only when the
  // scene lines are shown.
  std::array<OverlayLine, 4> lines = {
      ValueLine{fmt::format("({}-{}, {}) {}", s.slowest_rate, s.fastest_rate, s.jitter, s.rate), " FPS", {1, u, u, 1}},
      ValueLine{fmt::format("({}-{}) {:.2f}", s.fastest, s.slowest, s.mean_ms), kWidestSuffix, {1, 1, 1, 1}},
      std::string_view("-Scene-"),
      ValueLine{},
  };
  std::size_t line_count = 2;
  if (corner.mode != 1) {
    lines[3] = ValueLine{fmt::format("{}", primitives), " prim", {1, 1, 1, 1}};
    line_count = 4;
  }

  const auto glyphs = assets::font_material(ctx.images(), ui.assets, font, 0);
  const float sy = ui.placement.scale_y;
  const float pixel_height = font.pixel_height < 2 ? 1.0f : static_cast<float>(font.pixel_height);
  const float g = pixel_height * 0.75f * sy / 48.0f;
  const float line_height = ctx.text_scale(font, g).line_height;
  const float right = corner.offset_x * sy + ui.placement.real_width;
  float y = corner.offset_y * sy;
  const float suffix_x = right - ctx.text_width(font, kWidestSuffix, g);
  const float value_x = corner.labels ? suffix_x : right;

  for (std::size_t i = 0; i < line_count; ++i) {
    // y stays unrounded and row_y alone is rounded, so rounding errors do not add up from line to
    // line.
    y += line_height;
    const auto row_y = static_cast<float>(nearest(y));
    if (const auto* fixed = std::get_if<std::string_view>(&lines[i])) {
      const float w = ctx.text_width(font, *fixed, g);
      // With labels the heading is centred on the boundary between values and suffixes; without
      // them it is right-aligned like the values.
      const std::int32_t x = corner.labels ? nearest(value_x - w / 2) : nearest(value_x - w);
      ctx.draw_glyphs(font, glyphs, *fixed, static_cast<float>(x), row_y, g, kFixedColour);
      continue;
    }
    const auto& line = std::get<ValueLine>(lines[i]);
    const float w = ctx.text_width(font, line.value, g);
    ctx.draw_glyphs(font, glyphs, line.value, static_cast<float>(nearest(value_x - w)), row_y, g, line.colour);
    if (corner.labels) {
      ctx.draw_glyphs(font, glyphs, line.suffix, static_cast<float>(nearest(suffix_x)), row_y, g, kSuffixColour);
    }
  }

  // The suffix is appended after the loop because the two parts are drawn separately, in their own
  // columns and colours.
  auto& first = std::get<ValueLine>(lines[0]);
  first.value.append(first.suffix);
  // first is a reference, so without the move the string would be copied.
  return std::move(first.value);
}

}  // namespace ui::paint

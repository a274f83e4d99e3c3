#include "client/hud/feed.h"

#include <cmath>

namespace feed {
namespace {

// Icons sit this many feed-scale units above the text's centre line.
constexpr float kIconRaise = 0.35f;

float segment_width(const FeedSettings& settings, const Segment& segment, FeedCanvas& canvas) {
  if (const auto* text = std::get_if<std::string>(&segment)) return std::trunc(canvas.text_width(*text));
  return std::round(std::get<Icon>(segment).width * settings.scale);
}

}  // namespace

float line_alpha(const FeedSettings& settings, const FeedEntry& entry, std::int32_t now) {
  const float remaining = static_cast<float>(std::int64_t{entry.end_time} - now);
  float alpha = 1;
  if (remaining < settings.fade_out_ms) alpha = settings.fade_out_ms > 0 ? remaining / settings.fade_out_ms : 0;
  const float age = static_cast<float>(std::int64_t{now} - entry.start_time);
  const float fade_in = settings.fade_in_ms;
  const float reveal = settings.reveal_ms;
  if (fade_in < reveal) {
    // Hidden until the fade-in that ends at the reveal time begins.
    if (age <= reveal - fade_in) return 0;
    if (age < reveal) alpha *= (age + fade_in - reveal) / fade_in;
  } else if (fade_in > 0 && age < fade_in) {
    alpha *= age / fade_in;
  }
  return alpha;
}

void draw_line(const FeedSettings& settings, const FeedEntry& entry, float y, std::int32_t now, FeedCanvas& canvas,
               std::uint32_t& drawn) {
  const float alpha = line_alpha(settings, entry, now);
  if (!(alpha > 0)) return;
  ++drawn;
  const Rgba colour{entry.colour[0], entry.colour[1], entry.colour[2], alpha * entry.colour[3]};
  if (entry.segments.empty()) return;

  // Measured where a width is needed, twice rather than kept: a feed draws every line of every window each
  // frame, and a width list per line would allocate each time. A line starting at x needs no total, and no
  // segment after the last.
  float x = settings.x;
  if (settings.align_x == 1 || settings.align_x == 2) {
    float total = 0;
    for (const Segment& segment : entry.segments) total += segment_width(settings, segment, canvas);
    x -= settings.align_x == 2 ? total : std::trunc(total / 2);
  }

  for (std::size_t i = 0; i < entry.segments.size(); ++i) {
    const Segment& segment = entry.segments[i];
    if (const auto* text = std::get_if<std::string>(&segment)) {
      canvas.draw_text(x, y, *text, colour);
    } else {
      const Icon& icon = std::get<Icon>(segment);
      const float w = std::round(icon.width * settings.scale);
      const float h = std::round(icon.height * settings.scale);
      const Rect rect = canvas.place({x, y - (h / 2 + kIconRaise * settings.scale), w, h});
      const std::array<float, 4> st = icon.mirrored ? std::array<float, 4>{1, 0, 0, 1} : std::array<float, 4>{0, 0, 1, 1};
      canvas.draw_image(icon.material, rect, st, colour);
    }
    if (i + 1 < entry.segments.size()) x += segment_width(settings, segment, canvas);
  }
}

}  // namespace feed

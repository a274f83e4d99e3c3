/*
 * Draws script debug lines and texts as 2D quads and strings by projecting their world points to
 * pixels. Points stay in clip space until they have been tested or cut against the near limit,
 * because the division by w comes last. The shared entry point holds the lists' lock for the whole
 * of the drawer's call, while `draw_script_debug` takes no lock and relies on its caller to keep
 * the lists still.
 */
#include "client/hud/debug.h"

#include <algorithm>
#include <cmath>

#include "client/ui/assets.h"
#include "logging/log.h"

namespace hud::debug {
namespace {

constexpr std::string_view kTarget = "orvik::hud::debug";
constexpr std::int32_t kAlignPixels = 5;

struct Clip {
  float x = 0, y = 0, z = 0, w = 0;
};

// Multiplies the point as a row vector with an implied fourth component of 1, which is why row 3
// is added unscaled.
Clip project(const DebugView& view, const gsc::Vec3& p) {
  const auto& m = view.view_projection;
  Clip c;
  c.x = p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0];
  c.y = p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1];
  c.z = p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2];
  c.w = p.x * m[0][3] + p.y * m[1][3] + p.z * m[2][3] + m[3][3];
  return c;
}

// The point where w reaches the near limit, on the way from `near` to `far` in clip space.
Clip cut_at_near(const Clip& near, const Clip& far) {
  // Needs near.w below the limit and far.w at or above it, which keeps the divisor positive and t
  // within 0 to 1. With w going from 0 to 2, t is 0.25, so x from -1 to 1 is cut at -0.5.
  const float t = (kNearW - near.w) / (far.w - near.w);
  return {near.x + (far.x - near.x) * t, near.y + (far.y - near.y) * t, near.z + (far.z - near.z) * t, kNearW};
}

struct ScreenPoint {
  float x = 0, y = 0;
};

// Callers pass w of at least kNearW, so the division is well defined. Clip y points up and pixel y
// down, hence the subtraction: y / w = 1 lands on row 0.
ScreenPoint to_screen(const Clip& c, const DebugScreen& screen) {
  return {(c.x / c.w * 0.5f + 0.5f) * screen.width, (0.5f - c.y / c.w * 0.5f) * screen.height};
}

// Depth testing debug lines needs the world's depth buffer in the 2D pass, which it does not have; the
// script is told once, and the deduplication decides how often after that.
void note_depth_test(const listen::DebugDrawLists& lists) {
  // One sighting per call, however many lines ask.
  const bool asked = std::ranges::any_of(lists.lines, [](const auto& line) { return line.depth_test; });
  if (!asked) return;
  // Static, so the sightings add up across frames.
  static logging::dedup::DedupSite site;
  logging::warn(site, "depthtest", kTarget, "a script line() asked for a depth test; debug lines are drawn over the world",
                {{"issue", kDepthTestIssue}});
}

bool draw_line(ui::DrawContext& ctx, const DebugView& view, const DebugScreen& screen,
               const server::script::DebugLine& line) {
  Clip a = project(view, line.start);
  Clip b = project(view, line.end);
  // Past this line at most one end is behind the limit, so whichever cut runs below has an uncut
  // end to aim at.
  if (a.w < kNearW && b.w < kNearW) return false;
  if (a.w < kNearW) a = cut_at_near(a, b);
  if (b.w < kNearW) b = cut_at_near(b, a);
  const ScreenPoint from = to_screen(a, screen);
  const ScreenPoint to = to_screen(b, screen);
  const float dx = to.x - from.x;
  const float dy = to.y - from.y;
  const float length = std::hypot(dx, dy);
  // Written as a negation so that a NaN length is skipped too, along with lines under half a
  // pixel.
  if (!(length >= 0.5f)) return false;
  const render::ui2d::Colour colour{line.colour.x, line.colour.y, line.colour.z, line.alpha};
  // The line is a level quad one pixel high, raised half a pixel to centre it on the line and then
  // turned about its start point.
  ctx.draw_image_rotated(ctx.images().white(), {from.x, from.y - 0.5f, length, 1.0f}, {}, colour,
                         {std::atan2(dy, dx), from.x, from.y});
  return true;
}

bool draw_text(ui::DrawContext& ctx, const ui::UiState& ui, const DebugView& view, const DebugScreen& screen,
               const server::script::DebugText& text) {
  const Clip c = project(view, text.origin);
  if (c.w < kNearW) return false;
  const ScreenPoint at = to_screen(c, screen);
  const auto& m = view.view_projection;
  // The length of the matrix's y column is the vertical scale of the projection; taking the whole
  // column keeps the text size independent of where the view is turned.
  const float column_y = std::sqrt(m[0][1] * m[0][1] + m[1][1] * m[1][1] + m[2][1] * m[2][1]);
  // Shrinks with depth: height 480, column length 1, w 2 and text scale 0.5 give 60 at a ui_scale
  // of 1.
  const float size = 0.5f * screen.height * column_y / c.w * text.scale / screen.ui_scale;
  float line_height = 0;
  // Without a font the line height stays 0 and the text is still submitted, at the projected point
  // itself.
  if (const auto font = ui::paint::pick_font(ui.assets, 0, size, screen.font_scale)) {
    line_height = std::trunc(ctx.text_scale(*font, size).line_height);
  }
  ui::draw_text(ui, ctx,
                {.text = text.text,
                 .colour = {text.colour.x, text.colour.y, text.colour.z, text.alpha},
                 .font_id = 0,
                 .scale = size,
                 .x = std::round(at.x),
                 .y = std::round(line_height * screen.ui_scale + at.y),
                 .align_x = kAlignPixels,
                 .align_y = kAlignPixels});
  return true;
}

}  // namespace

void draw_shared_debug(DebugDrawCounts& slot, DebugDrawer& drawer, listen::SharedDebugLists& lists) {
  // Lives to the end of the function, so the lists cannot change while the drawer reads them.
  const auto held = lists.lock();
  // A thread failed half-way through filling them: nothing in them can be trusted.
  if (held.poisoned()) return;
  slot = drawer.draw(*held);
}

DebugDrawCounts draw_script_debug(ui::DrawContext& ctx, const ui::UiState& ui, const DebugView& view,
                                  const DebugScreen& screen, const listen::DebugDrawLists& lists) {
  DebugDrawCounts counts;
  // Returns before the depth-test note, so a view with debug drawing off logs nothing.
  if (!view.present || !view.debug_draw || (lists.lines.empty() && lists.texts.empty())) return counts;
  note_depth_test(lists);
  for (const auto& line : lists.lines) counts.lines += draw_line(ctx, view, screen, line) ? 1 : 0;
  for (const auto& text : lists.texts) counts.texts += draw_text(ctx, ui, view, screen, text) ? 1 : 0;
  return counts;
}

}  // namespace hud::debug

/*
 * Paints one frame from back to front: goggles, scope, crosshair, chat, vote and then script
 * elements, so a later layer covers an earlier one. The scope is sized with the screen placement's
 * two scales, while the crosshair uses the screen height alone. The report is filled along the way
 * by the goggles, the crosshair and the element drawing; without a valid snapshot it is returned
 * untouched.
 */
#include "client/hud/background.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "client/hud/elems.h"
#include "client/hud/message_feeds.h"
#include "client/hud/reticle.h"
#include "client/ui/prompts.h"

namespace hud {
namespace {

namespace r2d = render::ui2d;

constexpr r2d::TexRect kWholeImage{0, 0, 1, 1};
constexpr float kDegrees = 0.017453292f;
constexpr std::uint8_t kHidden = 2;
constexpr std::uint8_t kGameViewMode = 3;

// Negative sizes give 0, sizes past the range its largest value.
std::uint32_t whole_pixels(float size) {
  // Written negated so that NaN gives 0 too; converting it, or a value out of range, to an integer
  // would be undefined.
  if (!(size > 0)) return 0;
  if (size >= static_cast<float>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(size);
}

void draw_scope(const ui::UiState& ui, ui::DrawContext& ctx, const ScopeOverlay& scope) {
  const ui::ScreenPlacement& p = ui.placement;
  const float screen_w = p.real_width;
  const float screen_h = p.real_height;
  const float w = scope.width * p.scale_x;
  const float h = scope.height * p.scale_y;
  const float x = screen_w / 2 - w / 2;
  const float y = screen_h / 2 - h / 2;
  ctx.draw_image(ctx.images().ui_image(ui.assets, scope.material), {x, y, w, h}, kWholeImage, {1, 1, 1, scope.alpha});
  // The top and bottom bands span the screen and the side bands only the scope's height. They do
  // not overlap, so a partly transparent surround is not darkened twice at the corners.
  const r2d::Rect bands[] = {
      {0, 0, screen_w, y},
      {0, y + h, screen_w, screen_h - y - h},
      {0, y, x, h},
      {x + w, y, screen_w - x - w, h},
  };
  for (const r2d::Rect& band : bands) {
    // A scope as large as the screen or larger leaves bands of zero or negative size, which are
    // skipped.
    if (band.width > 0 && band.height > 0) ctx.draw_image(ctx.images().white(), band, kWholeImage, {0, 0, 0, scope.alpha});
  }
}

void draw_crosshair(const ui::UiState& ui, ui::DrawContext& ctx, const ReticleState& reticle, HudDrawReport& report) {
  const CrosshairLayout layout = crosshair_layout(reticle);
  const std::uint32_t width = whole_pixels(ui.placement.real_width);
  const std::uint32_t height = whole_pixels(ui.placement.real_height);
  // Halved as whole numbers, so an odd width of 641 centres on pixel 320.
  const auto centre_x = static_cast<float>(width / 2);
  const auto centre_y = static_cast<float>(height / 2);
  // Both axes use the height's scale, which keeps the pieces' proportions on a wide screen: at
  // 1080 high k is 2.25 and an 8-unit piece is 18 pixels.
  const float k = static_cast<float>(height) / 480;
  const r2d::Colour colour{reticle.colour[0], reticle.colour[1], reticle.colour[2], layout.alpha};
  for (const CrosshairPiece& piece : layout.pieces) {
    const auto& material = piece.kind == PieceKind::Centre ? reticle.weapon->centre_material : reticle.weapon->side_material;
    if (!material) continue;
    const r2d::Rect rect{centre_x + piece.x * k, centre_y + piece.y * k, piece.width * k, piece.height * k};
    ctx.draw_image_rotated(ctx.images().ui_image(ui.assets, *material), rect, kWholeImage, colour,
                           {piece.angle * kDegrees, rect.x + rect.width / 2, rect.y + rect.height / 2});
  }
  // Set even when no piece was drawn, for instance at a zero projection scale.
  report.crosshair_present = 1;
  report.crosshair_colour = reticle.colour;
  const bool has_centre = reticle.weapon && reticle.weapon->centre_material;
  report.crosshair_growth =
      has_centre ? reticle_centre_size(reticle) - static_cast<float>(reticle.weapon->centre_size) : 0.0f;
}

}  // namespace

HudDrawReport draw_night_vision(const ui::UiState& ui, ui::DrawContext& ctx, const HudView& view,
                                const ui::HudLookups& lookups) {
  HudDrawReport report;
  if (!view.snapshot_valid) return report;
  const ui::ScreenPlacement& p = ui.placement;
  if (view.night_vision) {
    ctx.draw_image(ctx.images().ui_image(ui.assets, "nightvision_overlay_goggles"), {0, 0, p.real_width, p.real_height},
                   kWholeImage, {1, 1, 1, 1});
    report.night_vision_drawn = 1;
  }
  if (view.scope_overlay) draw_scope(ui, ctx, *view.scope_overlay);
  const bool menu_blocks = !ui.open_stack.empty() && view.menu_input_mode != kGameViewMode;
  if (view.reticle.visibility != kHidden && !menu_blocks) draw_crosshair(ui, ctx, view.reticle, report);
  feed::draw_chat(view.feeds, ui, ctx, view.clock_ms, view.show_scores);
  const auto& vote_at = view.feeds.layout.vote_position;
  ui::draw_vote_prompt(ui, ctx, lookups, view.vote, {vote_at[0], vote_at[1]});
  elems::draw(ui, ctx, view, false, report.shown_elements);
  return report;
}

}  // namespace hud

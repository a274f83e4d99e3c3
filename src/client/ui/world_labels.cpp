/*
 * Projects world points to the screen and draws the icons first, then the names with their rank
 * badges. Each point goes through project, which drops those not in front of the camera; half_size
 * then sets an icon's size and distance_fade a name's scale. The UI state and the view are only
 * read. Counts are gathered in locals during a call and folded into the statistics at its end,
 * while icon names are added as they are met.
 */
#include "client/ui/world_labels.h"

#include <cmath>
#include <string_view>

namespace ui::paint {
namespace {

namespace r2d = render::ui2d;

struct ScreenPoint {
  float x = 0;
  float y = 0;
};

// The point on screen in pixels, or none when it is not in front of the camera.
std::optional<ScreenPoint> project(const FrameView& view, const ScreenPlacement& placement, const Vec3& p) {
  const auto& m = view.view_projection;
  std::array<float, 4> clip{};
  for (std::size_t i = 0; i < 4; ++i) clip[i] = p[0] * m[0][i] + p[1] * m[1][i] + p[2] * m[2][i] + m[3][i];
  // The negated test also rejects a NaN w, and it keeps the divisions below away from zero.
  if (!(clip[3] > kNearestClipW)) return std::nullopt;
  const float ndc_x = clip[0] / clip[3];
  const float ndc_y = clip[1] / clip[3];
  // Clip space points up while pixel rows count down, so y is flipped: ndc y 1 is row 0 and -1 the
  // full height. Points beyond the screen's edges are kept.
  return ScreenPoint{(ndc_x * 0.5f + 0.5f) * placement.real_width, (0.5f - ndc_y * 0.5f) * placement.real_height};
}

// A given name wins even when empty, and then the index is not tried. The result borrows from the
// icon or the view's table.
std::optional<std::string_view> icon_name(const FrameView& view, const WorldIcon& icon) {
  if (icon.name) return icon.name->empty() ? std::nullopt : std::optional<std::string_view>(*icon.name);
  if (icon.name_index >= view.icon_names.size()) return std::nullopt;
  const std::string& name = view.icon_names[icon.name_index];
  if (name.empty()) return std::nullopt;
  return name;
}

float half_size(const FrameView& view, const ScreenPlacement& placement, const LabelSettings& settings,
                const WorldIcon& icon) {
  const auto& m = view.view_projection;
  const Vec3& p = icon.position;
  float k = 0;
  // A constant-size icon ignores depth: size 10 gives k = 0.086, about 46 pixels of half size on a
  // 1080-pixel-high screen.
  if (icon.constant_size != 0) {
    k = (icon.size + 10.0f) * 0.0043f;
  } else {
    // Depth is the same w that project divides by, and focal is the length of the matrix's
    // vertical axis, so a narrower field of view enlarges icons. The floor of 1 limits growth up
    // close. Size 10 at depth 200 with focal 1 gives k = 0.1.
    const float depth = p[0] * m[0][3] + p[1] * m[1][3] + p[2] * m[2][3] + m[3][3];
    const float focal = std::sqrt(m[0][1] * m[0][1] + m[1][1] * m[1][1] + m[2][1] * m[2][1]);
    k = (icon.size + 10.0f) / std::max(std::fabs(depth), 1.0f) * focal;
  }
  float h = k * placement.real_height * 0.5f;
  // The setting is a full height and h a half, so 0.05 on 1080 pixels sets a floor of 27. NaN sets
  // no floor.
  if (!std::isnan(settings.min_icon_size)) h = std::max(h, settings.min_icon_size * placement.real_height * 0.5f);
  return h;
}

float distance(const Vec3& a, const Vec3& b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The name, and its rank badge when the HUD has one.
void draw_name(const UiState& ui, DrawContext& ctx, const HudLookups& hud, const LabelSettings& settings,
               const OverheadName& name, ScreenPoint at, float alpha) {
  const ScreenPlacement& placement = ui.placement;
  // The fade shrinks the text and does not make it transparent; opacity stays that of the name's
  // colour.
  const float ts = settings.text_scale * alpha;
  const auto font = pick_font(ui.assets, settings.font_id, ts, placement.scale_y);
  const float half_width = font ? std::trunc(ctx.text_width(*font, name.name, ts)) * 0.5f : 0.0f;
  const auto x = static_cast<float>(nearest(at.x - half_width));
  const auto y = static_cast<float>(nearest(at.y));
  draw_text(ui, ctx,
            {.text = name.name, .colour = name.colour, .font_id = settings.font_id, .scale = ts / placement.scale_x,
             .style = 3, .x = x, .y = y, .align_x = 5, .align_y = 5});

  const auto badge = hud.rank_lookup(ui, name.rank, name.prestige);
  if (!badge) return;
  const float line = font ? std::trunc(ctx.text_scale(*font, ts).line_height) : 0.0f;
  const float rs = settings.rank_text_scale * alpha;
  const float text_width = font ? std::trunc(ctx.text_width(*font, badge->text, rs)) : 0.0f;
  // From the left come icon, rank text, gap and name. With x 500, text width 12, s 20 and alpha 1,
  // the icon starts at 466 and the text at 486, ending 2 pixels before the name.
  const float s = settings.rank_icon_scale * line;
  // The gap before the icon shrinks with the fade, two pixels at full size.
  const float icon_x = x - (2 * alpha + text_width + s);
  // Centres the icon half a name line above y.
  const float icon_y = y - (line + s) * 0.5f;
  const float name_alpha = name.colour[3];
  ctx.draw_image(ctx.images().ui_image(ui.assets, badge->icon_material), {icon_x, icon_y, s, s}, {0, 0, 1, 1},
                 {1, 1, 1, name_alpha});
  const float rank_line = font ? std::trunc(ctx.text_scale(*font, rs).line_height) * 0.25f : 0.0f;
  draw_text(ui, ctx,
            {.text = badge->text, .colour = {1, 1, 1, name_alpha}, .font_id = settings.font_id,
             .scale = rs / placement.scale_x, .style = 3, .x = icon_x + s, .y = y + rank_line, .align_x = 5,
             .align_y = 5});
}

}  // namespace

float distance_fade(const LabelSettings& settings, float r) {
  if (r < settings.near_distance) return 1.0f;
  if (r > settings.far_distance) return settings.far_alpha;
  const float span = settings.far_distance - settings.near_distance;
  // With near and far equal, a name exactly there is still near.
  const float t = span > 0 ? (r - settings.near_distance) / span : 0.0f;
  // With near 500, far 1500 and far alpha 0.2, a distance of 1000 gives t = 0.5 and a result of
  // 0.6.
  return settings.far_alpha * t + 1.0f - t;
}

void draw_world_labels(const UiState& ui, DrawContext& ctx, const HudLookups& hud, const FrameView& view,
                       const LabelLists& labels, const LabelSettings& settings, LabelStatistics& stats) {
  if (!view.valid || !view.labels) return;
  const ScreenPlacement& placement = ui.placement;

  std::uint64_t icons_drawn = 0;
  for (const WorldIcon& icon : labels.icons) {
    const auto at = project(view, placement, icon.position);
    if (!at) continue;
    const auto name = icon_name(view, icon);
    // An icon without a usable name is neither drawn nor counted.
    if (!name) continue;
    // Looked up first, so that a std::string is built just for a new name; the set's transparent
    // comparison accepts the view.
    if (!stats.icon_names.contains(*name)) stats.icon_names.emplace(*name);
    const float h = half_size(view, placement, settings, icon);
    ctx.draw_image(ctx.images().ui_image(ui.assets, *name), {at->x - h, at->y - h, 2 * h, 2 * h}, {0, 0, 1, 1},
                   {1, 1, 1, 1});
    ++icons_drawn;
  }

  std::uint64_t names_in_view = 0;
  bool counted_in_view = false;
  for (const OverheadName& name : labels.names) {
    const auto at = project(view, placement, name.position);
    if (!at) continue;
    // Counts names in front of the camera, even those beyond the screen's edges.
    ++names_in_view;
    draw_name(ui, ctx, hud, settings, name, *at, distance_fade(settings, distance(view.origin, name.position)));
    counted_in_view = counted_in_view || name.counted;
  }

  // The maxima are peaks of a single call, not sums, and counted_frames rises by one however many
  // counted names are in view.
  stats.most_names_in_view = std::max(stats.most_names_in_view, names_in_view);
  stats.most_icons_drawn = std::max(stats.most_icons_drawn, icons_drawn);
  if (counted_in_view) ++stats.counted_frames;
}

}  // namespace ui::paint

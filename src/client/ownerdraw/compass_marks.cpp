// The marks on the compass and the full map: players, vehicles and objectives.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "client/ownerdraw/compass_items.h"
#include "client/ownerdraw/item_draw.h"
#include "client/ownerdraw/map_projection.h"
#include "util/fixed_vector.h"
#include "util/saturate.h"

namespace ownerdraw {
namespace {

constexpr float kPingSize = 18.75f;
constexpr std::int64_t kSeenWithinMs = 1500;  // a mark older than this is no longer where the player is
constexpr float kLineWidth = 2;               // cross lines, virtual units

// Icons gathered on the stack and drawn a chunk at a time, so a frame allocates nothing however many
// players there are; the draws are those of one call with the whole list.
class IconBatch {
 public:
  // Keeps references and a view of the image name, so the context, HUD state, map view and name
  // must outlive the batch.
  IconBatch(const OwnerDrawContext& ctx, const hudstate::HudState& hud, const MapView& view, bool full_map,
            std::string_view image, float size)
      : ctx_(ctx), hud_(hud), view_(view), full_map_(full_map), image_(image), size_(size) {}
  // A copy would draw the gathered icons a second time when it is destroyed.
  IconBatch(const IconBatch&) = delete;
  IconBatch& operator=(const IconBatch&) = delete;
  // Draws what is left, so the end of a batch's scope decides when its last icons appear.
  ~IconBatch() { flush(); }

  void add(const MapIcon& icon) {
    // Makes room before the push, since the vector cannot grow past 64. With 100 icons, 64 are
    // drawn when the 65th arrives and 36 on destruction.
    if (icons_.size() == icons_.capacity()) flush();
    icons_.push_back(icon);
    ++count_;
  }
  std::uint32_t count() const { return count_; }
  void flush() {
    draw_map_icons(ctx_, hud_, view_, full_map_, image_, icons_, size_);
    icons_.clear();
  }

 private:
  const OwnerDrawContext& ctx_;
  const hudstate::HudState& hud_;
  const MapView& view_;
  bool full_map_;
  std::string_view image_;
  float size_;
  util::FixedVector<MapIcon, 64> icons_;
  // Not reset by flush(), so it counts the icons added over the batch's whole life.
  std::uint32_t count_ = 0;
};

std::int32_t clamp_ms(std::int64_t ms) { return util::saturating_int(static_cast<double>(ms)); }

// A firing mark is at full strength while the fire is held, then fades over `fade_ms`; none before the fire
// or after the fade.
std::optional<float> firing_strength(const hudstate::TrackedPlayer& mark, std::int64_t elapsed, float fade_ms) {
  // A fire time of 0 means no fire was recorded; a negative age means the clock is behind the
  // fire.
  if (mark.fire_ms == 0 || elapsed < 0) return std::nullopt;
  const auto past_hold = static_cast<float>(elapsed - mark.fire_hold_ms);
  // Written as a negation so that a fade time that is not a number gives no mark. The exact end of
  // the fade still gives a mark, of strength 0.
  if (!(past_hold <= fade_ms)) return std::nullopt;
  // With a hold of 500 ms and a fade of 2000 ms, an age of 1500 ms is 1000 ms past the hold and
  // gives 0.5. A fade time of 0 never reaches the division.
  return past_hold <= 0 ? 1.0f : 1.0f - past_hold / fade_ms;
}

bool seen_lately(const hudstate::TrackedPlayer& mark, std::int64_t now) {
  return mark.last_seen_ms >= now - kSeenWithinMs;
}

// The smaller of the two; `other` alone when `a` is not a number.
float smaller_or(float a, float other) { return std::isnan(a) ? other : std::min(a, other); }

// Full alpha up to the near range, the minimum from the far range on, and a straight line between.
// With ranges of 1000 and 3000 and a minimum of 0.5, a distance of 2000 gives 0.75. Equal ranges
// are settled by the two tests, so they never divide by zero.
float distance_alpha(const HudSettings& s, float dist) {
  if (dist <= s.compassMaxRange) return 1;
  if (dist >= s.compassObjectiveMaxRange) return s.compassObjectiveMinAlpha;
  return 1 - (1 - s.compassObjectiveMinAlpha) * (dist - s.compassMaxRange) /
                 (s.compassObjectiveMaxRange - s.compassMaxRange);
}

}  // namespace

void enemy_pings(const OwnerDrawContext& ctx, hudstate::HudState& hud, bool full_map) {
  const auto view = map_view(hud);
  if (!view) return;
  const float b = full_map ? 1.0f : compass_fade(ctx, hud);
  // The negated test also stops on a fade that is not a number. Spectators and a client not yet
  // known get no enemy marks.
  if (!(b > 0) || hud.spectator_movement || hud.spectator_team || !hud.own_client_known) return;
  const HudSettings& s = ctx.settings;
  const float radar_ms = s.compassRadarPingFadeTime * 1000;
  const float sound_ms = s.compassSoundPingFadeTime * 1000;
  // Widened to 64 bits so that the subtractions below cannot overflow.
  const std::int64_t now = hud.now_ms;

  {
    // This batch has its own block so that it is drawn before the firing marks, which then lie on
    // top.
    IconBatch pings(ctx, hud, *view, full_map, "compassping_enemy", kPingSize);
    for (const auto& [client, mark] : hud.players) {
      if (mark.friendly) continue;
      if (s.g_compassShowEnemies) {
        if (seen_lately(mark, now)) pings.add({mark.position.x, mark.position.y, 0, b});
      } else if (mark.ping_ms != 0) {
        const auto age = static_cast<float>(now - mark.ping_ms);
        if (age <= radar_ms) {
          // A ping dated after the clock counts as new. With a fade time of 2 s, an age of 500 ms
          // gives 0.75 of the compass fade.
          pings.add({mark.ping_position.x, mark.ping_position.y, 0, (1 - std::max(age, 0.0f) / radar_ms) * b});
        }
      }
    }
    // Only radar pings count as radar marks; live positions do not. The total covers chunks
    // already drawn as well.
    if (!s.g_compassShowEnemies) hud.radar_marks += pings.count();
  }

  IconBatch firing(ctx, hud, *view, full_map, "compassping_enemyfiring", kPingSize);
  for (const auto& [client, mark] : hud.players) {
    if (mark.friendly) continue;
    const std::int64_t elapsed = now - mark.fire_ms;
    // One client's mark is timed for the statistics. While it shows, last_fire_mark_ms follows its
    // age; on the first frame without it, last_fire_gone_ms takes the age once. With no hold, a
    // fade of 2000 ms and frames at 1990 and 2006 ms, they end as 1990 and 2006.
    const bool last_firing = client == hud.last_fire_client;
    if (const auto strength = firing_strength(mark, elapsed, sound_ms)) {
      firing.add({mark.fire_position.x, mark.fire_position.y, 0, *strength * b});
      if (last_firing) hud.last_fire_mark_ms = clamp_ms(elapsed);
    } else if (last_firing && hud.last_fire_mark_ms > 0 && hud.last_fire_gone_ms == 0) {
      hud.last_fire_gone_ms = clamp_ms(elapsed);  // the moment the last firing enemy's mark went
    }
  }
  hud.enemy_firing_marks += firing.count();
}

void friendly_pings(const OwnerDrawContext& ctx, const hudstate::HudState& hud, bool full_map) {
  const auto view = map_view(hud);
  if (!view) return;
  const float b = full_map ? 1.0f : compass_fade(ctx, hud);
  if (!(b > 0) || !hud.on_team) return;
  // A turning compass measures facings from the view direction; a fixed one and the full map
  // measure them from the map's own angle.
  const float base = !full_map && ctx.settings.compassRotation ? hud.view_yaw : hud.map_angle;
  const float sound_ms = ctx.settings.compassSoundPingFadeTime * 1000;
  const std::int64_t now = hud.now_ms;
  // Shared by both passes, so a firing mark never appears for a team-mate whose arrow is missing.
  const auto shown = [&](std::uint16_t client, const hudstate::TrackedPlayer& mark) {
    return mark.friendly && client != hud.own_client && seen_lately(mark, now);
  };
  {
    IconBatch arrows(ctx, hud, *view, full_map, "compassping_friendly_mp", kPingSize);
    for (const auto& [client, mark] : hud.players) {
      // A base of 90 and a yaw of 30 turn the arrow by 60 degrees.
      if (shown(client, mark)) arrows.add({mark.position.x, mark.position.y, wrap_360(base - mark.yaw), b});
    }
  }
  IconBatch firing(ctx, hud, *view, full_map, "compassping_friendlyfiring_mp", kPingSize);
  for (const auto& [client, mark] : hud.players) {
    if (!shown(client, mark)) continue;
    // At the team-mate himself: his own arrow already says where he is.
    if (const auto strength = firing_strength(mark, now - mark.fire_ms, sound_ms)) {
      firing.add({mark.position.x, mark.position.y, wrap_360(base - mark.yaw), *strength * b});
    }
  }
}

void vehicle_marks(const OwnerDrawContext& ctx, hudstate::HudState& hud, bool planes) {
  const auto view = map_view(hud);
  if (!view) return;
  const float alpha = faded_alpha(ctx.colour[3], compass_fade(ctx, hud));
  if (!(alpha > 0)) return;
  const float size = planes ? 20.0f : 40.0f;
  const float base = ctx.settings.compassRotation ? hud.view_yaw : hud.map_angle;
  struct Pass {
    bool enemy;
    std::string_view image;
  };
  const Pass passes[] = {
      {true, planes ? "compass_objpoint_airstrike_busy" : "compass_objpoint_helicopter_busy"},
      {false, planes ? "compass_objpoint_airstrike_friendly" : "compass_objpoint_helicopter_friendly"},
  };
  // Each turn's batch is drawn before the next begins, so friendly icons lie over enemy ones.
  for (const Pass& pass : passes) {
    IconBatch batch(ctx, hud, *view, false, pass.image, size);
    for (const hudstate::VehicleMark& v : hud.vehicles) {
      if (v.plane == planes && v.enemy == pass.enemy) batch.add({v.x, v.y, wrap_360(base - v.yaw), alpha});
    }
    // Both passes add to the total and to the count of their kind, so enemy and friendly vehicles
    // are counted together.
    hud.vehicle_marks += batch.count();
    (planes ? hud.plane_marks : hud.helicopter_marks) += batch.count();
  }
}

void objective_marks(const OwnerDrawContext& ctx, hudstate::HudState& hud, bool full_map,
                     std::span<const ::hud::ObjectiveView> objectives) {
  const auto view = map_view(hud);
  const float b = full_map ? 1.0f : view ? compass_fade(ctx, hud) : 0.0f;
  // These two statistics are kept before the early returns, so they hold even when nothing can be
  // drawn. Each keeps the largest value met so far.
  hud.objectives_listed = std::max(
      hud.objectives_listed, static_cast<std::uint32_t>(std::min<std::size_t>(objectives.size(), UINT32_MAX)));
  if (!std::isnan(b)) hud.objectives_alpha = std::max(hud.objectives_alpha, b);
  // Cleared before the early returns as well, so a frame without a compass leaves no old records.
  // The full map leaves the compass's records alone.
  if (!full_map) hud.objective_draws.clear();
  if (!view || !(b > 0)) return;
  const auto projection = map_projection(ctx, hud, *view, full_map);
  if (!projection) return;

  const HudSettings& s = ctx.settings;
  const MapArea& area = projection->area;
  const hudstate::Vec2 centre = area.centre();
  const hudstate::Vec2 half = area.half();
  const float scale_y = ctx.paint.placement.scale_y;
  const float size_x = full_map ? s.compassObjectiveIconWidth : s.compassObjectiveWidth * s.compassSize;
  const float size_y = full_map ? s.compassObjectiveIconHeight : s.compassObjectiveHeight * s.compassSize;
  // Width and height both use the vertical scale, so the icon keeps its proportions.
  const float qw = size_x * scale_y;
  const float qh = size_y * scale_y;
  const float thickness = kLineWidth * scale_y;
  render::ui2d::SharedImage line_image = item_image(ctx);
  if (!line_image) line_image = ctx.ui2d.images().white();

  for (const ::hud::ObjectiveView& objective : objectives) {
    if (objective.icon.empty()) continue;
    const hudstate::Vec2 at{objective.position[0], objective.position[1]};
    const float dist = std::hypot(at.x - hud.view_origin.x, at.y - hud.view_origin.y);
    // A distance that is not a number gives such an alpha too, and then the item's fade b is used.
    const float a = smaller_or(b, distance_alpha(s, dist));
    const hudstate::Vec2 unclamped = projection->offset(at);
    const hudstate::Vec2 p{centre.x + unclamped.x, centre.y + unclamped.y};

    // How far the icon reaches out of the area, in icon sizes: the cross lines fade out over one.
    const float out = std::max({0.0f, (area.x - (p.x - qw / 2)) / qw, (area.y - (p.y - qh / 2)) / qh,
                                ((p.x + qw / 2) - area.right()) / qw, ((p.y + qh / 2) - area.bottom()) / qh});
    const float inside = 1 - std::min(out, 1.0f);
    std::uint8_t lines = 0;
    if (inside > 0 && objective.is_current) {
      const ui::Rgba line_colour = with_alpha(ctx.colour, inside * a);
      // The horizontal line needs the true position within the area's height and the vertical one
      // within its width, so an objective past one edge may keep a single line.
      if (area.y <= p.y && p.y <= area.bottom()) {
        // The line is 2 * scale_y thick, so starting scale_y earlier centres it on the objective.
        draw_quad(ctx, line_image, {area.x, p.y - scale_y, area.w, thickness}, line_colour);
        ++lines;
      }
      if (area.x <= p.x && p.x <= area.right()) {
        draw_quad(ctx, line_image, {p.x - scale_y, area.y, thickness, area.h}, line_colour);
        ++lines;
      }
    }
    bool clipped = false;
    // Lines use the true position, the icon the clamped one. The icon is drawn after them and so
    // covers their crossing.
    const hudstate::Vec2 o = clamp_to_area(unclamped, half, &clipped);
    draw_quad(ctx, ui_image(ctx, objective.icon), {centre.x + o.x - qw / 2, centre.y + o.y - qh / 2, qw, qh},
              with_alpha(ctx.colour, a));
    ++hud.objective_marks;
    if (full_map) continue;
    const float reach = std::hypot(unclamped.x, unclamped.y);
    // The size is stored before scaling. The range is the world distance the area's height spans:
    // 1000 away at an offset of 50 in an area 100 high gives 2000, and a zero offset gives 0
    // instead of a division by zero. An edge of 1 puts the icon's centre on the border.
    hud.objective_draws.push_back({.size = {size_x, size_y},
                                   .dist = dist,
                                   .range = reach == 0 ? 0 : area.h * dist / reach,
                                   .edge = std::max(std::fabs(o.x) / half.x, std::fabs(o.y) / half.y),
                                   .alpha = a,
                                   .line_width = lines > 0 ? kLineWidth : 0,
                                   .lines = lines,
                                   .clipped = clipped,
                                   .current = objective.is_current});
  }
}

}  // namespace ownerdraw

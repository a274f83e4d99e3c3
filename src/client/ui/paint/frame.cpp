/*
 * Runs one UI frame in a fixed order: reset the per-frame state, advance a held drag, paint the
 * menus, then add the build text and the cursor on top. Painting may change the open menus, so the
 * loops walk copies of the menu lists while the later steps test the live stack. What the frame
 * gathered in the state, its list images and loop sounds, is settled at the end.
 */
#include "client/ui/paint/frame.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "client/ui/geometry.h"
#include "client/ui/items.h"
#include "client/ui/values.h"
#include "util/decimal.h"
#include "util/saturate.h"
#include "util/utf8.h"

namespace ui {
namespace {

// The UI clock wraps like the time it comes from.
std::int32_t later(std::int32_t now, std::int32_t ms) {
  // Adding as unsigned wraps, where signed overflow would be undefined: 2147483647 plus 1 becomes
  // -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(now) + static_cast<std::uint32_t>(ms));
}

float dvar_float(const UiEnv& env, std::string_view name, float fallback) {
  return util::parse_float(util::trim_unicode(env.dvar_text(name))).value_or(fallback);
}

bool is_open(const UiState& ui, std::size_t menu) {
  return std::ranges::find(ui.open_stack, menu) != ui.open_stack.end();
}

void continue_drag(UiState& ui, UiEnv& env) {
  Drag& drag = ui.drag;
  if (drag.kind == DragKind::None) return;
  // The drag holds indices from an earlier frame, so they are checked again before use. The menu
  // index must be tested first, because the later conditions index with it.
  if (drag.menu >= ui.menus.size() || !is_open(ui, drag.menu) || !ui.menus[drag.menu].def ||
      drag.item >= ui.menus[drag.menu].items.size() || drag.item >= ui.menus[drag.menu].def->items.size()) {
    drag.kind = DragKind::None;
    return;
  }
  const std::int32_t now = ui.time_ms;
  const std::size_t menu = drag.menu;
  const std::size_t item = drag.item;
  switch (drag.kind) {
    case DragKind::ListDown:
    case DragKind::ListUp: {
      // Two timers run here: this one moves the list by a row, the one below shortens the wait
      // between moves. Off the arrow the list stands still, but the drag and its timers go on.
      if (now > drag.repeat_at_ms) {
        const std::int32_t limit = list_max_top(ui, env, menu, item);
        const ScrollPart part = list_scroll_hit(ui, menu, item, limit, ui.cursor[0], ui.cursor[1]);
        std::int32_t& top = ui.menus[menu].items[item].list_top;
        if (drag.kind == DragKind::ListDown && part == ScrollPart::DownArrow) {
          // The step is taken in 64 bits so that it cannot overflow before the clamp.
          top = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{top} + 1, 0, limit));
        } else if (drag.kind == DragKind::ListUp && part == ScrollPart::UpArrow) {
          top = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{top} - 1, 0, limit));
        }
        drag.repeat_at_ms = later(now, drag.repeat_delay_ms);
      }
      if (now > drag.step_at_ms) {
        drag.step_at_ms = later(now, 150);
        // A delay of 100 goes to 60, then 20, and stays there.
        if (drag.repeat_delay_ms > 20) drag.repeat_delay_ms -= 40;
      }
      break;
    }
    case DragKind::ListThumb: {
      if (!ui.mouse_active) break;
      const std::int32_t limit = list_max_top(ui, env, menu, item);
      const UiRect& r = ui.menus[menu].items[item].rect;
      const PixelRect placed = place_rect(ui.placement, r.x, r.y, r.w, r.h, r.align_x, r.align_y);
      const float sy = ui.placement.scale_y;
      // Maps the cursor onto the track, which leaves out 25 units at either end. With a height of
      // 102, a limit of 26 and the cursor 51 units down at scale 1, this is 26 × 26 / 52 = 13. The
      // lower bound of 1 avoids a zero or negative divisor for short lists.
      const float along = static_cast<float>(limit) * (ui.cursor[1] - placed.y - 25 * sy) / std::max((r.h - 50) * sy, 1.0f);
      const std::int32_t top = util::saturating_int(std::trunc(along));
      ui.menus[menu].items[item].list_top = std::clamp(top, 0, std::max(limit, 0));
      break;
    }
    default: slider_from_cursor(ui, env, menu, item); break;
  }
}

}  // namespace

namespace paint {

std::array<float, 2> build_location(std::string_view text) {
  std::array<float, 2> at{-100, 52};
  std::size_t from = 0;
  for (float& value : at) {
    // next_word moves from past the word it returns; stopping at a missing word leaves the
    // remaining defaults in place.
    const auto word = util::next_word(text, from);
    if (!word) break;
    value = util::parse_float(*word).value_or(0.0f);
  }
  return at;
}

}  // namespace paint

void paint_frame(UiState& ui, UiEnv& env, paint::ItemDrawer& items, DrawContext& ctx, bool in_game) {
  // The clock comes first because the drag timers compare against it.
  ui.time_ms = env.clock_ms();
  ui.world_blur = 0;
  ui.loop_sounds.clear();
  ui.list_image_count = 0;
  ui.border_low_light_scale = dvar_float(env, "ui_borderLowLightScale", 0.6f);

  continue_drag(ui, env);

  // Copies: a menu's scripts may open or close menus while it paints.
  if (in_game) {
    const std::vector<std::size_t> in_game_menus = ui.start_menus;
    for (const std::size_t menu : in_game_menus) {
      // This tests the live stack, so a start menu opened by an earlier menu's script is skipped
      // here and painted by the next loop, whose copy is taken afterwards.
      if (menu < ui.menus.size() && !is_open(ui, menu)) paint::paint_menu(ui, env, items, ctx, menu);
    }
  }
  const std::vector<std::size_t> open = ui.open_stack;
  for (const std::size_t menu : open) {
    if (menu < ui.menus.size()) paint::paint_menu(ui, env, items, ctx, menu);
  }

  // Cleared first, so build_text is set only in frames that draw it.
  ui.build_text.reset();
  if (!ui.open_stack.empty() && env.in_game() == 0) {
    const auto [x, y] = paint::build_location(env.dvar_text("ui_buildLocation"));
    draw_text(ui, ctx, {.text = kBuildText, .colour = {0.5f, 0.5f, 0.5f, 1}, .font_id = 0,
                        .scale = dvar_float(env, "ui_buildSize", 0.3f), .style = 0, .x = x, .y = y, .align_x = 3,
                        .align_y = 0});
    ui.build_text = kBuildText;
  }

  if (ui.mouse_active && !ui.open_stack.empty()) {
    const float sx = ui.placement.scale_x;
    const float sy = ui.placement.scale_y;
    ctx.draw_image(ctx.images().ui_image(ui.assets, "ui_cursor"),
                   {ui.cursor[0] - 16 * sx, ui.cursor[1] - 16 * sy, 32 * sx, 32 * sy}, {0, 0, 1, 1}, {1, 1, 1, 1});
  }

  // list_images kept its old entries until now; this cuts it to the count reached in this frame.
  ui.list_images.resize(ui.list_image_count);
  env.set_loop_sounds(ui.loop_sounds);
}

}  // namespace ui

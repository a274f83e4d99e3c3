/*
 * Turns a filled HudView into draw calls in a fixed back-to-front order, so a later step covers an
 * earlier one. Each step tests the view's flags and the open menus for itself. Text goes through
 * ui::draw_text in virtual units with alignment codes, while images go to the draw context in real
 * pixels, so the code scales those itself. Blinking and fading are worked out from the clock and
 * ages in the view.
 */
#include "client/hud/frame.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "client/hud/elems.h"
#include "client/hud/text.h"
#include "client/ui/assets.h"
#include "client/ui/items.h"

namespace hud {
namespace {

namespace r2d = render::ui2d;

// These arrays need static lifetime, because the hints returned by follow_hints only hold spans
// over them.
constexpr std::string_view kNextCommands[] = {"+attack"};
constexpr std::string_view kPreviousCommands[] = {"+toggleads_throw", "+speed_throw", "+speed", "toggleads"};
constexpr std::string_view kStopCommands[] = {"+melee", "+melee_breath"};
constexpr r2d::TexRect kWholeImage{0, 0, 1, 1};
constexpr ui::Rgba kWhite{1, 1, 1, 1};
constexpr std::int32_t kShadowed = 3;
constexpr std::int32_t kCentreSafeArea = 7;
constexpr std::int32_t kTop = 1;
constexpr float kNoticeScale = 0.33333334f;
constexpr float kHintScale = 0.20833333f;
constexpr std::uint32_t kObjectiveFont = 6;

// The menu may be anywhere in the open stack, not just on top. If no such menu exists the answer
// is false.
bool is_end_of_game_open(const ui::UiState& ui) {
  const std::optional<std::size_t> menu = ui::find_menu(ui, "endofgame");
  return menu && std::ranges::find(ui.open_stack, *menu) != ui.open_stack.end();
}

// Gives the width in whole virtual units, or 0 if no font can be picked.
float text_width(const ui::UiState& ui, ui::DrawContext& ctx, std::uint32_t font_id, float scale, std::string_view text) {
  const auto font = ui::paint::pick_font(ui.assets, font_id, scale, ui.placement.scale_y);
  return font ? std::trunc(ctx.text_width(*font, text, scale)) : 0.0f;
}

void draw_centred(const ui::UiState& ui, ui::DrawContext& ctx, std::uint32_t font_id, float scale, std::string_view text,
                  float y) {
  // With this alignment x = 0 is the middle of the safe area, so the text starts half its width to
  // the left: a width of 104 gives x = -52.
  ui::draw_text(ui, ctx, {.text = text, .colour = kWhite, .font_id = font_id, .scale = scale, .style = kShadowed,
                          .x = -text_width(ui, ctx, font_id, scale, text) / 2, .y = y, .align_x = kCentreSafeArea,
                          .align_y = kTop});
}

void draw_image(const ui::UiState& ui, ui::DrawContext& ctx, std::string_view material, const r2d::Rect& rect,
                const r2d::Colour& colour) {
  ctx.draw_image(ctx.images().ui_image(ui.assets, material), rect, kWholeImage, colour);
}

void draw_hit_directions(const ui::UiState& ui, ui::DrawContext& ctx, const HudView& view) {
  const ui::ScreenPlacement& p = ui.placement;
  // Both sides scale by the height alone, so the icon keeps its shape on a wide screen. A height
  // of 1080 gives 2.25.
  const float k = p.real_height / 480;
  const float width = view.damage_icon.width * k;
  const float height = view.damage_icon.height * k;
  // The icon is placed below the screen's centre by the scaled offset, then swung around that
  // centre by the hit's yaw.
  const r2d::Rect rect{p.real_width / 2 - width / 2, p.real_height / 2 + k * view.damage_icon.offset, width, height};
  const std::int32_t life = view.damage_icon.time_ms;
  for (const DamageDirection& hit : view.hit_directions) {
    // This also guards the division below: with a life of 0 or less, every age is skipped.
    if (hit.age_ms <= 0 || hit.age_ms >= life) continue;
    // Full strength for the first half of the life, then a linear fade. With a life of 2000, age
    // 500 gives 1.5, capped to 1, and age 1500 gives 0.5.
    const float alpha = std::min(2 - 2 * static_cast<float>(hit.age_ms) / static_cast<float>(life), 1.0f);
    ctx.draw_image_rotated(ctx.images().ui_image(ui.assets, "hit_direction"), rect, kWholeImage, {1, 1, 1, alpha},
                           {hit.relative_yaw * 0.017453292f, p.real_width / 2, p.real_height / 2});
  }
}

void draw_follow_hints(const ui::UiState& ui, ui::DrawContext& ctx, const HudView& view) {
  const auto font = ui::paint::pick_font(ui.assets, 0, kHintScale, ui.placement.scale_y);
  const float step = font ? std::trunc(ctx.text_scale(*font, kHintScale).line_height) : 0.0f;
  // The start leaves room for two lines above 436, so a third lands on it. A lone hint starts at
  // the same height.
  float y = 436 - 2 * step;
  for (const FollowHint& hint : follow_hints(view.follow_hint_flags)) {
    std::string key_name;
    const auto bound = std::ranges::find_if(hint.commands, [&](std::string_view command) {
      return view.bind_names.find(command) != view.bind_names.end();
    });
    if (bound != hint.commands.end()) {
      key_name = view.bind_names.find(*bound)->second;
    } else {
      key_name = localize_message(ui.assets, "KEY_UNBOUND");
    }
    std::string line = localize_message(ui.assets, hint.key);
    // The search resumes after the inserted name, so a key name that itself contains "&&1" cannot
    // make the loop run forever.
    for (std::size_t at = line.find("&&1"); at != std::string::npos; at = line.find("&&1", at + key_name.size())) {
      line.replace(at, 3, key_name);
    }
    ui::draw_text(ui, ctx, {.text = line, .colour = kWhite, .font_id = 0, .scale = kHintScale, .style = kShadowed,
                            .x = -80, .y = y, .align_x = kCentreSafeArea, .align_y = kTop});
    y += step;
  }
}

}  // namespace

std::vector<FollowHint> follow_hints(std::uint8_t follow_flags) {
  std::vector<FollowHint> hints;
  if ((follow_flags & 0x08) != 0) {
    hints.push_back({"PLATFORM_FOLLOWNEXTPLAYER", kNextCommands});
    hints.push_back({"PLATFORM_FOLLOWPREVIOUSPLAYER", kPreviousCommands});
  }
  if ((follow_flags & 0x10) != 0) hints.push_back({"PLATFORM_FOLLOWSTOP", kStopCommands});
  return hints;
}

bool scoreboard_shown(const ui::UiState& ui, const HudView& view) {
  return view.show_scores || (view.intermission && !is_end_of_game_open(ui));
}

HudDrawReport draw_frame(const ui::UiState& ui, ui::DrawContext& ctx, const HudView& view,
                         const scores::TeamDisplay& teams, const scores::ScoreboardSettings& settings,
                         std::uint32_t scroll_line) {
  HudDrawReport report;
  // A fill without a snapshot leaves the old contents in the view, so this flag has to be tested
  // before anything is drawn.
  if (!view.snapshot_valid) return report;
  const ui::ScreenPlacement& p = ui.placement;

  elems::draw(ui, ctx, view, true, report.shown_elements);

  if (view.connection_interrupted) {
    draw_centred(ui, ctx, 0, 0.5f, localize_message(ui.assets, "CGAME_CONNECTIONINTERUPTED"), 100);
    // Bit 9 of the clock blinks the icon: 512 ms shown, 512 hidden.
    if ((view.clock_ms & 512) == 0) {
      draw_image(ui, ctx, "net_disconnect", {p.real_width / 2 - 24 * p.scale_x, 320 * p.scale_y, 48 * p.scale_x, 48 * p.scale_y},
                 {1, 1, 1, 1});
    }
  }

  if (view.damage_alpha > 0) {
    // The quad reaches 10 pixels past each edge, so no border of the screen stays untinted.
    ctx.draw_image(ctx.images().white(), {-10, -10, p.real_width + 20, p.real_height + 20}, kWholeImage,
                   {0.2f, 0, 0, view.damage_alpha});
  }

  if (!view.hit_directions.empty() && !view.replay_running && (!view.scope_overlay || view.damage_icon_in_scope)) {
    draw_hit_directions(ui, ctx, view);
  }

  // This condition is the exact negation of scoreboard_shown, so the notice and the scoreboard
  // never share a frame. Change the two together.
  if (view.followed_name && !view.show_scores && (!view.intermission || is_end_of_game_open(ui))) {
    draw_centred(ui, ctx, kObjectiveFont, kNoticeScale, localize_message(ui.assets, "CGAME_FOLLOWING"), 20);
    draw_centred(ui, ctx, kObjectiveFont, kNoticeScale, *view.followed_name, 36);
  }

  // Stricter than the notice above: any open menu hides the hints, and so does intermission even
  // with the end-of-game menu open.
  if (view.descriptive_text && ui.open_stack.empty() && !view.show_scores && !view.intermission) {
    draw_follow_hints(ui, ctx, view);
  }
  if (scoreboard_shown(ui, view)) scores::draw(ui, ctx, view, teams, settings, scroll_line);
  return report;
}

}  // namespace hud

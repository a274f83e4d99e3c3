/*
 * Draws the microphone meter and the talker rows straight through the context's drawer, and leaves
 * marks in the HUD state as it goes. The meter takes one peak into its average per call, so the
 * number of calls sets how fast the level moves. A talker row returns early, with nothing drawn or
 * counted, on an empty slot or a filtered player.
 */
#include "client/ownerdraw/voice_items.h"

#include <algorithm>

#include "audio/capture/level.h"
#include "client/ownerdraw/item_draw.h"

namespace ownerdraw {
namespace {

constexpr ui::Rgba kWhite{1, 1, 1, 1};
bool passes(std::uint8_t draw_talk, const hudstate::Talker& who) {
  switch (draw_talk) {
    case kTalkNone: return false;
    case kTalkFriendly: return !who.other_team;
    case kTalkEnemy: return who.other_team;
    default: return true;
  }
}

}  // namespace

void record_meter(const OwnerDrawContext& ctx, hudstate::HudState& hud) {
  hud.record_meter_shown = true;
  hud.record_level = audio::capture::record_level_average(hud.record_ring, hud.record_ring_index, hud.record_peak);
  ++hud.record_meter_marks;
  const ui::PixelRect& r = ctx.rect;
  hud.record_meter_rect = {r.x, r.y, r.w, r.h};
  const float s = ctx.paint.placement.scale_y;
  const auto white = ctx.ui2d.images().white();
  // The width left after a margin of 2 units on each side: level 1 on a 40-wide rectangle at scale
  // 1 gives 36. A low level makes it negative, and then no fill is drawn.
  const float fill = hud.record_level * r.w - 4 * s;
  if (hud.record_level > 0 && fill > 0) {
    draw_quad(ctx, white, {r.x + 2 * s, r.y + 2 * s, fill, std::max(r.h - 4 * s, 0.0f)}, kWhite);
  }
  const float side = std::max(r.h - 2 * s, 0.0f);
  draw_quad(ctx, white, {r.x, r.y, r.w, s}, kWhite);
  draw_quad(ctx, white, {r.x, r.y + r.h - s, r.w, s}, kWhite);
  // The sides start below the top line and stop above the bottom one, so the corners are painted
  // once.
  draw_quad(ctx, white, {r.x, r.y + s, s, side}, kWhite);
  draw_quad(ctx, white, {r.x + r.w - s, r.y + s, s, side}, kWhite);
}

void talker(const OwnerDrawContext& ctx, hudstate::HudState& hud, std::size_t index, bool filtered) {
  if (index >= hud.talkers.size()) return;
  const hudstate::Talker& who = hud.talkers[index];
  if (filtered && !passes(ctx.settings.cg_drawTalk, who)) return;
  draw_quad(ctx, ui_image(ctx, "voice_on"), ctx.rect, ctx.colour);
  const float scale = ctx.paint.placement.scale_y;
  draw_item_text(ctx, ctx.rect.x + ctx.rect.w + 2 * scale, ctx.rect.y + (ctx.rect.h + item_line_height(ctx) * scale) / 2,
                 ctx.colour, who.name);
  ++(filtered ? hud.talker_marks : hud.ui_talker_marks);
}

}  // namespace ownerdraw

/*
 * Lays out the chat, console and vote text in virtual units, with prompt_line_height setting both
 * the size and the spacing of the lines. The chat variant chooses the path: typing draws one line,
 * the console draws its panel and then its text on top, and closed draws nothing. Both edit lines
 * pass through shown_edit_line, and the texts share one helper so that font, style and alignment
 * agree. No state is kept between calls.
 */
#include "client/ui/prompts.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "client/ui/items.h"
#include "util/utf8.h"

namespace ui {
namespace {

constexpr Rgba kWhite{1, 1, 1, 1};
constexpr Rgba kYellow{1, 1, 0, 1};

// The line height sets the scale: 16 gives 1/3.
void draw(const UiState& ui, DrawContext& ctx, std::string_view text, float x, float y, float f, const Rgba& colour) {
  draw_text(ui, ctx,
            {.text = text, .colour = colour, .font_id = 0, .scale = f / 48.0f, .style = 3, .x = x, .y = y,
             .align_x = 1, .align_y = 1});
}

// An unbound command stands in for its key. The result points into vote or command, so both must
// outlive it.
std::string_view bound_key(const VoteState& vote, std::string_view command) {
  const auto found = vote.keys_by_command.find(command);
  return found == vote.keys_by_command.end() ? command : std::string_view(found->second);
}

}  // namespace

namespace paint {

float prompt_line_height(const ScreenPlacement& placement) { return placement.real_height <= 768 ? 16.0f : 10.0f; }

std::size_t console_line_count(float line_height) {
  // Two line heights are held back: at 16, (240 - 32) / 16 = 13 rows. Heights over 120 give a
  // negative count, which must not reach the unsigned cast.
  const float rows = std::floor((240.0f - 2 * line_height) / line_height);
  return rows > 0 ? static_cast<std::size_t>(rows) : 0;
}

std::string shown_edit_line(const EditLine& line) {
  // Counts characters, not UTF-8 bytes, so the cursor cannot split one.
  const std::size_t cursor = std::min(line.cursor, line.characters.size());
  std::string out;
  out.reserve(line.characters.size() + 1);
  for (std::size_t i = 0; i < cursor; ++i) util::append_utf8(out, line.characters[i]);
  out.push_back('|');
  for (std::size_t i = cursor; i < line.characters.size(); ++i) util::append_utf8(out, line.characters[i]);
  return out;
}

void draw_chat_prompt(const UiState& ui, DrawContext& ctx, const HudLookups& hud, const ChatInput& chat,
                      std::span<const std::string> console_lines, ScreenPosition chat_position) {
  const float f = prompt_line_height(ui.placement);
  if (const auto* typing = std::get_if<ChatTyping>(&chat)) {
    const std::string label = hud.localize_message(ui.assets, typing->team ? "&EXE_SAYTEAM" : "&EXE_SAY");
    const std::string text = fmt::format("{}: {}", label, shown_edit_line(typing->line));
    // Truncated before the offsets are added: y 20.9 at height 16 gives 20 + 24 + 15 = 59.
    draw(ui, ctx, text, std::trunc(chat_position.x), std::trunc(chat_position.y) + 24 + f - 1, f, kWhite);
    return;
  }
  const auto* console = std::get_if<ConsoleTyping>(&chat);
  if (!console) return;

  const PixelRect panel = place_rect(ui.placement, 0, 0, 640, 240, 4, 1);
  ctx.draw_image(ctx.images().white(), {panel.x, panel.y, panel.w, panel.h}, {0, 0, 1, 1}, {0, 0, 0, 0.85f});
  // The smaller count keeps last() within the span, where a larger one would be undefined.
  const std::size_t shown = std::min(console_line_count(f), console_lines.size());
  const auto latest = console_lines.last(shown);
  for (std::size_t k = 0; k < latest.size(); ++k) {
    draw(ui, ctx, latest[k], 5, static_cast<float>(k + 1) * f - 1, f, kWhite);
  }
  draw(ui, ctx, "] " + shown_edit_line(console->line), 5, 239, f, kYellow);
}

}  // namespace paint

void draw_vote_prompt(const UiState& ui, DrawContext& ctx, const HudLookups& hud, const VoteState& vote,
                      ScreenPosition position) {
  if (!vote.text) return;
  const float f = paint::prompt_line_height(ui.placement);
  // In 64 bits: a server clock far past the end time must not wrap into a long vote.
  const std::int64_t left_ms = std::int64_t{vote.end_time_ms} - vote.server_time_ms;
  // Whole seconds, rounded down: 2500 ms shows 2, 999 ms shows 0.
  const std::int64_t seconds = std::max<std::int64_t>(left_ms / 1000, 0);
  const std::string first = fmt::format("{}({}):{}", hud.localize_message(ui.assets, "&CGAME_VOTE"), seconds,
                                        hud.localize_message(ui.assets, *vote.text));
  const std::string second =
      fmt::format("{}({}):{}, {}({}):{}", hud.localize_message(ui.assets, "&CGAME_YES"), bound_key(vote, "vote yes"),
                  vote.yes, hud.localize_message(ui.assets, "&CGAME_NO"), bound_key(vote, "vote no"), vote.no);
  draw(ui, ctx, first, position.x, position.y + 2 * f - 1, f, kYellow);
  draw(ui, ctx, second, position.x, position.y + 3 * f - 1, f, kYellow);
}

}  // namespace ui

/*
 * Paints one frame of the map loading screen back to front: picture, heading and title,
 * description lines, status, then the progress bar. Nothing is kept between calls, so whatever
 * moves comes from the LoadingScreenInfo passed in. Each text is measured by Centring and then
 * goes through draw; both use the same font id and scale, so they must change together or texts
 * drift off centre.
 */
#include "client/ui/loading_screen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "client/ui/items.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace ui {
namespace {

namespace r2d = render::ui2d;

constexpr std::uint32_t kFontId = 6;
constexpr float kTextScale = 0.5f;
constexpr std::int32_t kTextStyle = 6;
constexpr std::int32_t kFullScreen = 4;
constexpr Rgba kWhite{1, 1, 1, 1};
constexpr Rgba kHeadingStyle{0.3f, 0.6f, 0.3f, 1.0f};
constexpr Rgba kDescriptionColour{1, 1, 0, 1};

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = util::to_upper(c);
  return out;
}

// Centred on the virtual screen by the text's width in the font the drawer will pick.
struct Centring {
  const UiState& ui;
  DrawContext& ctx;
  // The initializer reads ui, and members are initialised in declaration order, so ui must stay
  // declared above font.
  std::shared_ptr<const ::assets::zone::Font> font =
      paint::pick_font(ui.assets, kFontId, kTextScale, ui.placement.scale_y);

  float x(std::string_view text) const {
    const float width = font ? ctx.text_width(*font, text, kTextScale) : 0.0f;
    // 320 is the middle of the 640-unit virtual width. Both truncations keep x whole: a width of
    // 41.5 becomes 41, its half 20.5 becomes 20, and x is 300. Without a font the width is 0 and
    // the text starts at 320.
    return 320.0f - std::trunc(std::trunc(width) * 0.5f);
  }
};

void draw(const UiState& ui, DrawContext& ctx, std::string_view text, float x, float y, const Rgba& colour,
          std::optional<Rgba> style_colour) {
  draw_text(ui, ctx,
            {.text = text, .colour = colour, .font_id = kFontId, .scale = kTextScale, .style = kTextStyle, .x = x,
             .y = y, .align_x = kFullScreen, .align_y = kFullScreen, .style_colour = style_colour});
}

std::string title(const UiState& ui, std::string_view map_name) {
  std::string_view rest = map_name;
  // The first "mp_" is looked for anywhere, not only at the front: "zz_mp_x" gives the key MPUI_X.
  if (const std::size_t at = rest.find("mp_"); at != std::string_view::npos) rest.remove_prefix(at + 3);
  const std::string key = "MPUI_" + upper(rest);
  if (const auto found = ui.assets.localized.find(key); found != ui.assets.localized.end() && found->second) {
    return upper(*found->second);
  }
  // The fallback keeps the prefix, so "mp_lowland" without a string shows as MP_LOWLAND.
  return upper(map_name);
}

// Calls `line` with each line of the description, by characters: a line ends once it holds the hard limit,
// or with a blank once it holds the soft break; the blank stays at its end.
template <class Line>
void for_each_description_line(std::string_view text, Line&& line) {
  std::size_t start = 0;
  std::size_t at = 0;
  std::size_t characters = 0;
  while (at < text.size()) {
    const util::Utf8Char c = util::decode_one(text.substr(at));
    // Advancing by at least one byte makes the loop end even if a decode reports length 0.
    at += std::max<std::size_t>(c.length, 1);
    ++characters;
    if (characters >= kDescriptionLineLimit || (c.code == U' ' && characters >= kDescriptionSoftBreak)) {
      line(text.substr(start, at - start));
      start = at;
      characters = 0;
    }
  }
  // Text that ends exactly on a cut leaves nothing here, so 59 characters give one line and no
  // empty second one.
  if (start < text.size()) line(text.substr(start));
}

}  // namespace

namespace paint {

std::string_view status_dots(std::int32_t time_ms) {
  static constexpr std::array<std::string_view, 4> kDots = {"   ", ".  ", ".. ", "..."};
  // A UI clock that has wrapped past the 32-bit limit still picks one of the four.
  const std::int32_t step = (time_ms / 500) % 4;
  // The remainder takes the sign of the clock: -600 gives step -1, and adding 4 turns that into
  // index 3.
  return kDots[static_cast<std::size_t>((step + 4) % 4)];
}

}  // namespace paint

void draw_loading_screen(const UiState& ui, DrawContext& ctx, const LoadingScreenInfo& info) {
  const ScreenPlacement& placement = ui.placement;
  const auto to_rect = [](const PixelRect& r) { return r2d::Rect{r.x, r.y, r.w, r.h}; };

  const auto picture = ctx.images().ui_image(ui.assets, fmt::format("loadscreen_{}", info.map_name));
  ctx.draw_image(picture, to_rect(place_rect(placement, 0, 0, 640, 480, kFullScreen, kFullScreen)), {0, 0, 1, 1},
                 {1, 1, 1, 1});

  const Centring centre{ui, ctx};
  if (!info.heading.empty()) {
    draw(ui, ctx, info.heading, centre.x(info.heading), 89, kWhite, kHeadingStyle);
    const std::string shown = title(ui, info.map_name);
    draw(ui, ctx, shown, centre.x(shown), 119, kWhite, kHeadingStyle);
  }

  float line_y = 299;
  for_each_description_line(info.description, [&](std::string_view line) {
    draw(ui, ctx, line, centre.x(line), line_y, kDescriptionColour, std::nullopt);
    line_y += 22;
  });

  if (!info.status.empty()) {
    const std::string_view status = assets::localize(ui.assets, info.status).value_or(info.status);
    const std::string shown = fmt::format("{}{}", status, paint::status_dots(info.time_ms));
    // Centring on the status without its dots keeps the text still while they change.
    draw(ui, ctx, shown, centre.x(status), 145, kWhite, std::nullopt);
  }

  const auto white = ctx.images().white();
  ctx.draw_image(white, to_rect(place_rect(placement, -128, -40, 260, 4, 2, 3)), {0, 0, 1, 1}, {0, 0, 0, 0.8f});
  r2d::Rect bar = to_rect(place_rect(placement, -127, -39, 258, 2, 2, 3));
  // A progress that is not a number shows an empty bar.
  const float progress = std::isnan(info.progress) ? 0.0f : std::clamp(info.progress, 0.0f, 1.0f);
  // Scaling the width alone keeps the left edge fixed, so the bar grows to the right.
  bar.width *= progress;
  ctx.draw_image(white, bar, {0, 0, 1, 1}, {1, 1, 1, 1});
}

}  // namespace ui

// Script HUD elements on screen: where an element's alignment puts it on the 640 × 480 virtual screen, the
// fonts its font numbers name and the texts of its timers and labels. The background layer and the HUD frame
// draw the elements of the HudView with these; the element clock is the view's `element_clock_ms`.
//
//   const auto [x, y] = hud::elems::place(ui.placement, state.align, state.screen_align, state.x, state.y, w, h);
//   hud::elems::timer_text(state.type, state.time, view.element_clock_ms, text);   // "1:02:05"
//   hud::elems::draw(ui, ctx, view, true, report.shown_elements);
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/hud/view.h"
#include "client/ui/draw.h"
#include "client/ui/state.h"

namespace hud::elems {

struct ElementFont {
  std::uint32_t font_id = 0;
  float factor = 0.25f;
  bool is_known = true;  // false: the number names no font and the default stands in
};

ElementFont element_font(std::uint8_t font);

// The fraction of the box an anchor value (0 to 3) puts left of or above the point.
float anchor_fraction(std::uint32_t anchor);

// Pixel x of a virtual x by a horizontal screen mode (0 to 7), pixel y of a virtual y by a vertical one.
float place_x(const ui::ScreenPlacement& screen, std::uint32_t mode, float x);
float place_y(const ui::ScreenPlacement& screen, std::uint32_t mode, float y);

// The top-left corner in pixels of a box `width` × `height` pixels, anchored at the virtual point by
// `align` (bits 2-3 horizontal, 0-1 vertical) on the screen modes of `screen_align` (bits 3-5, 0-2).
std::array<float, 2> place(const ui::ScreenPlacement& screen, std::uint8_t align, std::uint8_t screen_align, float x,
                           float y, float width, float height);

// The shown text of a timer type (7 to 10) at element clock `now`: M:SS, H:MM:SS, or with tenths; empty
// for any other type. `out` is overwritten.
void timer_text(std::uint8_t type, std::int32_t time, std::int32_t now, std::string& out);

// Label and text as one: the first "&&1" of the label becomes the text, or the text follows the label.
// `label` is left empty.
void merge_label(std::string& label, std::string& text);

// Draws, in list order, the elements whose foreground flag equals `foreground`. While the kill-cam plays,
// the list index of every element that passed the visibility checks and is not archived goes to `shown`,
// drawn or not.
void draw(const ui::UiState& ui, ui::DrawContext& ctx, const HudView& view, bool foreground,
          std::vector<std::uint64_t>& shown);

}  // namespace hud::elems

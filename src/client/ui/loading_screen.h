// The screen shown while a map loads, in place of the menus: the map's picture over the whole window, its
// heading and title, its description in short lines, the loader's status with dots that move every half
// second, and the progress bar. The application fills a LoadingScreenInfo each frame.
//
//   ui::draw_loading_screen(ui, ctx, {.map_name = "mp_bravo", .status = "@MENU_LOADING", .progress = 0.4f});
//
// Client only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "client/ui/draw.h"
#include "client/ui/state.h"

namespace ui {

struct LoadingScreenInfo {
  std::string map_name{};
  std::string description{};  // UTF-8, may be empty
  std::string heading{};      // the map table's text; empty for maps it does not list
  std::string status{};       // may name a localized string with a leading '@'
  float progress = 0;       // 0 to 1
  std::int32_t time_ms = 0;  // the UI clock
};

// The description is cut after a blank once a line holds 42 characters, and hard at 59.
inline constexpr std::size_t kDescriptionSoftBreak = 42;
inline constexpr std::size_t kDescriptionLineLimit = 59;

void draw_loading_screen(const UiState& ui, DrawContext& ctx, const LoadingScreenInfo& info);

namespace paint {

// The dots after the status: three characters, changing every 500 ms through "   ", ".  ", ".. ", "...".
std::string_view status_dots(std::int32_t time_ms);

}  // namespace paint
}  // namespace ui

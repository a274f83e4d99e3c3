// The menu system's state: every menu and item of the asset store with its runtime record, the open-menu
// stack, the cursor, the screen placement and the small pieces of interaction state the menu routines
// share. ui::build makes it; nothing allocates menus or items later, so indices stay valid for its life.
//
//   auto ui = ui::build(std::move(*store), width, height);
//   ui.placement = ui::screen_placement(new_width, new_height);  // on a resize
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "assets/zone/menu.h"
#include "client/ui/assets.h"
#include "client/ui/expr/expr.h"
#include "util/string_hash.h"

namespace ui {

// Maps the 640 × 480 virtual screen to window pixels: the largest centred 4:3 area, the whole window for
// the full-screen modes and the largest centred 16:9 area as the safe area.
struct ScreenPlacement {
  float real_width = 1;
  float real_height = 1;
  float scale_x = 0;
  float scale_y = 0;
  float full_scale_x = 0;
  float full_scale_y = 0;
  float safe_min_x = 0;
  float safe_min_y = 0;
  float safe_max_x = 0;
  float safe_max_y = 0;
  float sub_left = 0;
  bool operator==(const ScreenPlacement&) const = default;
};

// A window of 0 pixels counts as 1.
ScreenPlacement screen_placement(std::uint32_t width, std::uint32_t height);

struct UiRect {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  std::int32_t align_x = 0;
  std::int32_t align_y = 0;
  bool operator==(const UiRect&) const = default;
};

using Rgba = std::array<float, 4>;

// Item flag bits.
inline constexpr std::uint32_t kItemCursorOver = 0x1;
inline constexpr std::uint32_t kItemFocus = 0x2;
inline constexpr std::uint32_t kItemShown = 0x4;
inline constexpr std::uint32_t kItemFadingOut = 0x10;
inline constexpr std::uint32_t kItemFadingIn = 0x20;
inline constexpr std::uint32_t kItemCursorOverText = 0x40;
inline constexpr std::uint32_t kItemBackColorSet = 0x8000;  // the value the script command writes
inline constexpr std::uint32_t kItemForeColorSet = 0x10000;
// Menu flag bits.
inline constexpr std::uint32_t kMenuFocus = 0x2;
inline constexpr std::uint32_t kMenuShown = 0x4;

enum class ItemExpr : std::uint8_t { Visible, Text, Material, RectX, RectY, RectW, RectH, ForeA };
inline constexpr std::size_t kItemExprCount = 8;

struct ItemState {
  std::string edit_text;
  std::array<std::optional<MenuExpr>, kItemExprCount> exprs{};
  Rgba fore_color{};
  Rgba back_color{};
  Rgba border_color{};
  UiRect rect;
  std::uint64_t edit_cursor = 0;
  std::uint64_t edit_scroll = 0;
  std::uint32_t flags = 0;
  std::int32_t list_cursor = 0;
  std::int32_t list_top = 0;
  std::uint8_t editing = 0;
  std::int32_t next_fade_ms = 0;

  const std::optional<MenuExpr>& expr(ItemExpr which) const { return exprs[static_cast<std::size_t>(which)]; }
};

struct MenuState {
  std::optional<std::size_t> focused_item;
  std::string name;  // lower case
  std::vector<ItemState> items;
  std::optional<MenuExpr> visible_expr;
  std::optional<MenuExpr> rect_x_expr;
  std::optional<MenuExpr> rect_y_expr;
  std::shared_ptr<const ::assets::zone::Menu> def;
  UiRect rect;
  std::uint32_t flags = 0;
  // Taken in from the mod's zone: its console text runs with fewer rights.
  bool from_mod = false;
};

struct PendingScriptMenu {
  std::string name;
  std::int32_t mouse = 0;
};

struct ListImageRecord {
  std::int32_t row = 0;
  std::int32_t column = 0;
  std::int32_t feeder = 0;
  std::string image;
  bool operator==(const ListImageRecord&) const = default;
};

enum class DragKind : std::uint8_t { ListDown = 0, ListUp = 1, ListThumb = 2, SliderThumb = 3, None = 255 };

struct Drag {
  std::size_t menu = 0;
  std::size_t item = 0;
  std::int32_t repeat_at_ms = 0;
  std::int32_t step_at_ms = 0;
  std::int32_t repeat_delay_ms = 0;
  DragKind kind = DragKind::None;
};

struct UiState {
  std::optional<std::pair<std::size_t, std::size_t>> bind_wait;
  UiAssets assets;
  std::vector<MenuState> menus;
  std::vector<std::size_t> open_stack;
  // The HUD menus the draw pass draws besides the open stack (the painter's "in-game menu list").
  std::vector<std::size_t> start_menus;
  std::vector<std::string> reported_unimplemented;
  // The list cells that showed a status icon this frame; emptied by the paint frame, filled by the painter.
  // The painter refills the records in place from `list_image_count` on and the paint frame cuts the list to
  // what it filled, so a steady list keeps its records' storage from frame to frame.
  std::vector<ListImageRecord> list_images;
  std::size_t list_image_count = 0;
  std::optional<PendingScriptMenu> pending_script_menu;
  Drag drag;
  util::StringMap<std::size_t> menu_index;
  util::StringMap<LocalValue> local_vars;
  std::array<float, 2> cursor{};
  ScreenPlacement placement;
  std::int32_t time_ms = 0;
  std::int32_t double_click_until_ms = 0;
  float frame_scratch = 0;
  float border_low_light_scale = 0.6f;
  std::uint8_t mouse_active = 0;
  std::uint8_t responses_enabled = 1;
  std::uint8_t edit_overwrite = 1;
  std::uint8_t menu_context = 0;
  // Set by the shell right after each build, once the state is in its hands; a state built but not yet
  // handed over stays inactive.
  bool active = false;
  // Of the painter's frame: the world blur the painted menus add up to and their loop sounds.
  float world_blur = 0;
  std::vector<std::string> loop_sounds;
  // The build text the paint frame drew this frame; none when it drew none.
  std::optional<std::string_view> build_text;
  // How deep menu scripts run inside one another now (a menu that opens itself from its open script).
  std::uint32_t script_depth = 0;
  // The scripts run inside the outermost one now running.
  std::uint32_t nested_scripts = 0;
};

ItemState item_state_new(const ::assets::zone::MenuItem& def, std::string_view menu_name);
UiState build(UiAssets assets, std::uint32_t width, std::uint32_t height);

}  // namespace ui

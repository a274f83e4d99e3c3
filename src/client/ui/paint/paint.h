// The menu painter: draws one open menu a call, its full-screen background, its window and then every item
// in definition order by its type, all in virtual units placed through `place_rect` and `draw_text`. Painting
// keeps nothing across frames; what it leaves in the UI state is the frame's loop sounds and world blur, the
// items' runtime rectangles from their position expressions and the fades it advanced.
//
//   ui::paint::paint_menu(ui, env, items, ctx, menu);  // bottom of the open stack first
//
// Client only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "assets/zone/menu.h"
#include "client/ui/draw.h"
#include "client/ui/env.h"
#include "client/ui/items.h"
#include "client/ui/state.h"

namespace ui::paint {

// The two item kinds the shell draws itself: owner-draw items and message-feed windows.
class ItemDrawer {
 public:
  virtual ~ItemDrawer() = default;
  // `rect` in pixels; `text` the item's text.
  virtual void owner_draw(const UiState& ui, DrawContext& ctx, const ::assets::zone::MenuItem& item,
                          const PixelRect& rect, const Rgba& colour, std::string_view text) = 0;
  // `rect` in virtual units with its alignment modes; the item names the feed.
  virtual void draw_feed_window(const UiState& ui, DrawContext& ctx, const ::assets::zone::MenuItem& item,
                                const UiRect& rect, const Rgba& colour) = 0;
};

struct WindowColours {
  Rgba fore{};
  Rgba back{};
  Rgba border{};
};

// Item types as the definitions hold them.
inline constexpr std::uint32_t kItemListBox = 6;
inline constexpr std::uint32_t kItemOwnerDraw = 8;
inline constexpr std::uint32_t kItemSlider = 10;
inline constexpr std::uint32_t kItemYesNo = 11;
inline constexpr std::uint32_t kItemMultiChoice = 12;
inline constexpr std::uint32_t kItemChoiceList = 13;
inline constexpr std::uint32_t kItemBind = 14;
inline constexpr std::uint32_t kItemFeedWindow = 19;
// The tint flag: a background material drawn in the fore colour instead of white.
inline constexpr std::uint32_t kItemTintMaterial = 0x10000;
inline constexpr std::uint32_t kStaticWrapped = 0x800000;
// The owner-draw item placed from its text offset in the 4:3 area whatever its modes.
inline constexpr std::uint32_t kOwnerDrawAtTextOffset = 265;

// Paints the menu when it shows; `items` draws the owner-draw and feed items.
void paint_menu(UiState& ui, UiEnv& env, ItemDrawer& items, DrawContext& ctx, std::size_t menu);
// A window's fill by its style and its border by its type; nothing for style 0 with border 0.
void draw_window(const UiState& ui, DrawContext& ctx, const ::assets::zone::MenuWindow& window, const UiRect& rect,
                 const WindowColours& colours, std::uint32_t flags);
// The colour of an item's texts: the focus colour pulsing, the style-1 blink, the disabled colour when the
// item's enable test fails.
Rgba text_color(const UiState& ui, std::size_t menu, std::size_t item, const UiEnv& env);
// The item's text, its text expression's or its dvar's, '@'-localized when the key exists.
std::string item_text(const UiState& ui, const UiEnv& env, std::size_t menu, std::size_t item);
// The same text as a view: into the item's definition when it is a fixed text, else into `storage`.
std::string_view item_text_view(const UiState& ui, const UiEnv& env, std::size_t menu, std::size_t item,
                                std::string& storage);
// The value an item of a value type shows; none for the other types.
std::optional<std::string> value_text(const UiState& ui, const UiEnv& env, std::size_t menu, std::size_t item);
// The item's text, or `value` in its place, aligned in the item and wrapped at word ends when it asks to.
void draw_item_text(const UiState& ui, const UiEnv& env, DrawContext& ctx, std::size_t menu, std::size_t item,
                    std::optional<std::string_view> value);

}  // namespace ui::paint

// Menus as the fastfile holds them: a menu file lists menus; a menu is a window with its items, key
// handlers and expression statements, and each item is a window with its text, sound, key handlers,
// statements and the data of its type (a list box, a multiple choice, an edit field, a name). The words,
// floats and strings without a name here are kept as read, in record order, and named after their offset
// in the record: what they mean is the menu system's concern. Shared, reference-counted and never changed
// after loading; a menu may be listed by several menu files, and an expression entry by several
// statements.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "assets/zone/array.h"
#include "assets/zone/stream.h"

namespace assets::zone {

struct Material;
struct Sound;

struct MenuRect {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  std::int32_t align_x = 0;
  std::int32_t align_y = 0;
};

using MenuColor = std::array<float, 4>;

struct MenuWindow {
  // The menu system keys a menu by this name folded to lower case.
  SharedText name;
  MenuRect rect;
  MenuRect second_rect;
  SharedText second_name;
  std::array<std::uint32_t, 4> words_56{};  // 56, 60, 64 and 68
  float float_72 = 0;
  std::uint32_t word_76 = 0;
  std::uint32_t state_flags = 0;
  std::uint32_t word_84 = 0;
  MenuColor fore_color{};
  MenuColor back_color{};
  MenuColor border_color{};
  MenuColor fourth_color{};
  std::shared_ptr<const Material> material;
};

struct MenuKeyHandler {
  std::int32_t key = 0;
  SharedText action;
};

struct MenuExprEntry {
  enum class Kind : std::uint8_t { Operator, IntOperand, FloatOperand, StringOperand };
  Kind kind = Kind::Operator;
  std::int32_t int_value = 0;  // the operator's code, or an integer operand
  float float_value = 0;
  SharedText text;  // a string operand; none for a null string pointer
};

// The entries of one statement; entries are shared between statements that name the same address.
using MenuStatement = std::vector<std::shared_ptr<const MenuExprEntry>>;

struct MenuListColumn {
  std::array<std::int32_t, 4> values{};
};

struct MenuListBox {
  std::array<std::int32_t, 4> words_0{};
  std::array<float, 2> floats_16{};
  std::int32_t word_24 = 0;
  std::int32_t column_count = 0;
  // The slots below the column count, at most 16.
  std::vector<MenuListColumn> columns;
  SharedText text_288;
  std::array<std::int32_t, 3> words_292{};
  std::array<float, 4> floats_304{};
  std::array<float, 4> floats_320{};
  std::shared_ptr<const Material> material;
};

struct MenuMulti {
  std::array<SharedText, 32> texts_0{};
  std::array<SharedText, 32> texts_128{};
  std::array<float, 32> values{};
  std::int32_t word_384 = 0;
  std::int32_t word_388 = 0;
};

struct MenuFieldData {
  std::array<float, 4> floats{};
  std::array<std::int32_t, 4> words{};
};

// The data of an item's type: none, a list box, a multiple choice, edit field data, or a name.
using MenuItemData = std::variant<std::monostate, std::shared_ptr<const MenuListBox>,
                                  std::shared_ptr<const MenuMulti>, std::shared_ptr<const MenuFieldData>, SharedText>;

struct MenuItem {
  MenuWindow window;
  MenuRect extra_rect;
  std::uint32_t type = 0;
  std::uint32_t word_184 = 0;
  std::uint32_t word_188 = 0;
  std::int32_t font = 0;
  // Bits 0 and 1 the horizontal placement (0 left, 1 centred, 2 right), bits 2 and 3 the vertical one.
  std::int32_t text_align = 0;
  float text_align_x = 0;
  float text_align_y = 0;
  float text_scale = 0;
  std::int32_t text_style = 0;
  std::uint32_t word_216 = 0;
  std::uint32_t word_220 = 0;
  SharedText text;
  std::uint32_t word_228 = 0;
  std::array<SharedText, 10> texts_236{};
  std::vector<MenuKeyHandler> key_handlers;
  SharedText text_280;
  std::uint32_t word_284 = 0;
  std::shared_ptr<const Sound> sound;
  // The list feeder, from the stored float: toward zero, saturated at the 32-bit range, 0 for NaN.
  std::int32_t feeder = 0;
  MenuItemData type_data;
  std::uint32_t word_304 = 0;
  MenuStatement visible_expr;
  MenuStatement text_expr;
  MenuStatement material_expr;
  MenuStatement rect_x_expr;
  MenuStatement rect_y_expr;
  MenuStatement rect_w_expr;
  MenuStatement rect_h_expr;
  MenuStatement fore_a_expr;
};

struct Menu {
  MenuWindow window;
  SharedText text_156;
  std::uint32_t word_160 = 0;
  std::uint32_t item_count = 0;  // as stored; items holds those that were present
  std::uint32_t word_168 = 0;
  std::uint32_t word_176 = 0;
  std::array<float, 4> floats_180{};
  std::array<SharedText, 3> texts_196{};  // 196, 200 and 204
  std::vector<MenuKeyHandler> key_handlers;
  MenuStatement visible_expr;
  std::array<SharedText, 2> texts_220{};  // 220 and 224
  std::uint32_t word_228 = 0;
  std::array<float, 4> floats_232{};
  std::array<float, 4> floats_248{};
  MenuStatement rect_x_expr;
  MenuStatement rect_y_expr;
  std::vector<MenuItem> items;
};

struct MenuList {
  SharedText name;
  // The menus whose words were not null, in array order.
  std::vector<std::shared_ptr<const Menu>> menus;
};

namespace zone_stream {

inline constexpr std::uint32_t kMenuListHeaderSize = 12;
inline constexpr std::uint32_t kMenuSize = 284;
inline constexpr std::uint32_t kMenuItemSize = 372;
inline constexpr std::uint32_t kMenuExprEntrySize = 12;

// A menu file in the asset form, without a caller alias.
ZoneResult<std::shared_ptr<const MenuList>> read_menufile_ref(ZoneStream& stream, ZonePointer pointer,
                                                             std::uint32_t alignment = 4,
                                                             std::uint32_t header_size = kMenuListHeaderSize);
// The asset-list entry of type 20.
ZoneResult<std::shared_ptr<const MenuList>> read_menufile_asset(ZoneStream& stream, ZonePointer pointer,
                                                               std::uint32_t header_size = kMenuListHeaderSize);

// One menu from its 284 placed bytes, Virtual current.
ZoneResult<Menu> read_menu(ZoneStream& stream, RecordCursor& header);
// An expression entry in the plain sub-record form, and the decoding of its 12 placed bytes.
ZoneResult<std::shared_ptr<const MenuExprEntry>> read_menu_expr_entry_ref(ZoneStream& stream, ZonePointer pointer);
ZoneResult<MenuExprEntry> read_menu_expr_entry(ZoneStream& stream, RecordCursor& entry);


}  // namespace zone_stream
}  // namespace assets::zone

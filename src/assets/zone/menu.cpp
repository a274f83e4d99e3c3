/*
 * Decodes a menu file from the zone stream into a MenuList, its menus and all that hangs below
 * them. A record is first placed as a block of fixed size, then a RecordCursor walks its fields
 * while the strings, arrays and nested records its pointer words lead to are taken from the
 * ZoneStream. The stream moves forward as data is read, so the order of reads is part of the
 * format: a pointer followed too early or too late shifts whatever comes after it. Control runs
 * from read_menufile_asset through read_menu_list_body, read_menu and read_menu_items to
 * read_menu_item and read_item_data. Errors travel up as ZoneResult, and the partly built value is
 * dropped.
 */
#include "assets/zone/menu.h"

#include <cmath>
#include <limits>

#include "assets/zone/material.h"
#include "assets/zone/shared_ref.h"
#include "assets/zone/sound.h"
#include "util/bytes.h"
#include "util/saturate.h"

namespace assets::zone::zone_stream {
namespace {

// Three words: the key, the action string's pointer and the pointer to the next entry. Like the
// sizes below, it must equal what its decoder walks over, or the stream is left at the wrong place
// for the next read.
constexpr std::uint32_t kMenuKeyHandlerSize = 12;
// 32 bytes before the columns, 16 columns of 16 bytes (256), then 52 bytes from the text pointer
// to the material pointer: 32 + 256 + 52 = 340.
constexpr std::uint32_t kMenuListBoxSize = 340;
// 64 string words (256 bytes), 32 floats (128) and two closing words (8) make 392.
constexpr std::uint32_t kMenuMultiSize = 392;
constexpr std::uint32_t kMenuFieldDataSize = 32;
constexpr std::uint32_t kMenuListColumnSlots = 16;
// Pointer-word arrays longer than this would pass 32 bits of bytes.
constexpr std::uint32_t kMaxWordArray = 0x3FFFFFFFu;

// Items, key handler entries, statement entry arrays and item data follow only inline: null gives
// nothing, and any other word is refused as it was stored.
ZoneResult<bool> follows_inline(ZonePointer pointer) {
  // False is a success that means "no data here"; callers must test the result for an error before
  // they look at the bool.
  if (pointer.is_null()) return false;
  if (pointer.is_inline()) return true;
  return std::unexpected(ZoneError::bad_pointer(pointer.word()));
}

// The pointer words of an inline array, placed 4-aligned where the stream stands; each word but the null ones
// is decoded in turn and handed to `use` with its index.
template <class Use>
ZoneResult<BlockData> read_word_array(ZoneStream& stream, std::uint32_t count, Use&& use) {
  // Checked before the multiplication below: 0x3FFFFFFF words give 0xFFFFFFFC bytes, while one
  // more would wrap count * 4 to 0 and leave the loop reading beyond an empty block.
  if (count > kMaxWordArray) return std::unexpected(ZoneError::invalid("array too large"));
  // The whole array is placed before any element is followed, because the elements' own data comes
  // after the last word.
  auto words = alloc_block_data(stream, 4, count * 4);
  if (!words) return std::unexpected(std::move(words.error()));
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t word = util::load_le<std::uint32_t>(words->bytes.data() + std::size_t{i} * 4);
    // A skipped word never reaches `use`, so a caller that appends gets a packed result: words {A,
    // 0, B} give two elements, with B at position 1 though its index was 2.
    if (word == 0) continue;
    auto pointer = decode_ptr(word);
    if (!pointer) return std::unexpected(pointer.error());
    if (auto used = use(*pointer, *words, i); !used) return std::unexpected(std::move(used.error()));
  }
  return words;
}

// Decodes the next word of the record and reads its string straight away, so the string is taken
// from the stream before the data of any later field. Calls must therefore follow the order of the
// words in the record.
ZoneResult<SharedText> read_menu_string(ZoneStream& stream, RecordCursor& cursor) {
  auto word = read_ptr(cursor);
  if (!word) return std::unexpected(word.error());
  return read_cstring(stream, *word);
}

// Fills `out` front to back, one word and one string at a time. On an error the earlier elements
// stay set, which does no harm as the callers return the error and drop the record.
template <std::size_t N>
ZoneResult<void> read_menu_strings(ZoneStream& stream, RecordCursor& cursor, std::array<SharedText, N>& out) {
  for (auto& text : out) {
    auto read = read_menu_string(stream, cursor);
    if (!read) return std::unexpected(read.error());
    text = std::move(*read);
  }
  return {};
}

// Four consecutive floats, 16 bytes of the record; nothing is taken from the stream.
std::array<float, 4> read_vec4(RecordCursor& cursor) {
  std::array<float, 4> v;
  for (float& f : v) f = read_f32(cursor);
  return v;
}

// Takes 24 bytes: four floats and two alignment words, read unsigned and kept as signed.
MenuRect read_rect(RecordCursor& cursor) {
  MenuRect rect;
  rect.x = read_f32(cursor);
  rect.y = read_f32(cursor);
  rect.w = read_f32(cursor);
  rect.h = read_f32(cursor);
  rect.align_x = static_cast<std::int32_t>(read_u32(cursor));
  rect.align_y = static_cast<std::int32_t>(read_u32(cursor));
  return rect;
}

// The first 156 bytes of both a menu and an item. Three fields lead out of the record, and their
// data is taken in this order: the name, the second name, the material. The caller's cursor is
// left on the first field after the window.
ZoneResult<MenuWindow> read_menu_window(ZoneStream& stream, RecordCursor& cursor) {
  MenuWindow window;
  auto name = read_menu_string(stream, cursor);
  if (!name) return std::unexpected(name.error());
  window.name = std::move(*name);
  window.rect = read_rect(cursor);
  window.second_rect = read_rect(cursor);
  auto second_name = read_menu_string(stream, cursor);
  if (!second_name) return std::unexpected(second_name.error());
  window.second_name = std::move(*second_name);
  for (auto& w : window.words_56) w = read_u32(cursor);
  window.float_72 = read_f32(cursor);
  window.word_76 = read_u32(cursor);
  window.state_flags = read_u32(cursor);
  window.word_84 = read_u32(cursor);
  window.fore_color = read_vec4(cursor);
  window.back_color = read_vec4(cursor);
  window.border_color = read_vec4(cursor);
  window.fourth_color = read_vec4(cursor);
  // Taken before read_ptr moves the cursor on: the material reference is registered under the
  // address of the pointer word itself, not of the field after it.
  const std::optional<Addr> field = cursor.field_addr();
  auto material_ptr = read_ptr(cursor);
  if (!material_ptr) return std::unexpected(material_ptr.error());
  auto material = read_material_ref(stream, field, *material_ptr, 4, kMaterialHeaderSize);
  if (!material) return std::unexpected(std::move(material.error()));
  window.material = std::move(*material);
  return window;
}

// Flattens a linked chain into a vector in chain order. As a link is followed just when it is
// inline, each step places a new entry, and a chain cannot lead back to an earlier one. A null
// first pointer gives an empty vector.
ZoneResult<std::vector<MenuKeyHandler>> read_menu_key_handlers(ZoneStream& stream, ZonePointer pointer) {
  std::vector<MenuKeyHandler> chain;
  for (;;) {
    auto follows = follows_inline(pointer);
    if (!follows) return std::unexpected(follows.error());
    if (!*follows) return chain;
    auto placed = alloc_block_data(stream, 4, kMenuKeyHandlerSize);
    if (!placed) return std::unexpected(std::move(placed.error()));
    RecordCursor entry = cursor(*placed);
    MenuKeyHandler handler;
    handler.key = static_cast<std::int32_t>(read_u32(entry));
    auto action_ptr = read_ptr(entry);
    if (!action_ptr) return std::unexpected(action_ptr.error());
    // Both pointers are decoded before the action is read: the string follows this entry in the
    // stream, and the next entry comes after the string.
    auto next_ptr = read_ptr(entry);
    if (!next_ptr) return std::unexpected(next_ptr.error());
    auto action = read_cstring(stream, *action_ptr);
    if (!action) return std::unexpected(action.error());
    handler.action = std::move(*action);
    chain.push_back(std::move(handler));
    pointer = *next_ptr;
  }
}

// Takes two words from the record, a count and a pointer to an array of entry pointers. Both are
// consumed even when the statement is empty, so the cursor stands on the next field either way.
ZoneResult<MenuStatement> read_menu_statement(ZoneStream& stream, RecordCursor& cursor) {
  const std::uint32_t count = read_u32(cursor);
  auto pointer = read_ptr(cursor);
  if (!pointer) return std::unexpected(pointer.error());
  MenuStatement statement;
  // A zero count returns before the pointer's form is checked, so a word that is neither null nor
  // inline is accepted here and not followed. With a count above zero the same word is an error.
  if (count == 0 || pointer->is_null()) return statement;
  if (auto follows = follows_inline(*pointer); !follows) return std::unexpected(follows.error());
  auto read = read_word_array(stream, count,
                              [&](ZonePointer entry_ptr, const BlockData&, std::uint32_t) -> ZoneResult<void> {
                                // Unlike item words, entry words do not pass through
                                // follows_inline: one may name an entry read earlier, and the
                                // statements then share it.
                                auto entry = read_menu_expr_entry_ref(stream, entry_ptr);
                                if (!entry) return std::unexpected(std::move(entry.error()));
                                statement.push_back(std::move(*entry));
                                return {};
                              });
  if (!read) return std::unexpected(std::move(read.error()));
  return statement;
}

// Reads N statements into the targets in the order given, 8 record bytes each. The list must match
// the record's order; two swapped targets would still read without an error but hold each other's
// expressions.
template <std::size_t N>
ZoneResult<void> read_menu_statements(ZoneStream& stream, RecordCursor& cursor,
                                      const std::array<MenuStatement*, N>& out) {
  for (MenuStatement* statement : out) {
    auto read = read_menu_statement(stream, cursor);
    if (!read) return std::unexpected(read.error());
    *statement = std::move(*read);
  }
  return {};
}

// The record an item's data pointer leads to, placed where the stream stands; none for a null word.
template <class T, class Decode>
ZoneResult<MenuItemData> read_item_record(ZoneStream& stream, ZonePointer pointer, std::uint32_t size,
                                          Decode&& decode) {
  // A null word gives the empty alternative of the variant, so a consumer must be ready for an
  // item whose type calls for data but which has none.
  auto follows = follows_inline(pointer);
  if (!follows) return std::unexpected(follows.error());
  if (!*follows) return MenuItemData{};
  auto placed = alloc_block_data(stream, 4, size);
  if (!placed) return std::unexpected(std::move(placed.error()));
  RecordCursor record = cursor(*placed);
  auto decoded = decode(record);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  // Wrapped as a pointer to const T, which selects the variant alternative; T must be one of the
  // record types MenuItemData lists.
  return MenuItemData{std::make_shared<const T>(std::move(*decoded))};
}

// Walks all 340 bytes of the record first and only then reads the text and the material from the
// stream, text first.
ZoneResult<MenuListBox> read_menu_list_box(ZoneStream& stream, RecordCursor& record) {
  MenuListBox box;
  for (auto& w : box.words_0) w = static_cast<std::int32_t>(read_u32(record));
  for (auto& f : box.floats_16) f = read_f32(record);
  box.word_24 = static_cast<std::int32_t>(read_u32(record));
  box.column_count = static_cast<std::int32_t>(read_u32(record));
  // A negative count keeps no column, one past the slots keeps them all; every slot is in the record.
  const auto kept = static_cast<std::uint32_t>(
      std::clamp<std::int32_t>(box.column_count, 0, static_cast<std::int32_t>(kMenuListColumnSlots)));
  for (std::uint32_t slot = 0; slot < kMenuListColumnSlots; ++slot) {
    MenuListColumn column;
    // Slots past the count are read as well, since the text pointer at 288 follows the sixteenth:
    // 32 + 16 * 16 = 288.
    for (auto& v : column.values) v = static_cast<std::int32_t>(read_u32(record));
    // column_count keeps the stored number, so a count of 20 stays 20 while `columns` holds 16,
    // and -1 leaves it empty. Loop over `columns`, not up to the count.
    if (slot < kept) box.columns.push_back(column);
  }
  auto text_ptr = read_ptr(record);
  if (!text_ptr) return std::unexpected(text_ptr.error());
  for (auto& w : box.words_292) w = static_cast<std::int32_t>(read_u32(record));
  box.floats_304 = read_vec4(record);
  box.floats_320 = read_vec4(record);
  // The address of the material word, saved before the cursor passes it because the reference is
  // read after the text.
  const std::optional<Addr> material_field = record.field_addr();
  auto material_ptr = read_ptr(record);
  if (!material_ptr) return std::unexpected(material_ptr.error());
  auto text = read_cstring(stream, *text_ptr);
  if (!text) return std::unexpected(text.error());
  box.text_288 = std::move(*text);
  auto material = read_material_ref(stream, material_field, *material_ptr, 4, kMaterialHeaderSize);
  if (!material) return std::unexpected(std::move(material.error()));
  box.material = std::move(*material);
  return box;
}

// The strings come from the stream in word order, after the floats and the two closing words have
// been taken from the record.
ZoneResult<MenuMulti> read_menu_multi(ZoneStream& stream, RecordCursor& record) {
  // All 64 string words are checked before any string is read.
  std::array<ZonePointer, 64> words;
  for (auto& w : words) {
    auto word = read_ptr(record);
    if (!word) return std::unexpected(word.error());
    w = *word;
  }
  MenuMulti multi;
  for (float& f : multi.values) f = read_f32(record);
  multi.word_384 = static_cast<std::int32_t>(read_u32(record));
  multi.word_388 = static_cast<std::int32_t>(read_u32(record));
  // One run of 64 words fills two arrays: k = 31 goes to texts_0[31] and k = 32 to texts_128[0].
  for (std::size_t k = 0; k < words.size(); ++k) {
    auto text = read_cstring(stream, words[k]);
    if (!text) return std::unexpected(text.error());
    (k < 32 ? multi.texts_0[k] : multi.texts_128[k - 32]) = std::move(*text);
  }
  return multi;
}

MenuFieldData read_menu_field_data(RecordCursor& record) {
  MenuFieldData data;
  for (float& f : data.floats) f = read_f32(record);
  for (auto& w : data.words) w = static_cast<std::int32_t>(read_u32(record));
  return data;
}

// The item's type alone decides how the pointer is understood; the data carries no tag of its own.
// A type placed under the wrong case would take the wrong number of bytes and upset every later
// read.
ZoneResult<MenuItemData> read_item_data(ZoneStream& stream, std::uint32_t type, ZonePointer pointer) {
  switch (type) {
    case 6:
      return read_item_record<MenuListBox>(stream, pointer, kMenuListBoxSize,
                                           [&](RecordCursor& r) { return read_menu_list_box(stream, r); });
    case 12:
      return read_item_record<MenuMulti>(stream, pointer, kMenuMultiSize,
                                         [&](RecordCursor& r) { return read_menu_multi(stream, r); });
    // The pointer leads directly to a string, with no record between. A successful read sets the
    // name alternative, so this type does not yield the empty one.
    case 13: {
      auto name = read_cstring(stream, pointer);
      if (!name) return std::unexpected(name.error());
      return MenuItemData{std::move(*name)};
    }
    case 0:
    case 4:
    case 9:
    case 10:
    case 11:
    case 14:
    case 16:
    case 17:
    case 18:
      return read_item_record<MenuFieldData>(
          stream, pointer, kMenuFieldDataSize,
          [](RecordCursor& r) -> ZoneResult<MenuFieldData> { return read_menu_field_data(r); });
    default:
      // 1, 2, 3, 5, 7, 8, 15 and 19 on have no data: the word is not followed, whatever it holds.
      return MenuItemData{};
  }
}

// Decodes the 372 placed bytes of one item, following pointers as they are met. The data order is
// thus the window's, the text, the ten strings, the key handlers, text_280, the sound, the type's
// data and the statements.
ZoneResult<MenuItem> read_menu_item(ZoneStream& stream, RecordCursor& record) {
  MenuItem item;
  auto window = read_menu_window(stream, record);
  if (!window) return std::unexpected(std::move(window.error()));
  item.window = std::move(*window);
  item.extra_rect = read_rect(record);
  // Needed further down, where it selects the form of the item's data.
  item.type = read_u32(record);
  item.word_184 = read_u32(record);
  item.word_188 = read_u32(record);
  item.font = static_cast<std::int32_t>(read_u32(record));
  item.text_align = static_cast<std::int32_t>(read_u32(record));
  item.text_align_x = read_f32(record);
  item.text_align_y = read_f32(record);
  item.text_scale = read_f32(record);
  item.text_style = static_cast<std::int32_t>(read_u32(record));
  item.word_216 = read_u32(record);
  item.word_220 = read_u32(record);
  auto text = read_menu_string(stream, record);
  if (!text) return std::unexpected(text.error());
  item.text = std::move(*text);
  item.word_228 = read_u32(record);
  // Steps over the word at 232, which is not kept: word_228 ends at 232 and the strings begin at
  // 236.
  record.position += 4;
  if (auto texts = read_menu_strings(stream, record, item.texts_236); !texts) return std::unexpected(texts.error());
  auto handlers_ptr = read_ptr(record);
  if (!handlers_ptr) return std::unexpected(handlers_ptr.error());
  auto handlers = read_menu_key_handlers(stream, *handlers_ptr);
  if (!handlers) return std::unexpected(std::move(handlers.error()));
  item.key_handlers = std::move(*handlers);
  auto text_280 = read_menu_string(stream, record);
  if (!text_280) return std::unexpected(text_280.error());
  item.text_280 = std::move(*text_280);
  item.word_284 = read_u32(record);
  auto sound_ptr = read_ptr(record);
  if (!sound_ptr) return std::unexpected(sound_ptr.error());
  // Passed without an alias address, unlike the window's material, which is given the address of
  // its word.
  auto sound = read_sound_ref(stream, std::nullopt, *sound_ptr, 4, kSoundHeaderSize);
  if (!sound) return std::unexpected(std::move(sound.error()));
  item.sound = std::move(*sound);
  item.feeder = util::saturating_int(read_f32(record));
  // Steps over the word at 296, between the feeder at 292 and the data pointer at 300.
  record.position += 4;
  // Decoded before the type is considered, so a word that read_ptr refuses fails the item even
  // when its type has no data.
  auto data_ptr = read_ptr(record);
  if (!data_ptr) return std::unexpected(data_ptr.error());
  auto data = read_item_data(stream, item.type, *data_ptr);
  if (!data) return std::unexpected(std::move(data.error()));
  item.type_data = std::move(*data);
  item.word_304 = read_u32(record);
  // The eight statements fill the record from 308 to its end: 308 + 8 * 8 = 372.
  if (auto statements = read_menu_statements<8>(
          stream, record,
          {&item.visible_expr, &item.text_expr, &item.material_expr, &item.rect_x_expr, &item.rect_y_expr,
           &item.rect_w_expr, &item.rect_h_expr, &item.fore_a_expr});
      !statements) {
    return std::unexpected(statements.error());
  }
  return item;
}

// Reads an array of item pointers and then the items one after another, each with all its nested
// data before the next is placed. Null words are skipped, so the result may be shorter than
// `count` and an item's position may differ from its index in the array.
ZoneResult<std::vector<MenuItem>> read_menu_items(ZoneStream& stream, ZonePointer pointer, std::uint32_t count) {
  std::vector<MenuItem> items;
  // As with statements, a zero count wins over whatever the pointer holds.
  if (count == 0 || pointer.is_null()) return items;
  if (auto follows = follows_inline(pointer); !follows) return std::unexpected(follows.error());
  auto read = read_word_array(stream, count,
                              [&](ZonePointer item_ptr, const BlockData&, std::uint32_t) -> ZoneResult<void> {
                                if (auto follows = follows_inline(item_ptr); !follows) {
                                  return std::unexpected(follows.error());
                                }
                                auto placed = alloc_block_data(stream, 4, kMenuItemSize);
                                if (!placed) return std::unexpected(std::move(placed.error()));
                                RecordCursor record = cursor(*placed);
                                auto item = read_menu_item(stream, record);
                                if (!item) return std::unexpected(std::move(item.error()));
                                items.push_back(std::move(*item));
                                return {};
                              });
  if (!read) return std::unexpected(std::move(read.error()));
  return items;
}

// Decodes the three header words, then reads the name and after it the menu array. The count is
// not tested on its own: a null array pointer gives an empty list whatever the count says, and a
// pointer that is neither null nor inline is refused even with a count of zero.
ZoneResult<MenuList> read_menu_list_body(ZoneStream& stream, RecordCursor& header) {
  auto name_ptr = read_ptr(header);
  if (!name_ptr) return std::unexpected(name_ptr.error());
  const std::uint32_t menu_count = read_u32(header);
  auto menus_ptr = read_ptr(header);
  if (!menus_ptr) return std::unexpected(menus_ptr.error());
  MenuList list;
  auto name = read_cstring(stream, *name_ptr);
  if (!name) return std::unexpected(name.error());
  list.name = std::move(*name);
  auto follows = follows_inline(*menus_ptr);
  if (!follows) return std::unexpected(follows.error());
  if (!*follows) return list;
  // A null word lists no menu: the list holds the menus that are there, in order.
  auto read = read_word_array(
      stream, menu_count, [&](ZonePointer menu_ptr, const BlockData& words, std::uint32_t i) -> ZoneResult<void> {
        // An inline menu is known by its word in the array, an insert one by its alias slot.
        const Addr word_addr{words.addr.block, words.addr.offset + 4 * i};
        // For the fourth word i is 3, so its alias address lies 12 bytes past the start of the
        // array. The words may be other than inline here, which is how one menu can be listed by
        // several files.
        auto menu = read_asset<Menu>(stream, word_addr, menu_ptr, 4, kMenuSize, true, read_menu);
        if (!menu) return std::unexpected(std::move(menu.error()));
        list.menus.push_back(std::move(*menu));
        return {};
      });
  if (!read) return std::unexpected(std::move(read.error()));
  return list;
}

}  // namespace

// The first word separates operators (0) from operands (1), and for operands the second gives the
// value's type. An operator's code therefore sits in the second word and an operand's value in the
// third; {0, 5, x} is operator 5 with x left unread, {1, 0, 5} the integer 5.
ZoneResult<MenuExprEntry> read_menu_expr_entry(ZoneStream& stream, RecordCursor& record) {
  MenuExprEntry entry;
  const std::uint32_t kind = read_u32(record);
  if (kind == 0) {
    entry.kind = MenuExprEntry::Kind::Operator;
    entry.int_value = static_cast<std::int32_t>(read_u32(record));
    return entry;
  }
  if (kind != 1) return std::unexpected(ZoneError::invalid("menu expression entry type"));
  switch (read_u32(record)) {
    case 0:
      entry.kind = MenuExprEntry::Kind::IntOperand;
      entry.int_value = static_cast<std::int32_t>(read_u32(record));
      return entry;
    case 1:
      entry.kind = MenuExprEntry::Kind::FloatOperand;
      entry.float_value = read_f32(record);
      return entry;
    case 2: {
      // The third word is decoded as a pointer in this case alone; in the cases above it is a
      // plain number and must not go through read_ptr.
      entry.kind = MenuExprEntry::Kind::StringOperand;
      auto text = read_menu_string(stream, record);
      if (!text) return std::unexpected(text.error());
      entry.text = std::move(*text);
      return entry;
    }
    default:
      return std::unexpected(ZoneError::invalid("menu operand type"));
  }
}

ZoneResult<std::shared_ptr<const MenuExprEntry>> read_menu_expr_entry_ref(ZoneStream& stream, ZonePointer pointer) {
  return read_sub_record<MenuExprEntry>(stream, pointer, 4, kMenuExprEntrySize, read_menu_expr_entry);
}

// Decodes the 284 placed bytes of a menu, following pointers as they are met. The items come last,
// as their pointer is the final word at 280, so the menu's strings, key handlers and statements
// all precede them in the stream.
ZoneResult<Menu> read_menu(ZoneStream& stream, RecordCursor& header) {
  Menu menu;
  auto window = read_menu_window(stream, header);
  if (!window) return std::unexpected(std::move(window.error()));
  menu.window = std::move(*window);
  auto text_156 = read_menu_string(stream, header);
  if (!text_156) return std::unexpected(text_156.error());
  menu.text_156 = std::move(*text_156);
  menu.word_160 = read_u32(header);
  // Read at 164 but used at the very end, when the items pointer is reached. It is kept as stored
  // and can exceed items.size() when the array has null words.
  menu.item_count = read_u32(header);
  menu.word_168 = read_u32(header);
  // Steps over the word at 172, which is not kept; word_176 comes next.
  header.position += 4;
  menu.word_176 = read_u32(header);
  menu.floats_180 = read_vec4(header);
  if (auto texts = read_menu_strings(stream, header, menu.texts_196); !texts) return std::unexpected(texts.error());
  auto handlers_ptr = read_ptr(header);
  if (!handlers_ptr) return std::unexpected(handlers_ptr.error());
  auto handlers = read_menu_key_handlers(stream, *handlers_ptr);
  if (!handlers) return std::unexpected(std::move(handlers.error()));
  menu.key_handlers = std::move(*handlers);
  // A single statement of 8 bytes, from 212 up to the strings at 220.
  if (auto visible = read_menu_statements<1>(stream, header, {&menu.visible_expr}); !visible) {
    return std::unexpected(visible.error());
  }
  if (auto texts = read_menu_strings(stream, header, menu.texts_220); !texts) return std::unexpected(texts.error());
  menu.word_228 = read_u32(header);
  menu.floats_232 = read_vec4(header);
  menu.floats_248 = read_vec4(header);
  if (auto rects = read_menu_statements<2>(stream, header, {&menu.rect_x_expr, &menu.rect_y_expr}); !rects) {
    return std::unexpected(rects.error());
  }
  auto items_ptr = read_ptr(header);
  if (!items_ptr) return std::unexpected(items_ptr.error());
  auto items = read_menu_items(stream, *items_ptr, menu.item_count);
  if (!items) return std::unexpected(std::move(items.error()));
  menu.items = std::move(*items);
  return menu;
}

ZoneResult<std::shared_ptr<const MenuList>> read_menufile_ref(ZoneStream& stream, ZonePointer pointer,
                                                             std::uint32_t alignment, std::uint32_t header_size) {
  return read_asset<MenuList>(stream, std::nullopt, pointer, alignment, header_size, true, read_menu_list_body);
}

// Fixes the alignment at 4 and leaves the rest to read_menufile_ref.
ZoneResult<std::shared_ptr<const MenuList>> read_menufile_asset(ZoneStream& stream, ZonePointer pointer,
                                                               std::uint32_t header_size) {
  return read_menufile_ref(stream, pointer, 4, header_size);
}

}  // namespace assets::zone::zone_stream

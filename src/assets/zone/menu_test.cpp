// Menu files through their asset-list entry: one zone written out by hand, byte by byte, that the test
// kit's writer must reproduce; null words in the menu and item arrays, item data by type, shared menus and
// expression entries, key handler chains and the refusals of damaged menus.
#include "assets/zone/menu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "assets/zone/material.h"
#include "assets/zone/records_test.h"
#include "util/saturate.h"

namespace assets::zone {
namespace {

constexpr std::uint32_t kNull = ZoneWriter::kNull;

// In the expression entries built here, kind 1 is an operand and the second word gives its type: 0
// an integer, 1 a float whose bits sit in the third word, 2 a string. int_operand(5) therefore
// goes out as the words 1, 0, 5, the same three the hand-written menu file holds at Virtual 28.
W::MenuExprEntry int_operand(std::uint32_t value) { return {.kind = 1, .second = 0, .third = value}; }

// Takes the entries by value so that they can be moved into their references. Each entry sits
// behind its own pointer word, so a statement of one entry costs a 4-byte word and a 12-byte
// entry, as at Virtual 24 and 28 of the hand-written file.
W::MenuStatement statement_of(std::vector<W::MenuExprEntry> entries) {
  W::MenuStatement s;
  for (auto& e : entries) s.entries.push_back(W::Ref<W::MenuExprEntry>::of(std::move(e)));
  return s;
}

// A window's 156 bytes with a name word, one rectangle value, the state flags and no material.
void window_bytes(Hand& h, bool named, float x, std::uint32_t state_flags) {
  // Offsets within the window: the name word at 0, the rectangle's x at 4, a null word at 52, the
  // state flags at 80 and the material word at 152. The zero runs must keep their lengths, because
  // the menu and item fields that follow are counted from 156.
  h.u32(named ? kInline : kNull).f32(x).zeros(20).zeros(24).u32(kNull).zeros(16).zeros(4).zeros(4);
  h.u32(state_flags).zeros(4).zeros(64).u32(kNull);
}

std::vector<std::uint8_t> hand_written_menu_file() {
  // The offsets noted beside the lines are positions in a block, not in the body. Alignment moves
  // a block's position without putting bytes in the body: "main" ends at Virtual 21 and the next
  // word sits at 24, yet nothing is written for the three bytes between. Data follows its pointer
  // word in reading order, so moving one of these lines changes what the reader takes it for.
  Hand h = zone_of({W::kMenuFile});  // Virtual 0: the entry
  h.u32(kInline).u32(1).u32(kInline);  // Temp 0: the menu list
  h.text("ui");                        // Virtual 8
  h.u32(kInline);                      // Virtual 12: the menu word
  // Temp 12: the menu.
  window_bytes(h, true, 10, 4);
  // The 1 lands at 164 and is the item count; its array word comes much later, at 280. The marker
  // 0xDEAD at 172 would show up as a wrong value or a refusal if the reader began to use that
  // word.
  h.u32(kNull).u32(0).u32(1).u32(0).u32(0xDEAD).u32(0).zeros(16);  // 156 to 196; 172 is not read
  h.u32(kNull).u32(kNull).u32(kNull).u32(kNull);                   // 196 to 212
  h.u32(1).u32(kInline);                                           // 212: visible_expr
  h.u32(kNull).u32(kNull).u32(0).zeros(32);                        // 220 to 264
  h.u32(0).u32(kNull).u32(0).u32(kNull).u32(kInline);              // 264 to 284
  h.text("main");                                                  // Virtual 16: the window name
  h.u32(kInline);                                                  // Virtual 24: the visible entry word
  h.u32(1).u32(0).u32(5);                                          // Virtual 28: the entry, integer 5
  h.u32(kInline);                                                  // Virtual 40: the item word
  // Virtual 44: the item.
  window_bytes(h, false, 2, 0);
  // The type 13 lands at 180, the font at 192 and the text scale at 208. The type decides what the
  // data word at 300 leads to: for 13 it is a string, which is why "feed" closes the body.
  h.zeros(24).u32(13).zeros(8).u32(1).u32(0).f32(0).f32(0).f32(0.5f).u32(0).zeros(8);  // 156 to 224
  h.u32(kInline).u32(0).u32(0xBAD);                                                      // 224 to 236
  for (int i = 0; i < 10; ++i) h.u32(kNull);
  h.u32(kInline).u32(kNull).u32(0).u32(kNull).f32(2.9f).u32(0xBAD).u32(kInline).u32(0);  // 276 to 308
  h.zeros(64);                                                                           // 308: statements
  h.text("t");                                    // Virtual 416: the item text
  h.u32(13).u32(kInline).u32(kNull);              // Virtual 420: the key handler
  h.text("a");                                    // Virtual 432: its action
  h.text("feed");                                 // Virtual 434: the item's name data
  // The block sizes must match the layout exactly. Temp holds the 12-byte menu list and the
  // 284-byte menu, 296 together; Virtual ends after the five bytes of "feed" at 434, so 439.
  // Adding a field to the fixture means working these out again.
  return h.body({296, 0, 0, 0, 439, 0, 0, 0, 0});
}

TEST(Menus, AHandWrittenMenuFileWithOneMenuAndOneItem) {
  const auto body = hand_written_menu_file();
  // The writer leaves the words the reader passes over zero; the hand fixture puts something there.
  ZoneWriter zw;
  zw.begin({}, {W::kMenuFile});
  W::MenuItem item{.window = {.rect = {.x = 2}},
                   .type = 13,
                   .font = 1,
                   .text_scale = 0.5f,
                   .text = "t",
                   .key_handlers = {{.key = 13, .action = "a"}},
                   .feeder = 2.9f,
                   .data_name = "feed"};
  W::Menu menu{.window = {.name = "main", .rect = {.x = 10}, .state_flags = 4},
               .visible_expr = statement_of({int_operand(5)}),
               .items = {item}};
  zw.menu_list({.name = "ui", .menus = {W::Ref<W::Menu>::of(menu)}});
  auto written = zw.body();
  // Patches a little-endian word at a body position counted from after the first 44 bytes. The
  // menu starts at 43 there: 24 bytes for the asset list with its entry, 12 for the menu list, 3
  // for "ui" and 4 for the menu word. The item starts at 352, after the 284-byte menu, "main" (5),
  // the entry word (4), the entry (12) and the item word (4).
  const auto put = [&](std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) written[44 + at + k] = static_cast<std::uint8_t>(v >> (8 * k));
  };
  put(43 + 172, 0xDEAD);  // the menu's word at 172
  put(352 + 232, 0xBAD);  // the item's slot at 232
  put(352 + 296, 0xBAD);  // and at 296
  EXPECT_EQ(written, body) << first_difference(written, body);

  // Decoding starts from the hand-written bytes and not from the writer's, so a mistake shared by
  // writer and reader can't make both halves of the test agree.
  const auto decoded = decode_body(body);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  EXPECT_EQ(decoded.assets[0].kind, ZoneAssetKind::MenuList);
  const auto list = decoded.get<MenuList>(0);
  EXPECT_EQ(text_of(list->name), "ui");
  ASSERT_EQ(list->menus.size(), 1u);
  const Menu& m = *list->menus[0];
  EXPECT_EQ(text_of(m.window.name), "main");
  EXPECT_EQ(m.window.rect.x, 10);
  EXPECT_EQ(m.window.state_flags, 4u);
  EXPECT_EQ(m.window.material, nullptr);
  EXPECT_EQ(m.item_count, 1u);
  ASSERT_EQ(m.visible_expr.size(), 1u);
  EXPECT_EQ(m.visible_expr[0]->kind, MenuExprEntry::Kind::IntOperand);
  EXPECT_EQ(m.visible_expr[0]->int_value, 5);
  EXPECT_TRUE(m.rect_x_expr.empty());
  ASSERT_EQ(m.items.size(), 1u);
  const MenuItem& i = m.items[0];
  EXPECT_EQ(i.window.name, nullptr);
  EXPECT_EQ(i.window.rect.x, 2);
  EXPECT_EQ(i.type, 13u);
  EXPECT_EQ(i.font, 1);
  EXPECT_EQ(i.text_scale, 0.5f);
  EXPECT_EQ(text_of(i.text), "t");
  ASSERT_EQ(i.key_handlers.size(), 1u);
  EXPECT_EQ(i.key_handlers[0].key, 13);
  EXPECT_EQ(text_of(i.key_handlers[0].action), "a");
  EXPECT_EQ(i.sound, nullptr);
  // The feeder is stored as the float 2.9 and read as an integer, cut toward zero.
  EXPECT_EQ(i.feeder, 2);
  ASSERT_TRUE(std::holds_alternative<SharedText>(i.type_data));
  EXPECT_EQ(text_of(std::get<SharedText>(i.type_data)), "feed");
}

TEST(Menus, NullWordsListNoMenuAndNoItem) {
  ZoneWriter zw;
  zw.begin({}, {W::kMenuFile});
  W::Menu menu{.window = {.name = "m"},
               .items = {W::MenuItem{.text = "1"}, std::nullopt, W::MenuItem{.text = "3"}}};
  // Three menu words of which two are null, and three items of which the middle one is null. Null
  // words are dropped and leave no empty place, so the item with text "3" moves from position 2 to
  // position 1. Code that needs the stored position of a menu or item can't take it from the
  // decoded index.
  zw.menu_list({.name = "ui", .menus = {W::Ref<W::Menu>::at(kNull), W::Ref<W::Menu>::of(menu), {}}});
  const auto decoded = decode(zw);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  const auto list = decoded.get<MenuList>(0);
  ASSERT_EQ(list->menus.size(), 1u);
  EXPECT_EQ(text_of(list->menus[0]->window.name), "m");
  ASSERT_EQ(list->menus[0]->items.size(), 2u);
  EXPECT_EQ(text_of(list->menus[0]->items[1].text), "3");
}

TEST(Menus, ANullMenuArrayIsEmptyWhateverItsCount) {
  ZoneWriter zw;
  zw.begin({}, {W::kMenuFile});
  // The count of 3 has no words behind it. A reader that trusted the count over the null array
  // word would take the bytes after the name for menu words.
  zw.menu_list({.name = "ui", .menus_word = kNull, .menu_count = 3});
  const auto decoded = decode(zw);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  EXPECT_TRUE(decoded.get<MenuList>(0)->menus.empty());
}

TEST(Menus, TwoMenuFilesShareAMenuByItsArrayWordOrItsAliasSlot) {
  ZoneWriter zw;
  zw.begin({}, {W::kMenuFile, W::kMenuFile});
  W::Place inline_word, insert_slot;
  // The two ways to make a menu nameable later: an inline menu is named by the address of its
  // array word, a menu behind an insert word by the slot set aside for it. The second file asks
  // for them in reverse order, so matching by position would fail, and the checks compare pointers
  // because an equal copy would not be sharing.
  zw.menu_list({.name = "a",
                .menus = {W::Ref<W::Menu>::of({.window = {.name = "x"}}, &inline_word),
                          W::Ref<W::Menu>::insert({.window = {.name = "y"}}, &insert_slot)}});
  zw.menu_list({.name = "b",
                .menus = {W::Ref<W::Menu>::at(insert_slot.word()), W::Ref<W::Menu>::at(inline_word.word())}});
  const auto decoded = decode(zw);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  const auto a = decoded.get<MenuList>(0);
  const auto b = decoded.get<MenuList>(1);
  ASSERT_EQ(b->menus.size(), 2u);
  EXPECT_EQ(b->menus[0].get(), a->menus[1].get());
  EXPECT_EQ(b->menus[1].get(), a->menus[0].get());
}

TEST(Menus, ItemDataFollowsTheItemType) {
  W::MenuListBox box{.text_288 = "cols",
                     .material = W::Ref<W::Material>::of(
                         {.name = "lb", .textures_word = 0, .constants_word = 0, .state_bits_word = 0})};
  // Column k carries k in its first word, so the last column kept tells how many were kept: with a
  // count of 3 the last one holds 2, and with 20 cut to 16 it holds 15.
  for (std::int32_t k = 0; k < 16; ++k) box.columns[static_cast<std::size_t>(k)][0] = k;
  const auto list_box = [&](std::int32_t columns) {
    W::MenuListBox b = box;
    b.column_count = columns;
    return W::MenuItem{.type = 6, .list_box = b};
  };
  W::MenuMulti multi{.word_388 = 7};
  multi.texts_0[0] = "first";
  multi.texts_128[31] = "last";
  multi.values[31] = 1.5f;
  ZoneWriter zw;
  zw.begin({}, {W::kMenuFile});
  // The stored column counts -1, 3 and 20 must come out as 0, 3 and 16, the record having room for
  // 16. Type 19 has an inline word but no data behind it, so it must consume nothing; if it did,
  // the type 4 item after it would be read from the wrong bytes.
  W::Menu menu{.items = {list_box(-1), list_box(3), list_box(20), W::MenuItem{.type = 12, .multi = multi},
                         W::MenuItem{.type = 13, .data_name = "feeder"},
                         W::MenuItem{.type = 19, .data_word = kInline},
                         W::MenuItem{.type = 4, .field_data = W::MenuFieldData{.floats = {1, 2, 3, 4}, .words = {5, 6, 7, 8}}},
                         W::MenuItem{.type = 0, .data_word = kNull}}};
  zw.menu_list({.name = "ui", .menus = {W::Ref<W::Menu>::of(menu)}});
  const auto decoded = decode(zw);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  const auto& items = decoded.get<MenuList>(0)->menus[0]->items;
  ASSERT_EQ(items.size(), 8u);
  for (const auto& [index, columns] : {std::pair{0, 0u}, std::pair{1, 3u}, std::pair{2, 16u}}) {
    SCOPED_TRACE(index);
    const auto& b = std::get<std::shared_ptr<const MenuListBox>>(items[static_cast<std::size_t>(index)].type_data);
    ASSERT_EQ(b->columns.size(), columns);
    // A list box with a negative count keeps no columns, and back() on an empty vector is
    // undefined.
    if (columns > 0) {
      EXPECT_EQ(b->columns.back().values[0], static_cast<std::int32_t>(columns - 1));
    }
    EXPECT_EQ(text_of(b->text_288), "cols");
    ASSERT_NE(b->material, nullptr);
    EXPECT_EQ(text_of(b->material->name), "lb");
  }
  const auto& m = std::get<std::shared_ptr<const MenuMulti>>(items[3].type_data);
  EXPECT_EQ(text_of(m->texts_0[0]), "first");
  EXPECT_EQ(m->texts_0[1], nullptr);
  EXPECT_EQ(text_of(m->texts_128[31]), "last");
  EXPECT_EQ(m->values[31], 1.5f);
  EXPECT_EQ(m->word_388, 7);
  EXPECT_EQ(text_of(std::get<SharedText>(items[4].type_data)), "feeder");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(items[5].type_data));
  const auto& field = std::get<std::shared_ptr<const MenuFieldData>>(items[6].type_data);
  EXPECT_EQ(field->floats, (std::array<float, 4>{1, 2, 3, 4}));
  EXPECT_EQ(field->words, (std::array<std::int32_t, 4>{5, 6, 7, 8}));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(items[7].type_data));
}

TEST(Menus, StatementsShareEntriesAndSkipNullWords) {
  ZoneWriter zw;
  zw.begin({}, {W::kMenuFile});
  W::Place shared;
  W::MenuStatement first;
  // The first statement has three entry words, the middle one null, and must decode to two
  // entries. The first entry is an operator, numbered by its second word (3). Its place is
  // recorded so that another statement can name it.
  first.entries = {W::Ref<W::MenuExprEntry>::of({.kind = 0, .second = 3, .third = 0xFFFF}, &shared),
                   W::Ref<W::MenuExprEntry>::at(kNull),
                   W::Ref<W::MenuExprEntry>::of({.kind = 1, .second = 2, .text = "s"})};
  W::MenuItem item;
  // Entry words are read after the first statement's entries: an address of one of them.
  item.statements[0] = first;
  item.statements[1].entries = {W::Ref<W::MenuExprEntry>::at(0)};  // patched below
  // A count of 0 with the inline marker reads nothing.
  item.statements[2] = {.count = 0, .word = kInline};
  // 0x3FC00000 is the bit pattern of 1.5f: operand type 1 takes the third word as float bits, not
  // as a number to convert.
  item.statements[3] = statement_of({{.kind = 1, .second = 1, .third = 0x3FC00000u}});
  // Writing once finds the shared entry's place; the second writing names it.
  {
    // The probe fills `shared` while writing the same zone with 0 in place of the address. Both
    // are one 4-byte word, so nothing moves and the place found here holds for the real writing.
    // The probe must keep the same asset list, names and items as the second writing, or the
    // address would be wrong.
    ZoneWriter probe;
    probe.begin({}, {W::kMenuFile});
    probe.menu_list({.name = "ui", .menus = {W::Ref<W::Menu>::of({.items = {item}})}});
  }
  item.statements[1].entries = {W::Ref<W::MenuExprEntry>::at(shared.word())};
  zw.menu_list({.name = "ui", .menus = {W::Ref<W::Menu>::of({.items = {item}})}});
  const auto decoded = decode(zw);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  const MenuItem& i = decoded.get<MenuList>(0)->menus[0]->items[0];
  // The statements decode by position: 0 is the visible test, 1 the text, 2 the material and 3 the
  // rectangle's x. The shared entry is compared by pointer, so it must be one object in both
  // statements.
  ASSERT_EQ(i.visible_expr.size(), 2u);
  EXPECT_EQ(i.visible_expr[0]->kind, MenuExprEntry::Kind::Operator);
  EXPECT_EQ(i.visible_expr[0]->int_value, 3);
  EXPECT_EQ(i.visible_expr[1]->kind, MenuExprEntry::Kind::StringOperand);
  EXPECT_EQ(text_of(i.visible_expr[1]->text), "s");
  ASSERT_EQ(i.text_expr.size(), 1u);
  EXPECT_EQ(i.text_expr[0].get(), i.visible_expr[0].get());
  EXPECT_TRUE(i.material_expr.empty());
  ASSERT_EQ(i.rect_x_expr.size(), 1u);
  EXPECT_EQ(i.rect_x_expr[0]->float_value, 1.5f);
}

TEST(Menus, DamagedMenusAreRefusedWithTheirReason) {
  struct Case {
    const char* what;
    std::function<void(ZoneWriter&)> write;
    ZoneError error;
  };
  const auto with_item = [](W::MenuItem item) {
    return W::MenuList{.name = "ui", .menus = {W::Ref<W::Menu>::of({.items = {std::move(item)}})}};
  };
  const auto with_menu = [](W::Menu menu) {
    return W::MenuList{.name = "ui", .menus = {W::Ref<W::Menu>::of(std::move(menu))}};
  };
  const auto expr = [&](W::MenuExprEntry e) {
    W::MenuItem item;
    item.statements[0] = statement_of({std::move(e)});
    return with_item(item);
  };
  // An address word keeps the block number in its top four bits and the offset plus one in the
  // rest: 0x40000001 is block 4 (Virtual), offset 0, and 0x90000001 names block 9 where the blocks
  // run from 0 to 8. A count of 0x40000000 four-byte words is exactly 2^32 bytes, which would wrap
  // to 0 in 32 bits. A well-formed address that leads to nothing of the wanted kind gives
  // bad_offset; a word not allowed in its place gives bad_pointer.
  const Case cases[] = {
      {"an operand of type 3", [&](ZoneWriter& zw) { zw.menu_list(expr({.kind = 1, .second = 3})); },
       ZoneError::invalid("menu operand type")},
      {"an entry of kind 2", [&](ZoneWriter& zw) { zw.menu_list(expr({.kind = 2})); },
       ZoneError::invalid("menu expression entry type")},
      {"an entry named where none was read",
       [&](ZoneWriter& zw) {
         W::MenuItem item;
         item.statements[0].entries = {W::Ref<W::MenuExprEntry>::at(0x40000001u)};
         zw.menu_list(with_item(item));
       },
       ZoneError::bad_offset({ZoneBlock::Virtual, 0})},
      {"an entry behind an insert word",
       [&](ZoneWriter& zw) {
         W::MenuItem item;
         item.statements[0].entries = {W::Ref<W::MenuExprEntry>::at(kInsert)};
         zw.menu_list(with_item(item));
       },
       ZoneError::bad_pointer(kInsert)},
      {"a statement's entries by address",
       [&](ZoneWriter& zw) { zw.menu_list(with_menu({.visible_expr = {.count = 1, .word = 0x40000001u}})); },
       ZoneError::bad_pointer(0x40000001u)},
      {"a statement word past the blocks with a count of 0",
       [&](ZoneWriter& zw) { zw.menu_list(with_menu({.visible_expr = {.count = 0, .word = 0x90000001u}})); },
       ZoneError::bad_pointer(0x90000001u)},
      {"a key handler chain whose second entry goes on behind an insert word",
       [&](ZoneWriter& zw) {
         zw.menu_list(with_menu({.key_handlers = {{.key = 1, .action = "a"}, {.key = 2, .next_word = kInsert}}}));
       },
       ZoneError::bad_pointer(kInsert)},
      {"items by address",
       [&](ZoneWriter& zw) { zw.menu_list(with_menu({.item_count = 1, .items_word = 0x40000001u})); },
       ZoneError::bad_pointer(0x40000001u)},
      {"an item count past 30 bits, before anything is placed",
       [&](ZoneWriter& zw) { zw.menu_list(with_menu({.item_count = 0x40000000u, .items_word = kInline})); },
       ZoneError::invalid("array too large")},
      {"a list box behind an insert word",
       [&](ZoneWriter& zw) { zw.menu_list(with_item({.type = 6, .data_word = kInsert})); },
       ZoneError::bad_pointer(kInsert)},
      {"a menu array behind an insert word",
       [](ZoneWriter& zw) { zw.menu_list({.name = "ui", .menus_word = kInsert, .menu_count = 1}); },
       ZoneError::bad_pointer(kInsert)},
      {"a menu array by address",
       [](ZoneWriter& zw) { zw.menu_list({.name = "ui", .menus_word = 0x40000001u, .menu_count = 1}); },
       ZoneError::bad_pointer(0x40000001u)},
      {"a menu count past 30 bits",
       [](ZoneWriter& zw) { zw.menu_list({.name = "ui", .menu_count = 0x40000000u}); },
       ZoneError::invalid("array too large")},
      {"a menu word naming the menu file's name, a string",
       [](ZoneWriter& zw) {
         // Virtual 8 really holds something, the string "ui", right after the 8-byte asset entry.
         // It is still refused, because an address must name an object of the kind asked for.
         zw.menu_list({.name = "ui", .menus = {W::Ref<W::Menu>::at(W::address_word(Block::Virtual, 8))}});
       },
       ZoneError::bad_offset({ZoneBlock::Virtual, 8})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ZoneWriter zw;
    zw.begin({}, {W::kMenuFile});
    c.write(zw);
    const auto decoded = decode(zw);
    ASSERT_FALSE(decoded.summary.has_value());
    EXPECT_EQ(decoded.summary.error(), c.error) << decoded.summary.error().text();
  }
}

TEST(Menus, StoredFloatsBecomeIntegersSaturatedAndNaNSafe) {
  struct Case {
    float in;
    std::int32_t out;
  };
  // Converting NaN or an out-of-range float to an integer with a plain cast is undefined, so the
  // range has to be tested first. 2147483520 is 2^31 - 128, the largest float below 2^31, and must
  // pass through unchanged; 3e9 is past the range and stops at the limit.
  const Case cases[] = {
      {2.9f, 2},
      {-2.9f, -2},
      {std::nanf(""), 0},
      {3e9f, std::numeric_limits<std::int32_t>::max()},
      {-3e9f, std::numeric_limits<std::int32_t>::min()},
      {2147483520.0f, 2147483520},
      {-std::numeric_limits<float>::infinity(), std::numeric_limits<std::int32_t>::min()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(util::saturating_int(c.in), c.out);
  }
}

}  // namespace
}  // namespace assets::zone

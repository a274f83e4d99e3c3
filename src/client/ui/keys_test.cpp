/*
 * Drives menu_key and activate_item against small menus built in memory and checks the resulting
 * menu state and what a recording environment noted. Each test builds its own UiState and
 * RecordingEnv, fills in dvars, feeder row counts and the clock, then places focus and cursor,
 * sends keys and reads both objects back. Scripts are written as "play <name>", so env.sounds
 * shows which scripts ran and in what order. menu_key takes its menu by index, so many tests never
 * open the menu, and there the open stack stays empty. Dvars have to be set before begin_edit,
 * because the edit text is loaded from them.
 */
#include "client/ui/keys.h"

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/ui/geometry.h"
#include "client/ui/roles.h"
#include "client/ui/runtime.h"
#include "client/ui/testing/menus.h"
#include "client/ui/testing/recording_env.h"
#include "client/ui/values.h"

namespace ui {
namespace {

using menu_roles::ItemScript;
using testing::ChoiceSpec;
using testing::ItemSpec;
using testing::MenuSpec;
using testing::RecordingEnv;
using Strings = std::vector<std::string>;

constexpr std::uint32_t key(MenuKey k) { return special_key(k); }

// Writes straight into the slot for that script kind, so a second call for the same kind replaces
// the earlier text.
void set_script(ItemSpec& s, ItemScript which, std::string text) { s.scripts[static_cast<std::size_t>(which)] = std::move(text); }

// Builds a shown item whose action script names the item: activating "a" leaves "action_a" in
// env.sounds. The name is copied into the spec, not moved, because the script text is still built
// from it on the next line.
ItemSpec item(std::string name, std::uint32_t type, float x, float y, float w = 200, float h = 20) {
  ItemSpec s{.name = name, .type = type, .window = {.rect = {.x = x, .y = y, .w = w, .h = h}, .initial_flags = kItemShown}};
  set_script(s, ItemScript::Action, "play action_" + name);
  return s;
}

// Any item type bound to a dvar can be built here; the tests use it for bind, slider, multi-choice
// and yes/no items as well as text fields. The item sits at x 100 and is 200 by 20, so a cursor at
// x 150 and y + 5 is on it.
ItemSpec edit_field(std::string name, std::uint32_t type, float y, std::string dvar) {
  ItemSpec s = item(std::move(name), type, 100, y);
  s.dvar = std::move(dvar);
  return s;
}

// A list box at (100, 100) showing 5 rows of 16 units, fed by feeder 1.
ItemSpec list_box(std::int32_t rows_not_selectable = 0) {
  // The height holds 5 whole rows, 5 * 16 = 80, and leaves 2 units over, so a point can be inside
  // the box and on no row.
  ItemSpec s = item("list", kItemTypeList, 100, 100, 200, 82);
  s.feeder = 1;
  s.element_height = 16;
  s.double_click = "play double";
  s.rows_not_selectable = rows_not_selectable;
  return s;
}

// The menu covers 640 by 480 from the origin, so the cursor positions used below are inside it
// unless a test gives it a smaller rectangle.
MenuSpec menu(std::string name, std::vector<ItemSpec> items, std::uint32_t static_flags = 0) {
  return {.name = std::move(name), .window = {.rect = {.x = 0, .y = 0, .w = 640, .h = 480}, .static_flags = static_flags},
          .items = std::move(items)};
}

// The wait is entered without focusing the item, and it must end without a focus too: while it
// lasts, Enter, Tab and the mouse keys may not have their usual effect on the menu.
TEST(MenuKey, ABindWaitSwallowsEveryKeyAndEscapeCancelsIt) {
  UiState ui = testing::state_of({menu("controls", {edit_field("bind", kItemTypeBind, 100, "+attack")})});
  RecordingEnv env;
  menu_open(ui, env, "controls");
  activate_item(ui, env, 0, 0, false);
  ASSERT_TRUE(ui.bind_wait);
  // The cursor is moved off the item so that Mouse1 and the wheel are shown to be swallowed
  // wherever they happen.
  ui.cursor = {600, 10};
  for (const std::uint32_t code : {std::uint32_t{'a'}, key(MenuKey::Enter), key(MenuKey::Tab), key(MenuKey::Mouse1),
                                   key(MenuKey::WheelDown), key(MenuKey::Backspace)}) {
    EXPECT_TRUE(menu_key(ui, env, 0, code, true)) << code;
    EXPECT_TRUE(ui.bind_wait) << code;
  }
  EXPECT_FALSE(env.changed_anything());
  EXPECT_EQ(ui.menus[0].focused_item, std::nullopt);
  EXPECT_TRUE(menu_key(ui, env, 0, key(MenuKey::Escape), true));
  EXPECT_FALSE(ui.bind_wait);
  EXPECT_EQ(ui.open_stack.size(), 1u);  // escape did nothing else
}

// The click at (20, 20) misses the top menu, which covers 300 to 400 both ways, and hits item "l"
// of the lower one. A plain top menu passes it down and reports it consumed, a modal one consumes
// it without passing it down, and a full-screen one does neither, so the caller goes on to the
// key's binds.
TEST(MenuKey, AClickOutsideTheTopMenuIsRoutedUnlessItIsModalOrFullScreen) {
  struct Case {
    std::uint32_t static_flags;
    std::uint32_t full_screen;
    bool routed;
    bool consumed;
  };
  const Case cases[] = {{0, 0, true, true}, {kMenuModal, 0, false, true}, {0, 1, false, false}};
  for (const Case& c : cases) {
    MenuSpec top = menu("top", {item("t", 1, 300, 300, 50, 20)}, c.static_flags);
    top.window.rect = {.x = 300, .y = 300, .w = 100, .h = 100};
    top.full_screen = c.full_screen;
    UiState ui = testing::state_of({menu("lower", {item("l", 1, 10, 10, 50, 20)}), top});
    RecordingEnv env;
    menu_open(ui, env, "lower");
    menu_open(ui, env, "top");
    ui.cursor = {20, 20};
    // Index 1 is the top menu; the press is always handed to that one, and reaching the lower menu
    // is menu_key's work.
    EXPECT_EQ(menu_key(ui, env, 1, key(MenuKey::Mouse1), true), c.consumed);
    EXPECT_EQ(env.sounds == Strings{"action_l"}, c.routed) << c.static_flags << " " << c.full_screen;
  }
}

// Keeps the menu state and its environment together, since every menu_key call needs both and the
// dvar written by the edit is checked in the environment.
struct Editing {
  UiState ui;
  RecordingEnv env;
};

// One edit field of the type on dvar ui_text, editing `text` with the cursor at `cursor`.
Editing editing(std::uint32_t type, std::string text, std::size_t cursor, std::uint8_t overwrite = 1,
                std::int32_t max_chars = 0) {
  ItemSpec field = edit_field("field", type, 100, "ui_text");
  set_script(field, ItemScript::Accept, "play accepted");
  field.max_chars = max_chars;
  Editing e{testing::state_of({menu("m", {field})}), {}};
  // Has to come before begin_edit, which takes the starting text from the dvar.
  e.env.dvars["ui_text"] = std::move(text);
  begin_edit(e.ui, e.env, 0, 0);
  // Cursor and overwrite mode are set after begin_edit so that the case's values stand whatever
  // begin_edit chose. The cursor is not checked against the text, which lets a case start past the
  // end.
  e.ui.menus[0].items[0].edit_cursor = cursor;
  e.ui.edit_overwrite = overwrite;
  return e;
}

// A refused character is still consumed, so it never falls through to the key's binds. Refusal
// comes in two forms: some kinds drop the character and keep editing, others also end the edit.
TEST(EditField, TypedCharactersFollowTheFieldKind) {
  struct Case {
    std::uint32_t type;
    std::string before;
    std::uint32_t code;
    std::string after;
    bool still_editing;
  };
  // Type 17 turns a comma into a point, and 'e' ends its edit with "1" kept; type 9 likewise ends
  // on 'x'. Type 16 takes '-' but drops '!' and the space while editing goes on. '@', control
  // codes such as 0x1F, 0x7F and 0x9F, and the surrogate 0xD800 are dropped without ending the
  // edit.
  const Case cases[] = {
      {18, "", 'a', "A", true},        {18, "", U'é', "é", true},  // only a to z are upper-cased
      {17, "1", ',', "1.", true},      {17, "1", '5', "15", true},   {17, "1", 'e', "1", false},
      {9, "12", 'x', "12", false},     {9, "12", '3', "123", true},
      {16, "ab", '-', "ab-", true},    {16, "ab", '!', "ab", true},  {16, "ab", ' ', "ab", true},
      {4, "ab", '@', "ab", true},      {18, "ab", '@', "ab", true},  {4, "ab", 0x1F, "ab", true},
      {4, "ab", 0x7F, "ab", true},     {4, "ab", 0x9F, "ab", true},  {4, "ab", 0xD800, "ab", true},
      {4, "ab", U'€', "ab€", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << c.code);
    Editing e = editing(c.type, c.before, c.before.size());
    EXPECT_TRUE(menu_key(e.ui, e.env, 0, c.code, true));
    const ItemState& state = e.ui.menus[0].items[0];
    EXPECT_EQ(state.edit_text, c.after);
    EXPECT_EQ(state.editing != 0, c.still_editing);
    EXPECT_EQ(e.env.dvars["ui_text"], c.after);  // every handled key writes the dvar
  }
}

// A colour code is a caret followed by a digit. The cursor must not come to rest between the two,
// or the next deletion would leave half a code in the text.
TEST(EditField, CursorKeysAndDeletionTreatAColourCodeAsOneUnit) {
  struct Case {
    std::string before;
    std::size_t cursor;
    MenuKey key;
    std::string after;
    std::size_t cursor_after;
  };
  // In "ab^3" Backspace at 4 removes both characters and leaves the cursor at 2, but in "ab^x" it
  // removes only the x, since ^x is no code. Right from 0 in "^1a^2b" passes ^1, the letter a and
  // ^2 and stops at 5, before b. A cursor of 9 in "abc" counts as 3, so Left gives 2. At either
  // end of the text the keys change nothing.
  const Case cases[] = {
      {"ab^3", 4, MenuKey::Backspace, "ab", 2}, {"ab^3", 4, MenuKey::Left, "ab^3", 2},
      {"ab^3", 2, MenuKey::Right, "ab^3", 4},   {"^1a^2b", 0, MenuKey::Right, "^1a^2b", 5},
      {"ab^x", 4, MenuKey::Backspace, "ab^", 3}, {"ab", 0, MenuKey::Backspace, "ab", 0},
      {"ab", 0, MenuKey::Left, "ab", 0},         {"ab", 2, MenuKey::Right, "ab", 2},
      {"abc", 1, MenuKey::Delete, "ac", 1},      {"abc", 3, MenuKey::Delete, "abc", 3},
      {"abc", 2, MenuKey::Home, "abc", 0},       {"abc", 0, MenuKey::End, "abc", 3},
      {"aé", 2, MenuKey::Backspace, "a", 1},     {"abc", 9, MenuKey::Left, "abc", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.before << " " << c.cursor << " " << static_cast<int>(c.key));
    Editing e = editing(4, c.before, c.cursor);
    EXPECT_TRUE(menu_key(e.ui, e.env, 0, key(c.key), true));
    EXPECT_EQ(e.ui.menus[0].items[0].edit_text, c.after);
    EXPECT_EQ(e.ui.menus[0].items[0].edit_cursor, c.cursor_after);
  }
}

TEST(EditField, InsertAndOverwriteKeepToTheLimits) {
  // 255 characters is the longest text a field holds even with max_chars 0, which sets no limit of
  // its own.
  const std::string full(255, 'a');
  struct Case {
    std::string before;
    std::size_t cursor;
    std::uint8_t overwrite;
    std::int32_t max_chars;
    std::string after;
    std::size_t cursor_after;
  };
  // Inserting is refused once the text is at its limit, even in the middle: "abc" at 1 with a
  // limit of 3 stays as it is. Overwriting at 2 still works there and gives "abx", because the
  // length does not grow, while at 3 it would append and is refused. Overwriting replaces a single
  // character, so "a^1" at 1 becomes "ax1" and the colour code is broken up.
  const Case cases[] = {
      {"abc", 1, 0, 0, "axbc", 2}, {"abc", 1, 1, 0, "axc", 2},  {"abc", 3, 1, 0, "abcx", 4},
      {"abc", 3, 0, 3, "abc", 3},  {"abc", 1, 0, 3, "abc", 1},  {"abc", 3, 1, 3, "abc", 3},
      {"abc", 2, 1, 3, "abx", 3},  {"a^1", 1, 1, 0, "ax1", 2},  {full, 255, 0, 0, full, 255},
      {full, 255, 1, 0, full, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.before.size() << " " << c.cursor << " " << int{c.overwrite} << " " << c.max_chars);
    Editing e = editing(4, c.before, c.cursor, c.overwrite, c.max_chars);
    EXPECT_TRUE(menu_key(e.ui, e.env, 0, 'x', true));
    EXPECT_EQ(e.ui.menus[0].items[0].edit_text, c.after);
    EXPECT_EQ(e.ui.menus[0].items[0].edit_cursor, c.cursor_after);
  }
  // The mode starts at 1 here and belongs to the whole UI state, not to the field, so a toggle
  // carries over to the next field edited.
  Editing e = editing(4, "abc", 1);
  EXPECT_TRUE(menu_key(e.ui, e.env, 0, key(MenuKey::Insert), true));
  EXPECT_EQ(e.ui.edit_overwrite, 0);
  EXPECT_TRUE(menu_key(e.ui, e.env, 0, key(MenuKey::Insert), true));
  EXPECT_EQ(e.ui.edit_overwrite, 1);
}

TEST(EditField, EnterAcceptsEscapeDropsAndUpDownTabMoveToTheNextField) {
  Editing enter = editing(4, "name", 4);
  EXPECT_TRUE(menu_key(enter.ui, enter.env, 0, key(MenuKey::Enter), true));
  EXPECT_EQ(enter.ui.menus[0].items[0].editing, 0);
  EXPECT_EQ(enter.env.sounds, Strings{"accepted"});
  // Enter writes the text to the dvar although nothing was typed.
  EXPECT_EQ(enter.env.dvar_writes.back(), (std::pair<std::string, std::string>{"ui_text", "name"}));

  Editing escape = editing(4, "name", 4);
  EXPECT_TRUE(menu_key(escape.ui, escape.env, 0, key(MenuKey::Escape), true));
  EXPECT_EQ(escape.ui.menus[0].items[0].editing, 0);
  EXPECT_TRUE(escape.env.sounds.empty());
  EXPECT_EQ(escape.ui.open_stack.size(), 0u);  // never opened; escape stayed with the field

  UiState ui = testing::state_of({menu("m", {edit_field("first", 4, 100, "ui_a"), item("button", 1, 100, 130),
                                             edit_field("second", 4, 160, "ui_b")})});
  RecordingEnv env;
  env.dvars["ui_b"] = "xyz";
  set_focus(ui, env, 0, 0);
  begin_edit(ui, env, 0, 0);
  // Down goes to the next item in order, which is the button, and does not skip ahead to the next
  // edit field.
  EXPECT_TRUE(menu_key(ui, env, 0, key(MenuKey::Down), true));
  EXPECT_EQ(ui.menus[0].focused_item, 1u);
  EXPECT_EQ(ui.menus[0].items[0].editing, 0);  // a button takes the focus without editing
  EXPECT_EQ(ui.menus[0].items[1].editing, 0);
  set_focus(ui, env, 0, 0);
  begin_edit(ui, env, 0, 0);
  EXPECT_TRUE(menu_key(ui, env, 0, key(MenuKey::Up), true));  // wraps to the last field
  EXPECT_EQ(ui.menus[0].focused_item, 2u);
  EXPECT_EQ(ui.menus[0].items[2].editing, 1);
  // Moving to a field with Up starts its edit with the cursor at the end of "xyz"; compare the
  // full-field move below, which starts at 0.
  EXPECT_EQ(ui.menus[0].items[2].edit_cursor, 3u);
}

// The third digit is first stored, giving "123", and only then does the field, now at its limit of
// 3, hand focus and editing to the next one. The cursor lands at 0 there, not at the end, so
// typing runs on from the start of the second field.
TEST(EditField, AFullFieldMovesOnToTheNextFieldAtItsStart) {
  ItemSpec first = edit_field("first", 9, 100, "ui_a");
  first.max_chars = 3;
  first.next_when_full = 1;
  UiState ui = testing::state_of({menu("m", {first, edit_field("second", 4, 130, "ui_b")})});
  RecordingEnv env;
  env.dvars["ui_a"] = "12";
  env.dvars["ui_b"] = "xyz";
  set_focus(ui, env, 0, 0);
  begin_edit(ui, env, 0, 0);
  EXPECT_TRUE(menu_key(ui, env, 0, '3', true));
  EXPECT_EQ(env.dvars["ui_a"], "123");
  EXPECT_EQ(ui.menus[0].focused_item, 1u);
  EXPECT_EQ(ui.menus[0].items[0].editing, 0);
  EXPECT_EQ(ui.menus[0].items[1].editing, 1);
  EXPECT_EQ(ui.menus[0].items[1].edit_cursor, 0u);
}

TEST(EditField, TheScrollKeepsTheCursorInsideThePaintedCharacters) {
  ItemSpec field = edit_field("field", 4, 100, "ui_text");
  // Limits only how many characters are painted, not how many can be typed; the text below has six
  // visible characters.
  field.max_paint_chars = 3;
  UiState ui = testing::state_of({menu("m", {field})});
  RecordingEnv env;
  env.dvars["ui_text"] = "ab^1cdef";
  begin_edit(ui, env, 0, 0);
  const ItemState& state = ui.menus[0].items[0];
  struct Step {
    MenuKey key;
    std::size_t cursor;
    std::size_t scroll;
  };
  // Stepping back three visible characters from the end passes f, e and d; from before d they are c (with
  // its colour code), b and a.
  const Step steps[] = {{MenuKey::End, 8, 5}, {MenuKey::Left, 7, 5}, {MenuKey::Home, 0, 0}, {MenuKey::End, 8, 5},
                        {MenuKey::Left, 7, 5}, {MenuKey::Left, 6, 5}, {MenuKey::Left, 5, 5}, {MenuKey::Left, 4, 4},
                        {MenuKey::Left, 2, 2}};
  // The steps run on one field, each from where the last one left it, so their order matters.
  // After End the scroll is 5 and d, e and f show; Left leaves it alone until the cursor passes 5,
  // then the scroll follows the cursor to 4, and on to 2 when the colour code is jumped.
  for (const Step& s : steps) {
    EXPECT_TRUE(menu_key(ui, env, 0, key(s.key), true));
    EXPECT_EQ(state.edit_cursor, s.cursor) << static_cast<int>(s.key);
    EXPECT_EQ(state.edit_scroll, s.scroll) << static_cast<int>(s.key);
  }
}

struct ListCase {
  MenuKey key;
  std::int32_t cursor, top;  // before
  std::int32_t cursor_after, top_after;
};

// Runs each case on a fresh ten-row list with the given selection and top row. The cursor is kept
// off the list, so the keys, the wheel included, reach it through the focus.
void run_list_cases(std::int32_t rows_not_selectable, std::span<const ListCase> cases) {
  for (const ListCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.key) << " " << c.cursor << " " << c.top);
    UiState ui = testing::state_of({menu("m", {list_box(rows_not_selectable)})});
    RecordingEnv env;
    env.rows[1] = 10;
    set_focus(ui, env, 0, 0);
    ui.cursor = {600, 10};
    // The largest top row is 6, although 5 rows show and row 9 is already in view from top 5. Free
    // scrolling can therefore go one row further than selecting the last row does.
    ASSERT_EQ(list_max_top(ui, env, 0, 0), 6);
    ItemState& state = ui.menus[0].items[0];
    state.list_cursor = c.cursor;
    state.list_top = c.top;
    // The key is consumed even when the list is already at its end and nothing moves.
    EXPECT_TRUE(menu_key(ui, env, 0, key(c.key), true));
    EXPECT_EQ(state.list_cursor, c.cursor_after);
    EXPECT_EQ(state.list_top, c.top_after);
  }
}

// Only the top row moves and the selection stays at 0. Movement is clamped to 0 to 6: a page down
// from 4 stops at 6, and a page up from 4 stops at 0.
TEST(ListBox, RowsNotSelectableScrollWithinTheRange) {
  const ListCase cases[] = {
      {MenuKey::PageDown, 0, 4, 0, 6}, {MenuKey::PageDown, 0, 6, 0, 6}, {MenuKey::PageUp, 0, 4, 0, 0},
      {MenuKey::Down, 0, 6, 0, 6},     {MenuKey::Up, 0, 0, 0, 0},       {MenuKey::Down, 0, 2, 0, 3},
      {MenuKey::End, 0, 0, 0, 6},      {MenuKey::Home, 0, 5, 0, 0},     {MenuKey::WheelDown, 0, 1, 0, 2},
  };
  run_list_cases(1, cases);
}

// The list scrolls just far enough to show the new row: Down from 4 at top 0 selects 5 and sets
// top 1, showing rows 1 to 5. End selects 9 at top 5, not at the largest top of 6. A page moves
// the top as well as the selection, so PageDown from 0 gives 5 and 5 although top 1 would show row
// 5.
TEST(ListBox, SelectableRowsMoveTheSelectionAndScrollItIntoView) {
  const ListCase cases[] = {
      {MenuKey::Down, 0, 0, 1, 0},  {MenuKey::Down, 4, 0, 5, 1},    {MenuKey::Down, 9, 5, 9, 5},
      {MenuKey::Up, 0, 0, 0, 0},    {MenuKey::Up, 5, 5, 4, 4},      {MenuKey::End, 0, 0, 9, 5},
      {MenuKey::Home, 9, 5, 0, 0},  {MenuKey::PageDown, 0, 0, 5, 5}, {MenuKey::PageUp, 9, 5, 4, 0},
      {MenuKey::WheelUp, 3, 0, 2, 0},
  };
  run_list_cases(0, cases);
}

// Feeder 1 is given no row count. Keys are still consumed, but no row may be reported to the
// shell, since End on zero rows has no last row to select.
TEST(ListBox, AnEmptyListIgnoresNavigationAndTellsTheShellNothing) {
  UiState ui = testing::state_of({menu("m", {list_box()})});
  RecordingEnv env;
  set_focus(ui, env, 0, 0);
  for (const MenuKey k : {MenuKey::Down, MenuKey::End, MenuKey::Home, MenuKey::PageDown}) {
    EXPECT_TRUE(menu_key(ui, env, 0, key(k), true));
  }
  EXPECT_TRUE(env.feeder_selects.empty());
  EXPECT_EQ(ui.menus[0].items[0].list_top, 0);
}

// The double-click script runs before the action script and does not replace it. The limit is
// exclusive: 1450 - 1150 = 300 counts as a new single click, which then starts the pair that 1500
// completes.
TEST(ListBox, TheSameRowClickedTwiceWithin300MsIsADoubleClick) {
  UiState ui = testing::state_of({menu("m", {list_box()})});
  RecordingEnv env;
  env.rows[1] = 10;
  set_focus(ui, env, 0, 0);
  const auto click = [&](std::int32_t at_ms, std::int32_t row) {
    env.now_ms = at_ms;
    // Cleared before each press so the returned list holds only what this click ran.
    env.sounds.clear();
    // Aims 5 units into the row, counted from the box top at 100: row 2 gives 100 + 32 + 5 = 137.
    // The list is not scrolled, so shown rows and list rows agree.
    ui.cursor = {150, 100 + 16.0f * static_cast<float>(row) + 5};
    EXPECT_TRUE(menu_key(ui, env, 0, key(MenuKey::Mouse1), true));
    return env.sounds;
  };
  EXPECT_EQ(click(1000, 2), Strings{"action_list"});
  EXPECT_EQ(click(1100, 2), (Strings{"double", "action_list"}));
  EXPECT_EQ(click(1150, 3), Strings{"action_list"});  // another row
  EXPECT_EQ(click(1450, 3), Strings{"action_list"});  // 300 ms on
  EXPECT_EQ(click(1500, 3), (Strings{"double", "action_list"}));
  EXPECT_EQ(ui.menus[0].items[0].list_cursor, 3);
  EXPECT_EQ(env.feeder_selects.back(), (std::pair<std::int32_t, std::int32_t>{1, 3}));
  // Below the rows shown, still inside the box: no row, and the action runs all the same.
  env.sounds.clear();
  // The rows end at 100 + 80 = 180 and the box at 182, so 181 lies between them. The clock still
  // reads 1500, yet no double click follows, because no row was hit.
  ui.cursor = {150, 181};
  EXPECT_TRUE(menu_key(ui, env, 0, key(MenuKey::Mouse1), true));
  EXPECT_EQ(env.sounds, Strings{"action_list"});
  EXPECT_EQ(ui.menus[0].items[0].list_cursor, 3);
}

// The arrows scroll the view and leave the selection alone even though the rows are selectable, so
// the shell hears of no selection.
TEST(ListBox, ScrollBarClicksScrollAndStartDrags) {
  UiState ui = testing::state_of({menu("m", {list_box()})});
  RecordingEnv env;
  env.rows[1] = 10;
  env.now_ms = 1000;
  set_focus(ui, env, 0, 0);
  ItemState& state = ui.menus[0].items[0];
  state.list_top = 3;
  ui.cursor = {290, 175};  // the down arrow
  EXPECT_TRUE(menu_key(ui, env, 0, key(MenuKey::Mouse1), true));
  EXPECT_EQ(state.list_top, 4);
  EXPECT_EQ(ui.drag.kind, DragKind::ListDown);
  // Both times count from the press at 1000: the first step of the held arrow is due after 150 ms,
  // and the repeat time lies 500 ms on.
  EXPECT_EQ(ui.drag.repeat_at_ms, 1500);
  EXPECT_EQ(ui.drag.step_at_ms, 1150);
  ui.cursor = {290, 105};  // the up arrow
  EXPECT_TRUE(menu_key(ui, env, 0, key(MenuKey::Mouse1), true));
  EXPECT_EQ(state.list_top, 3);
  EXPECT_EQ(ui.drag.kind, DragKind::ListUp);
  EXPECT_TRUE(env.feeder_selects.empty());
}

TEST(MenuKey, MouseTwoStepsChoicesBackAndLeavesOtherItemsAlone) {
  ItemSpec choice = edit_field("choice", kItemTypeMultiChoice, 100, "ui_quality");
  // The dvar holds one of the texts, not a label, so stepping back from "low" writes "off".
  choice.choices = ChoiceSpec{.labels = {"Off", "Low", "High", "Max"}, .texts = {"off", "low", "high", "max"}};
  ItemSpec yes_no = edit_field("yesno", kItemTypeYesNo, 130, "ui_yes");
  ItemSpec text = item("text", 1, 100, 160);
  // The same presses run in a plain and in a modal menu, because only the return value for an item
  // that ignores the key may differ.
  for (const std::uint32_t flags : {0u, kMenuModal}) {
    UiState ui = testing::state_of({menu("m", {choice, yes_no, text}, flags)});
    RecordingEnv env;
    env.dvars["ui_quality"] = "low";
    env.dvars["ui_yes"] = "1";
    menu_open(ui, env, "m");
    const auto press = [&](std::size_t focus, float y) {
      // Focus and cursor are put on the same item, so the press cannot be taken for a click away
      // from the focused one.
      set_focus(ui, env, 0, focus);
      ui.cursor = {150, y};
      return menu_key(ui, env, 0, key(MenuKey::Mouse2), true);
    };
    EXPECT_TRUE(press(0, 105));
    EXPECT_EQ(env.dvars["ui_quality"], "off");
    EXPECT_TRUE(press(1, 135));
    EXPECT_EQ(env.dvars["ui_yes"], "0");
    EXPECT_EQ(press(2, 165), flags == kMenuModal);  // a text item does not take mouse 2
    EXPECT_EQ(env.sounds, (Strings{"action_choice", "action_yesno"}));
  }
}

// Unlike the arrow keys, the wheel must not move the focus when there is no list, and it must not
// reach the key's binds either.
TEST(MenuKey, AWheelTurnIsConsumedEvenWithNoListToMove) {
  UiState ui = testing::state_of({menu("m", {item("a", 1, 100, 100), item("b", 1, 100, 130)})});
  RecordingEnv env;
  set_focus(ui, env, 0, 0);
  ui.cursor = {600, 10};
  EXPECT_TRUE(menu_key(ui, env, 0, key(MenuKey::WheelDown), true));
  EXPECT_TRUE(menu_key(ui, env, 0, key(MenuKey::WheelUp), true));
  EXPECT_EQ(ui.menus[0].focused_item, 0u);
  EXPECT_FALSE(env.changed_anything());
}

// The wheel works on the list without giving it the focus, so the keyboard stays with the item
// that had it.
TEST(MenuKey, TheListUnderTheCursorTakesTheWheelBeforeTheFocusedItem) {
  UiState ui = testing::state_of({menu("m", {item("a", 1, 400, 400), list_box()})});
  RecordingEnv env;
  env.rows[1] = 10;
  set_focus(ui, env, 0, 0);
  ui.cursor = {150, 120};
  EXPECT_TRUE(menu_key(ui, env, 0, key(MenuKey::WheelDown), true));
  EXPECT_EQ(ui.menus[0].items[1].list_cursor, 1);
  EXPECT_EQ(ui.menus[0].focused_item, 0u);
}

TEST(MenuKey, WithoutAFocusedItemArrowsMoveTheFocusAndOtherKeysPass) {
  UiState ui = testing::state_of({menu("m", {item("a", 1, 100, 100), item("b", 1, 100, 130), item("c", 1, 100, 160)})});
  RecordingEnv env;
  // Enter is consumed with nothing focused, and no item is activated or focused by it.
  EXPECT_TRUE(menu_key(ui, env, 0, key(MenuKey::Enter), true));
  EXPECT_EQ(ui.menus[0].focused_item, std::nullopt);
  EXPECT_FALSE(menu_key(ui, env, 0, 'x', true));
  EXPECT_FALSE(menu_key(ui, env, 0, key(MenuKey::Home), true));
  // From no focus, Down lands on the second item, as if the first had been focused.
  EXPECT_TRUE(menu_key(ui, env, 0, key(MenuKey::Down), true));
  EXPECT_EQ(ui.menus[0].focused_item, 1u);
  EXPECT_TRUE(menu_key(ui, env, 0, key(MenuKey::Tab), true));
  EXPECT_EQ(ui.menus[0].focused_item, 2u);
  EXPECT_TRUE(menu_key(ui, env, 0, key(MenuKey::Enter), true));
  EXPECT_EQ(env.sounds, Strings{"action_c"});
  EXPECT_FALSE(menu_key(ui, env, 0, key(MenuKey::Other) + 5, true));
}

// Precedence is the menu's script, then the focused item's. A decoration's key script also runs
// without the focus, while an ordinary unfocused item's does not and its key is passed on.
TEST(MenuKey, KeyScriptsOfTheMenuComeBeforeThoseOfItsItems) {
  ItemSpec focused = item("focused", 1, 100, 100);
  focused.key_scripts = {{'q', "play item_q"}, {'w', "play item_w"}, {13, "play item_enter"}};
  ItemSpec decoration = item("decoration", 1, 100, 130);
  decoration.window.static_flags = kDecorationItem;
  decoration.key_scripts = {{'e', "play decoration_e"}};
  ItemSpec unfocused = item("unfocused", 1, 100, 160);
  unfocused.key_scripts = {{'r', "play unfocused_r"}};
  MenuSpec m = menu("m", {focused, decoration, unfocused});
  // 27 is matched by the escape key and 13 by enter. A script on 27 replaces the usual escape
  // handling, so m.escape below must not run. 'q' also answers a typed 'Q'.
  m.key_scripts = {{'q', "play menu_q"}, {27, "play menu_escape"}};
  m.escape = "play escape";
  UiState ui = testing::state_of({m});
  RecordingEnv env;
  set_focus(ui, env, 0, 0);
  struct Case {
    std::uint32_t code;
    bool consumed;
    Strings sounds;
  };
  const Case cases[] = {
      {'Q', true, {"menu_q"}},        {'w', true, {"item_w"}},  {'e', true, {"decoration_e"}},
      {'r', false, {}},               {key(MenuKey::Escape), true, {"menu_escape"}},
      {key(MenuKey::Enter), true, {"item_enter"}},
  };
  for (const Case& c : cases) {
    env.sounds.clear();
    EXPECT_EQ(menu_key(ui, env, 0, c.code, true), c.consumed) << c.code;
    EXPECT_EQ(env.sounds, c.sounds) << c.code;
  }
}

// A script on 13 is passed over for these item types, since running it would stop Enter from
// activating the row or stepping the value.
TEST(MenuKey, EnterOnAListOrChoiceHasNoKeyValue) {
  ItemSpec list = list_box();
  list.key_scripts = {{13, "play list_enter"}};
  ItemSpec yes_no = edit_field("yesno", kItemTypeYesNo, 300, "ui_yes");
  yes_no.key_scripts = {{13, "play yesno_enter"}};
  UiState ui = testing::state_of({menu("m", {list, yes_no})});
  RecordingEnv env;
  env.rows[1] = 10;
  set_focus(ui, env, 0, 0);
  EXPECT_TRUE(menu_key(ui, env, 0, key(MenuKey::Enter), true));
  EXPECT_EQ(env.sounds, Strings{"action_list"});  // activated, not scripted
  set_focus(ui, env, 0, 1);
  // ui_yes was never set, and one step forward from that gives "1".
  EXPECT_TRUE(menu_key(ui, env, 0, key(MenuKey::Enter), true));
  EXPECT_EQ(env.dvars["ui_yes"], "1");
}

// A present but empty escape script counts as a script: it does nothing and keeps the menus open.
// Only with no script at all does escape close everything, top menu first, and not when a
// full-screen menu is open below. The key is consumed in every case.
TEST(MenuKey, EscapeRunsTheEscapeScriptOrClosesEveryMenu) {
  struct Case {
    std::optional<std::string> escape;
    std::uint32_t lower_full_screen;
    std::size_t open_after;
    Strings sounds;
  };
  const Case cases[] = {
      {"play esc", 0, 2, {"esc"}}, {" ; ", 0, 2, {}}, {"", 0, 2, {}}, {std::nullopt, 0, 0, {"close_top", "close_lower"}},
      {std::nullopt, 1, 2, {}},
  };
  for (const Case& c : cases) {
    MenuSpec lower = menu("lower", {});
    lower.full_screen = c.lower_full_screen;
    lower.close = "play close_lower";
    MenuSpec top = menu("top", {});
    top.escape = c.escape;
    top.close = "play close_top";
    UiState ui = testing::state_of({lower, top});
    RecordingEnv env;
    menu_open(ui, env, "lower");
    menu_open(ui, env, "top");
    EXPECT_TRUE(menu_key(ui, env, 1, key(MenuKey::Escape), true));
    EXPECT_EQ(ui.open_stack.size(), c.open_after) << c.escape.value_or("(none)");
    EXPECT_EQ(env.sounds, c.sounds) << c.escape.value_or("(none)");
  }
}

// A step is a twentieth of the range, so 0 to 10 moves by 0.5, and PageDown steps up just as Right
// does. An owner-draw item is asked through the environment first, and only when it declines does
// Right move the focus on.
TEST(MenuKey, LeftAndRightStepValuesOrAskTheOwnerDrawItemFirst) {
  ItemSpec slider = edit_field("slider", kItemTypeSliderValue, 100, "ui_volume");
  slider.min_max = std::array<float, 2>{0, 10};
  ItemSpec owner = item("owner", 8, 100, 130);
  owner.window.owner_draw = 42;
  UiState ui = testing::state_of({menu("m", {slider, owner, item("last", 1, 100, 160)})});
  RecordingEnv env;
  env.dvars["ui_volume"] = "5";
  set_focus(ui, env, 0, 0);
  EXPECT_TRUE(menu_key(ui, env, 0, key(MenuKey::Right), true));
  EXPECT_EQ(env.dvars["ui_volume"], "5.5");
  EXPECT_TRUE(menu_key(ui, env, 0, key(MenuKey::PageDown), true));
  EXPECT_EQ(env.dvars["ui_volume"], "6");
  set_focus(ui, env, 0, 1);
  env.owner_draw_takes_keys = true;
  EXPECT_TRUE(menu_key(ui, env, 0, key(MenuKey::Right), true));
  EXPECT_EQ(ui.menus[0].focused_item, 1u);
  env.owner_draw_takes_keys = false;
  EXPECT_TRUE(menu_key(ui, env, 0, key(MenuKey::Right), true));
  EXPECT_EQ(ui.menus[0].focused_item, 2u);
  // The environment is asked on both presses, taken or not, and gets the item's owner_draw value
  // with the full key code.
  EXPECT_EQ(env.owner_draw_keys, (std::vector<testing::OwnerDrawKey>{{42, key(MenuKey::Right)}, {42, key(MenuKey::Right)}}));
}

// The click at (500, 400) is inside the menu but off its only item. It is consumed with or without
// the flag and never runs the item's action; only the flag makes it close the menu.
TEST(MenuKey, AClickOffTheFocusedItemClosesAMenuThatAsksForIt) {
  for (const std::uint32_t flags : {0u, kMenuCloseOnOutsideClick}) {
    UiState ui = testing::state_of({menu("m", {item("a", 1, 100, 100)}, flags)});
    RecordingEnv env;
    menu_open(ui, env, "m");
    set_focus(ui, env, 0, 0);
    ui.cursor = {500, 400};
    EXPECT_TRUE(menu_key(ui, env, 0, key(MenuKey::Mouse1), true));
    EXPECT_EQ(ui.open_stack.empty(), flags != 0);
    EXPECT_TRUE(env.sounds.empty());
  }
}

TEST(ActivateItem, SlidersFollowTheCursorAndGrabTheThumb) {
  ItemSpec slider = edit_field("slider", kItemTypeSliderValue, 100, "ui_volume");
  // The range of 84 makes one unit of cursor travel equal one unit of value, with 0 at x 106: 108
  // gives 2 and 150 gives 44.
  slider.min_max = std::array<float, 2>{0, 84};
  UiState ui = testing::state_of({menu("m", {slider})});
  RecordingEnv env;
  env.dvars["ui_volume"] = "0";
  ui.cursor = {108, 105};  // on the thumb at the bar's start
  activate_item(ui, env, 0, 0, true);
  EXPECT_EQ(ui.drag.kind, DragKind::SliderThumb);
  EXPECT_EQ(env.dvars["ui_volume"], "2");
  // Cleared so that the next check sees only what the second click does; that click is off the
  // thumb, so it sets the value without starting a drag.
  ui.drag = {};
  ui.cursor = {150, 105};
  activate_item(ui, env, 0, 0, true);
  EXPECT_EQ(ui.drag.kind, DragKind::None);
  EXPECT_EQ(env.dvars["ui_volume"], "44");
  activate_item(ui, env, 0, 0, false);  // the enter key: one step
  // One step is 84 / 20 = 4.2, added to the 44 left by the click.
  EXPECT_EQ(env.dvars["ui_volume"], "48.2");
  // Three activations leave a single action sound, so setting the value does not run the script
  // every time.
  EXPECT_EQ(env.sounds, Strings{"action_slider"});
}

}  // namespace
}  // namespace ui

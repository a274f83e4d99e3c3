/*
 * Builds the synthetic install's menus in two stages. Small helpers describe a screen as a
 * MenuSpec holding ItemSpecs, and `menu_def` turns that into the zone's own ZoneWriter::Menu.
 * Settings made on the written menu (stat tests, visibility and text expressions, message window
 * numbers, the background material) are added after that step, finding their items by window name.
 * Menus refer to one another purely by the names inside their script strings, so a renamed menu
 * has to be renamed in every "open" and "close" too. Four functions at the end hand out the front
 * end's menus, the game scripts' menus, the HUD and the error popup, built afresh on each call.
 */
#include "testkit/install/frontend_menus.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "testkit/install/frontend_content.h"
#include "testkit/install/menu_spec.h"

namespace testkit {
namespace {

using Script = assets::zone::menu_roles::ItemScript;

constexpr std::uint32_t kShown = 0x4;           // an item drawn from the start
constexpr std::uint32_t kDecoration = 0x00100000;  // an item that never takes the focus or a click
constexpr std::int32_t kStyleFilled = 1, kStyleMaterial = 3;
// The vertical part of an alignment starts at bit 2 and the horizontal part sits below it: 2 << 2
// is 8, middle with the horizontal bits left at 0.
constexpr std::int32_t kLeftMiddle = 2 << 2, kCentreMiddle = 1 | 2 << 2;
constexpr std::array<float, 4> kWhite{1, 1, 1, 1}, kGold{1, 0.8f, 0.35f, 1}, kGrey{0.62f, 0.62f, 0.62f, 1};
constexpr std::array<float, 4> kPanel{0.08f, 0.1f, 0.14f, 0.92f}, kBorder{0.6f, 0.65f, 0.75f, 1};
// The same colour as kPanel but with alpha exactly 1, since nothing drawn earlier may show through
// the compass's corner; kPanel's 0.92 would let it.
constexpr std::array<float, 4> kCompassGround{0.08f, 0.1f, 0.14f, 1};
// A row is 24 units high and the next begins 30 below its top, which leaves a gap of 6.
constexpr float kRowHeight = 24, kRowStep = 30;
// A message window's item type, the HUD's windows it draws (the kill feed with the game's prints, the bold
// prints) and the layout of lines scrolling up from the bottom.
constexpr std::uint32_t kFeedWindowItem = 19;
constexpr std::uint32_t kKillFeedWindow = 0, kBoldWindow = 1, kBottomUpScrolling = 1;
// The text scale of a menu row: every font of the install has its glyphs, so any pick reads.
constexpr float kRowScale = 0.4f;

// Leaves the alignment fields at their defaults, so the numbers are plain positions on the 640 ×
// 480 virtual screen. The HUD, which is placed from the window's edges, uses its own helper inside
// hud().
ZoneWriter::MenuRect rect(float x, float y, float w, float h) { return {.x = x, .y = y, .w = w, .h = h}; }

// A live row: its text, shown from the start, running `action` when clicked.
ItemSpec button(std::string name, std::string text, ZoneWriter::MenuRect at, std::string action) {
  ItemSpec item{.name = std::move(name), .text = std::move(text)};
  item.window = {.rect = at, .initial_flags = kShown, .fore = kWhite};
  item.text_align = kLeftMiddle;
  item.text_align_x = 8;
  item.text_scale = kRowScale;
  // The entry is filled even when `action` is empty. A caller that wants an item without a click
  // script has to reset this entry afterwards, as value_row and several of the lists do.
  item.scripts[static_cast<std::size_t>(Script::Action)] = std::move(action);
  return item;
}

// Text that is looked at but not used: titles, questions, locked rows. It is laid out like a
// button so that the two can share a rectangle (see main_text), but it has no script and carries
// kDecoration. The grey default suits disabled text; callers pass kWhite for text that is meant to
// stand out.
ItemSpec decoration(std::string name, std::string text, ZoneWriter::MenuRect at, std::array<float, 4> colour = kGrey) {
  ItemSpec item{.name = std::move(name), .text = std::move(text)};
  item.window = {.rect = at, .static_flags = kDecoration, .initial_flags = kShown, .fore = colour};
  item.text_align = kLeftMiddle;
  item.text_align_x = 8;
  item.text_scale = kRowScale;
  return item;
}

// The stored form of "stat(index) <op> value": function 32 reads a profile stat; operator 12 is ==, 13 !=.
ZoneWriter::MenuStatement stat_test(std::int32_t index, std::uint32_t op, std::int32_t value) {
  const auto entry = [](ZoneWriter::MenuExprEntry e) { return ZoneWriter::Ref<ZoneWriter::MenuExprEntry>::of(std::move(e)); };
  // The entries run in reading order: the function (its code includes the opening bracket), the
  // index, operator 1 which closes the call, the comparison, the value. stat_test(260, 13, 0)
  // gives 32, 260, 1, 13, 0, that is "stat(260) != 0". The casts store a negative number as its
  // unsigned bit pattern.
  return {.entries = {entry({.kind = 0, .second = 32}), entry({.kind = 1, .second = 0, .third = static_cast<std::uint32_t>(index)}),
                      entry({.kind = 0, .second = 1}), entry({.kind = 0, .second = op}),
                      entry({.kind = 1, .second = 0, .third = static_cast<std::uint32_t>(value)})}};
}

// A menu over the whole virtual screen, its items focused in gold.
MenuSpec screen_menu(std::string name, std::vector<ItemSpec> items) {
  // The base that popup, page and in_game_menu start from. The window has no fill or frame here;
  // those helpers, or the caller, add one.
  MenuSpec menu{.name = std::move(name), .items = std::move(items)};
  menu.window = {.rect = rect(0, 0, 640, 480), .initial_flags = kShown};
  menu.focus_color = kGold;
  menu.disabled_color = kGrey;
  return menu;
}

// A small framed box in the middle of the screen, closed by escape.
MenuSpec popup(std::string name, std::vector<ItemSpec> items, float height) {
  // `name` is passed on as a copy, not moved, because the escape script below still needs it.
  MenuSpec menu = screen_menu(name, std::move(items));
  // The whole window is replaced, so kShown has to be given again. The box is centred on (320,
  // 240): a height of 110 puts its top at 240 - 55 = 185 and its bottom at 295. Items keep
  // absolute screen positions, so changing the height does not move them and the caller must check
  // that they still fit.
  menu.window = {.rect = rect(170, 240 - height / 2, 300, height), .style = kStyleFilled, .border = 1, .border_size = 1,
                 .initial_flags = kShown, .back = kPanel, .border_color = kBorder};
  menu.escape = "close " + name;
  return menu;
}

// The main menu's rows: text, the menu the row opens (or the script it runs).
struct MainRow {
  // The views point at string literals, which outlive the table, so nothing here owns memory.
  // `action` is a complete menu script, copied into the row's click script as it stands.
  std::string_view name, text, action;
};
// The table's order is the order on the screen. Each "open" target is the name of a menu that
// frontend_menus() adds; a new row needs its menu there as well.
constexpr MainRow kMainRows[] = {
    {"join_game", "@MENU_JOIN_GAME", "open pc_join_unranked"},
    {"start_server", "@MENU_START_NEW_SERVER", "open createserver"},
    {"select_profile", "@MENU_SELECT_PROFILE", "open player_profile"},
    {"rank_challenges", "@MENU_RANK_AND_CHALLENGES", "open menu_challenges"},
    {"controls", "@MENU_CONTROLS", "open main_controls"},
    {"options", "@MENU_OPTIONS", "open main_options"},
    {"mods", "@MENU_MODS", "open mods_menu"},
    {"single_player", "@MENU_SINGLE_PLAYER", "uiScript startSingleplayer"},
    {"quit", "@MENU_QUIT", "open quit_popmenu"},
};
// Stat 260 unlocks Create a Class; while it is 0 the row is a grey decoration.
constexpr std::int32_t kCreateClassUnlock = 260;

// Create a Class takes the first place with two items in one rectangle, a live button and a grey
// decoration. As built here both would be drawn; with_stat_tests gives them opposite conditions,
// so one shows at a time. The pair sits at y = 112, then the nine table rows run from 142 to 382,
// the last ending at 406.
MenuSpec main_text() {
  std::vector<ItemSpec> items;
  float y = 112;
  ItemSpec create_class = button("create_a_class", "@MENU_CREATE_A_CLASS", rect(48, y, 280, kRowHeight), "open pc_cac_popup");
  ItemSpec locked = decoration("create_a_class_locked", "@MENU_CREATE_A_CLASS", rect(48, y, 280, kRowHeight));
  items.push_back(std::move(create_class));
  items.push_back(std::move(locked));
  y += kRowStep;
  for (const MainRow& row : kMainRows) {
    items.push_back(button(std::string(row.name), std::string(row.text), rect(48, y, 280, kRowHeight), std::string(row.action)));
    y += kRowStep;
  }
  items.push_back(decoration("title", "@MENU_MULTIPLAYER", rect(40, 48, 400, 40), kWhite));
  items.back().text_scale = 0.6f;
  return screen_menu("main_text", std::move(items));
}

// Runs on the written menu, since it writes the item's `statements`; entry 0 is the condition for
// the item being visible. With stat 260 at 0 the test "!= 0" hides the button and "== 0" shows the
// grey row; with any other value it is the other way round. The item names must match those in
// main_text, otherwise the item keeps no test and is not hidden.
ZoneWriter::Menu with_stat_tests(ZoneWriter::Menu menu) {
  for (auto& item : menu.items) {
    if (!item || !item->window.name) continue;
    if (*item->window.name == "create_a_class") item->statements[0] = stat_test(kCreateClassUnlock, 13, 0);
    if (*item->window.name == "create_a_class_locked") item->statements[0] = stat_test(kCreateClassUnlock, 12, 0);
  }
  return menu;
}

// A backdrop with no items of its own: opening it runs "open main_text", which puts the rows on
// top. The material style needs a material on the window, and frontend_menus() attaches that after
// menu_def.
MenuSpec main_menu() {
  MenuSpec menu = screen_menu("main", {});
  menu.full_screen = 1;
  menu.window.style = kStyleMaterial;
  menu.open = "open main_text";
  return menu;
}

MenuSpec quit_popup() {
  // The name here is repeated in the No button's script and in the main menu's Quit row; all three
  // must agree. The two buttons span 180 to 310 and 330 to 460, inside the box's 170 to 470.
  return popup("quit_popmenu",
               {decoration("question", "@MENU_ARE_YOU_SURE_QUIT", rect(180, 196, 280, kRowHeight), kWhite),
                button("yes", "@MENU_YES", rect(180, 236, 130, kRowHeight), "uiScript quit"),
                button("no", "@MENU_NO", rect(330, 236, 130, kRowHeight), "close quit_popmenu")},
               110);
}


// A row that shows a choice: its label and the value of its setting beside it.
ItemSpec value_row(std::uint32_t type, std::string name, std::string text, float y, std::string dvar) {
  ItemSpec item = button(std::move(name), std::move(text), rect(96, y, 448, kRowHeight), "");
  // button() was used for its layout and stored an empty script. Resetting the entry makes it
  // absent instead of empty, as the row is worked through its type and dvar and not through a
  // click script.
  item.scripts[static_cast<std::size_t>(Script::Action)].reset();
  item.type = type;
  item.dvar = std::move(dvar);
  return item;
}

// A multiple choice writing numbers (labels are localized keys).
ItemSpec choice(std::string name, std::string text, float y, std::string dvar, std::vector<std::string> labels,
                std::vector<float> values) {
  // Labels and values are matched by position, so both lists must have the same length and order:
  // for r_aaSamples the third label, "@MENU_4X", goes with 4. With `write_texts` false the setting
  // receives the number and not the label.
  ItemSpec item = value_row(12, std::move(name), std::move(text), y, std::move(dvar));
  item.choices = ChoiceSpec{.labels = std::move(labels), .values = std::move(values), .write_texts = false};
  return item;
}

ItemSpec yes_no(std::string name, std::string text, float y, std::string dvar) {
  return value_row(11, std::move(name), std::move(text), y, std::move(dvar));
}

// `start` is the default and belongs between `low` and `high`, as with r_gamma's 0.5 to 3 starting
// at 1. The three are neighbouring floats, so the compiler will not notice two of them being
// swapped.
ItemSpec slider(std::string name, std::string text, float y, std::string dvar, float low, float high, float start) {
  ItemSpec item = value_row(10, std::move(name), std::move(text), y, std::move(dvar));
  item.min_max = std::array<float, 2>{low, high};
  item.default_value = start;
  return item;
}

ItemSpec bind_row(std::string name, std::string text, float y, std::string command) {
  // For type 14 the `dvar` field carries a console command, not a setting's name: the row shows
  // and changes the key bound to it. A leading "+" marks a command that acts while its key is
  // held, such as "+forward"; "togglecrouch" acts once for a press.
  return value_row(14, std::move(name), std::move(text), y, std::move(command));
}

// An item whose content the client draws itself, chosen by `id`. The text is optional and absent
// by default: the HUD's items go without, while settings pages pass a label to stand with the
// drawn value. No action is set.
ItemSpec owner_draw(std::string name, std::uint32_t id, ZoneWriter::MenuRect at, std::optional<std::string> text = {}) {
  ItemSpec item{.name = std::move(name), .text = std::move(text)};
  item.type = 8;
  item.window = {.rect = at, .owner_draw = id, .initial_flags = kShown, .fore = kWhite};
  item.text_align = kLeftMiddle;
  item.text_align_x = 8;
  item.text_scale = 0.3f;
  return item;
}

ItemSpec title(std::string text) {
  ItemSpec item = decoration("title", std::move(text), rect(40, 40, 560, 40), kWhite);
  item.text_scale = 0.55f;
  return item;
}

// `menu` must be the name of the menu the row sits in, since the script closes by name; page()
// guarantees that by passing its own.
ItemSpec back_row(std::string menu) { return button("back", "@MENU_BACK", rect(48, 420, 160, kRowHeight), "close " + menu); }

// A front-end page: its title, its rows and Back, escape closing it.
MenuSpec page(std::string name, std::string title_text, std::vector<ItemSpec> rows) {
  // Title first and Back last, both added before `rows` is moved into the menu. `name` is copied
  // each time because the escape script at the end still needs it. A page sets no open script;
  // callers that need one assign it to the returned spec.
  rows.insert(rows.begin(), title(std::move(title_text)));
  rows.push_back(back_row(name));
  MenuSpec menu = screen_menu(name, std::move(rows));
  menu.window.style = kStyleFilled;
  menu.window.back = {0.06f, 0.08f, 0.1f, 0.9f};
  menu.escape = "close " + name;
  return menu;
}

constexpr float kFirstRow = 100;
// Row 0 is at 100 and row 7, the last of the longest page, at 310. Row 9 ends at 394, while row 10
// would run from 400 to 424 and overlap the Back row at 420, so a page holds ten rows at most.
float row_y(int row) { return kFirstRow + kRowStep * static_cast<float>(row); }

// The rows of a page that each open a menu: text, menu.
std::vector<ItemSpec> menu_rows(std::initializer_list<std::pair<std::string_view, std::string_view>> rows) {
  // The target menu's name serves twice, as the item's name and in its "open" script. Two rows
  // opening the same menu would therefore also share an item name.
  std::vector<ItemSpec> out;
  int at = 0;
  for (const auto& [text, menu] : rows) {
    out.push_back(button(std::string(menu), std::string(text), rect(48, row_y(at++), 320, kRowHeight), "open " + std::string(menu)));
  }
  return out;
}

// Low comes first, so callers list their values from low to high quality, whichever way the
// numbers run.
std::vector<std::string> low_high() { return {"@MENU_LOW", "@MENU_NORMAL", "@MENU_HIGH"}; }

MenuSpec create_server() {
  std::vector<ItemSpec> rows;
  // Tall enough for a row of every map the install offers (twelve), so none needs scrolling to.
  ItemSpec maps = button("maplist", "", rect(48, 100, 260, 288), "");
  // A click on the list picks a map without running a script; the server is started by the
  // separate Start button.
  maps.scripts[static_cast<std::size_t>(Script::Action)].reset();
  maps.type = 6;
  // The feeder number tells the client which list supplies the rows. The one column starts 4 units
  // in and is 250 wide, which stays inside the 260 of the box.
  maps.feeder = 4;
  maps.element_height = 24;
  maps.columns = {{{4, 250, 30, 0}}};
  maps.window.border = 1;
  maps.window.border_size = 1;
  maps.window.border_color = kBorder;
  rows.push_back(std::move(maps));
  rows.push_back(owner_draw("gametype", 245, rect(330, 100, 260, kRowHeight), "@MENU_GAME_TYPE"));
  rows.push_back(owner_draw("preview", 254, rect(330, 140, 160, 120)));
  // On the same line as the Back row that page() adds: Back spans 48 to 208 and Start 440 to 600.
  rows.push_back(button("start", "@MENU_START", rect(440, 420, 160, kRowHeight), "uiScript StartServer"));
  MenuSpec menu = page("createserver", "@MENU_START_NEW_SERVER", std::move(rows));
  menu.open = "uiScript loadArenas";
  return menu;
}

MenuSpec join_menu() {
  std::vector<ItemSpec> rows;
  for (const auto& [name, text, source] : {std::tuple{"tab_local", "@EXE_LOCAL", "0"}, {"tab_internet", "@EXE_INTERNET", "1"},
                                          {"tab_favorites", "@EXE_FAVORITES", "2"}}) {
    // The number of rows so far serves as the tab's index, which works because the tabs are the
    // first items added. They land at x = 48, 178 and 308, 120 wide with 10 between them; anything
    // pushed before this loop would shift them all to the right.
    ItemSpec tab = decoration(name, text, rect(48 + 130 * static_cast<float>(rows.size()), 84, 120, 20), kWhite);
    tab.window.group = "grpTabs";
    tab.window.style = kStyleFilled;
    tab.window.back = {0.15f, 0.2f, 0.28f, 1};
    tab.text_scale = 0.3f;
    (void)source;
    rows.push_back(std::move(tab));
  }
  rows.push_back(owner_draw("netsource", 220, rect(48, 108, 250, 20)));
  rows.push_back(owner_draw("gametypefilter", 253, rect(320, 108, 250, 20)));
  ItemSpec list = button("serverlist", "", rect(48, 136, 544, 240), "");
  // A single click merely selects a server. Joining takes a double click or the Join button, and
  // both run the same script.
  list.scripts[static_cast<std::size_t>(Script::Action)].reset();
  list.type = 6;
  list.feeder = 2;
  list.element_height = 20;
  list.double_click = "uiScript JoinServer";
  // Host name, map, players, game type, ping, hardware icon.
  list.columns = {{{2, 200, 25, 0}}, {{210, 100, 12, 0}}, {{316, 60, 6, 0}}, {{380, 70, 8, 0}}, {{456, 40, 4, 0}}, {{500, 24, 1, 0}}};
  list.window.border = 1;
  list.window.border_size = 1;
  list.window.border_color = kBorder;
  // The columns lie side by side within the list's width of 544: the first runs from 2 to 202, the
  // second starts at 210, and the last ends at 500 + 24 = 524.
  rows.push_back(std::move(list));
  rows.push_back(button("refresh", "@MENU_REFRESH", rect(48, 384, 140, kRowHeight), "uiScript RefreshServers"));
  rows.push_back(button("join", "@MENU_JOIN", rect(200, 384, 120, kRowHeight), "uiScript JoinServer"));
  rows.push_back(button("createFavorite", "@MENU_NEW_FAVORITE", rect(332, 384, 200, kRowHeight), "open createfavorite_popmenu"));
  MenuSpec menu = page("pc_join_unranked", "@MENU_JOIN_GAME", std::move(rows));
  menu.open = "uiScript UpdateFilter";
  return menu;
}

MenuSpec create_favorite() {
  ItemSpec address = button("fav_ip", "@MENU_ADDRESS", rect(180, 226, 280, kRowHeight), "");
  // button() put an empty script under Action. A click on the field should start editing, so that
  // entry goes and the Accept script set below does the work.
  address.scripts[static_cast<std::size_t>(Script::Action)].reset();
  address.type = 4;
  // The typed address is kept in this dvar, at most 40 characters. The script for Enter and the
  // one on the OK button are the same text, so both ways of confirming add the favourite and close
  // the box; change them together.
  address.dvar = "ui_favoriteAddress";
  address.max_chars = 40;
  // Enter ends the edit and adds the favourite.
  address.scripts[static_cast<std::size_t>(Script::Accept)] = "uiScript CreateFavorite; close createfavorite_popmenu";
  return popup("createfavorite_popmenu",
               {decoration("prompt", "@MENU_NEW_FAVORITE", rect(180, 196, 280, kRowHeight), kWhite), std::move(address),
                button("ok", "@MENU_OK", rect(180, 260, 130, kRowHeight), "uiScript CreateFavorite; close createfavorite_popmenu"),
                button("cancel", "@MENU_CANCEL", rect(330, 260, 130, kRowHeight), "close createfavorite_popmenu")},
               120);
}

MenuSpec favorite_message() {
  // The single button is centred by hand: 255 + 130 / 2 = 320, the middle of the 640-unit screen.
  return popup("fav_message_popmenu",
               {decoration("message", "@MENU_FAVORITE_ADDED", rect(180, 206, 280, kRowHeight), kWhite),
                button("ok", "@MENU_OK", rect(255, 246, 130, kRowHeight), "close fav_message_popmenu")},
               100);
}

MenuSpec profile_menu() {
  ItemSpec list = button("profiles", "", rect(48, 100, 300, 200), "");
  list.scripts[static_cast<std::size_t>(Script::Action)].reset();
  list.type = 6;
  list.feeder = 24;
  list.element_height = 24;
  list.columns = {{{4, 290, 24, 0}}};
  MenuSpec menu = page("player_profile", "@MENU_SELECT_PROFILE",
                       {std::move(list), button("load", "@MENU_LOAD_PROFILE", rect(48, 320, 200, kRowHeight),
                                                "uiScript loadPlayerProfile; close player_profile")});
  // The order matters: the list is filled first, and then the active profile can be selected in
  // it.
  menu.open = "uiScript addPlayerProfiles; uiScript selectActivePlayerProfile";
  return menu;
}

MenuSpec options_menu() {
  // Each second string must be the exact name of a menu added in frontend_menus(). The last one,
  // options_recommended, is a small question box and not a page, but it is opened the same way.
  return page("main_options", "@MENU_OPTIONS",
              menu_rows({{"@MENU_GRAPHICS", "options_graphics"},
                         {"@MENU_TEXTURE_SETTINGS", "options_graphics_texture"},
                         {"@MENU_SOUND", "options_sound"},
                         {"@MENU_VOICECHAT", "options_voice"},
                         {"@MENU_GAME_OPTIONS", "options_game"},
                         {"@MENU_MULTIPLAYER_OPTIONS", "options_multi"},
                         {"@MENU_OPTIMAL_SYSTEM_SETTINGS", "options_recommended"}}));
}

MenuSpec options_graphics() {
  return page("options_graphics", "@MENU_GRAPHICS",
              {yes_no("r_fullscreen", "@MENU_FULLSCREEN", row_y(0), "r_fullscreen"),
               yes_no("r_vsync", "@MENU_SYNC_EVERY_FRAME", row_y(1), "r_vsync"),
               choice("r_aaSamples", "@MENU_ANTIALIASING", row_y(2), "r_aaSamples", {"@MENU_OFF", "@MENU_2X", "@MENU_4X"}, {1, 2, 4}),
               yes_no("r_glow", "@MENU_GLOW", row_y(3), "r_glow"),
               yes_no("sm_enable", "@MENU_SHADOWS", row_y(4), "sm_enable"),
               slider("r_gamma", "@MENU_BRIGHTNESS", row_y(5), "r_gamma", 0.5f, 3, 1)});
}

MenuSpec options_texture() {
  // The picmip settings count detail levels dropped, so their values fall as quality rises:
  // "@MENU_LOW" stores 2 and "@MENU_HIGH" stores 0. Anisotropic filtering goes the other way, from
  // 1 to 16, with the same labels.
  return page("options_graphics_texture", "@MENU_TEXTURE_SETTINGS",
              {choice("r_picmip", "@MENU_TEXTURE_RESOLUTION", row_y(0), "r_picmip", low_high(), {2, 1, 0}),
               choice("r_picmip_bump", "@MENU_NORMAL_MAP_RESOLUTION", row_y(1), "r_picmip_bump", low_high(), {2, 1, 0}),
               choice("r_picmip_spec", "@MENU_SPECULAR_MAP_RESOLUTION", row_y(2), "r_picmip_spec", low_high(), {2, 1, 0}),
               choice("r_texFilterAnisoMax", "@MENU_ANISOTROPIC_FILTERING", row_y(3), "r_texFilterAnisoMax", low_high(), {1, 4, 16})});
}

MenuSpec options_sound() {
  return page("options_sound", "@MENU_SOUND",
              {slider("snd_volume", "@MENU_MASTER_VOLUME", row_y(0), "snd_volume", 0, 1, 0.8f),
               choice("snd_khz", "@MENU_SOUND_QUALITY", row_y(1), "snd_khz", {"@MENU_11KHZ", "@MENU_22KHZ", "@MENU_44KHZ"}, {11, 22, 44}),
               yes_no("snd_enableReverb", "@MENU_REVERB", row_y(2), "snd_enableReverb")});
}

MenuSpec options_voice() {
  // The first two rows are settings. The meter and the talkers are owner-draws, which take a full
  // rectangle instead of just a y, so row_y is called inside rect() to keep them in step with the
  // rows above.
  return page("options_voice", "@MENU_VOICECHAT",
              {yes_no("cl_voice", "@MENU_VOICECHAT_ENABLE", row_y(0), "cl_voice"),
               slider("winvoice_mic_reclevel", "@MENU_VOICECHAT_RECORD_LEVEL", row_y(1), "winvoice_mic_reclevel", 0, 65535, 65535),
               owner_draw("mic_meter", 265, rect(96, row_y(2), 300, kRowHeight), "@MENU_VOICECHAT_LEVEL"),
               owner_draw("talkers", 266, rect(96, row_y(3), 300, kRowHeight), "@MENU_VOICECHAT_TALKING")});
}

MenuSpec options_game() {
  return page("options_game", "@MENU_GAME_OPTIONS",
              {yes_no("monkeytoy", "@MENU_ENABLE_CONSOLE", row_y(0), "monkeytoy"),
               yes_no("cg_drawCrosshair", "@MENU_CROSSHAIR", row_y(1), "cg_drawCrosshair"),
               yes_no("cg_drawCrosshairNames", "@MENU_CROSSHAIR_NAMES", row_y(2), "cg_drawCrosshairNames"),
               slider("cg_fov", "@MENU_FIELD_OF_VIEW", row_y(3), "cg_fov", 65, 80, 65)});
}

MenuSpec options_multi() {
  // Type 4 is a text field, the same type as the favourite's address. It is built ahead of the
  // page because the length limit of 32 has to be set on the finished item.
  ItemSpec name = value_row(4, "name", "@MENU_PLAYER_NAME", row_y(0), "name");
  name.max_chars = 32;
  return page("options_multi", "@MENU_MULTIPLAYER_OPTIONS",
              {std::move(name), yes_no("cl_allowDownload", "@MENU_ALLOW_DOWNLOAD", row_y(1), "cl_allowDownload"),
               yes_no("cg_chatHeight", "@MENU_SHOW_CHAT", row_y(2), "cg_chatHeight"),
               yes_no("cl_punkbuster", "@MENU_PUNKBUSTER", row_y(3), "cl_punkbuster")});
}

MenuSpec recommended() {
  return popup("options_recommended",
               {decoration("question", "@MENU_SET_OPTIMAL_SETTINGS", rect(180, 196, 280, kRowHeight), kWhite),
                button("yes", "@MENU_YES", rect(180, 236, 130, kRowHeight), "uiScript setRecommended; close options_recommended"),
                button("no", "@MENU_NO", rect(330, 236, 130, kRowHeight), "close options_recommended")},
               110);
}

MenuSpec controls_menu() {
  return page("main_controls", "@MENU_CONTROLS",
              menu_rows({{"@MENU_LOOK", "options_look"}, {"@MENU_MOVE", "options_move"}, {"@MENU_SHOOT", "options_shoot"},
                         {"@MENU_INTERACT", "options_interact"}}));
}

MenuSpec options_look() {
  // The invert row's item is called "m_pitch" but its dvar is "ui_mousePitch", so the choice goes
  // to that helper setting and not to m_pitch directly. On the other rows of this page that hold a
  // setting, the two names are the same.
  return page("options_look", "@MENU_LOOK",
              {slider("sensitivity", "@MENU_MOUSE_SENSITIVITY", row_y(0), "sensitivity", 0.5f, 30, 5),
               yes_no("m_pitch", "@MENU_INVERT_MOUSE", row_y(1), "ui_mousePitch"),
               yes_no("m_filter", "@MENU_SMOOTH_MOUSE", row_y(2), "m_filter"),
               bind_row("lookup", "@MENU_LOOK_UP", row_y(3), "+lookup"),
               bind_row("lookdown", "@MENU_LOOK_DOWN", row_y(4), "+lookdown")});
}

MenuSpec options_move() {
  // The longest page: eight binds, rows 0 to 7, ending at 310 + 24 = 334, clear of Back at 420.
  return page("options_move", "@MENU_MOVE",
              {bind_row("forward", "@MENU_FORWARD", row_y(0), "+forward"), bind_row("back", "@MENU_BACKPEDAL", row_y(1), "+back"),
               bind_row("moveleft", "@MENU_MOVE_LEFT", row_y(2), "+moveleft"),
               bind_row("moveright", "@MENU_MOVE_RIGHT", row_y(3), "+moveright"),
               bind_row("gostand", "@MENU_STAND_JUMP", row_y(4), "+gostand"),
               bind_row("togglecrouch", "@MENU_TOGGLE_CROUCH", row_y(5), "togglecrouch"),
               bind_row("toggleprone", "@MENU_TOGGLE_PRONE", row_y(6), "toggleprone"),
               bind_row("sprint", "@MENU_SPRINT", row_y(7), "+breath_sprint")});
}

MenuSpec options_shoot() {
  return page("options_shoot", "@MENU_SHOOT",
              {bind_row("attack", "@MENU_ATTACK", row_y(0), "+attack"), bind_row("ads", "@MENU_AIM_DOWN_THE_SIGHT", row_y(1), "+toggleads_throw"),
               bind_row("reload", "@MENU_RELOAD_WEAPON", row_y(2), "+usereload"), bind_row("frag", "@MENU_THROW_FRAG", row_y(3), "+frag"),
               bind_row("smoke", "@MENU_THROW_SPECIAL", row_y(4), "+smoke"), bind_row("melee", "@MENU_MELEE_ATTACK", row_y(5), "+melee")});
}

MenuSpec options_interact() {
  return page("options_interact", "@MENU_INTERACT",
              {bind_row("activate", "@MENU_USE", row_y(0), "+activate"), bind_row("scores", "@MENU_SHOW_SCORES", row_y(1), "+scores"),
               bind_row("talk", "@MENU_VOICE_CHAT_BUTTON", row_y(2), "+talk"),
               bind_row("quickmessage", "@MENU_QUICK_CHAT", row_y(3), "mp_QuickMessage"),
               bind_row("actionslot1", "@MENU_NIGHT_VISION", row_y(4), "+actionslot 1"),
               bind_row("actionslot4", "@MENU_KILLSTREAK_REWARD", row_y(5), "+actionslot 4")});
}

MenuSpec challenges() {
  // Both lines are decorations with fixed texts; the page reads no rank or challenge stats.
  return page("menu_challenges", "@MENU_RANK_AND_CHALLENGES",
              {decoration("rank", "@MENU_RANK_PRIVATE", rect(48, row_y(0), 400, kRowHeight), kWhite),
               decoration("challenges", "@MENU_NO_CHALLENGES", rect(48, row_y(1), 400, kRowHeight))});
}

MenuSpec mods_menu() {
  ItemSpec list = button("modlist", "", rect(48, 100, 300, 200), "");
  // As with the other selection lists, a click just picks an entry; Launch then acts on the mod
  // that is picked.
  list.scripts[static_cast<std::size_t>(Script::Action)].reset();
  list.type = 6;
  list.feeder = 9;
  list.element_height = 24;
  list.columns = {{{4, 290, 24, 0}}};
  MenuSpec menu = page("mods_menu", "@MENU_MODS",
                       {std::move(list), button("launch", "@MENU_LAUNCH", rect(48, 320, 200, kRowHeight), "uiScript RunMod"),
                        button("clear", "@MENU_LAUNCH_WITHOUT_MODS", rect(260, 320, 300, kRowHeight), "uiScript ClearMods")});
  menu.open = "uiScript LoadMods";
  return menu;
}

// Create a Class: slot 5's name over the popup, its editing menu and the primary weapon's chain; picking
// the P90 goes on to its attachment popup, as the stock chain does.
MenuSpec cac_popup() {
  std::vector<ItemSpec> rows;
  // Slots count from 1 and rows from 0, so slot 5 sits at row_y(4) = 220. All five rows open the
  // same editing menu, which is not told which row was used.
  for (int slot = 1; slot <= 5; ++slot) {
    // No text of its own: the row shows the class's name, its dvar.
    ItemSpec row = button(fmt::format("customclass{}", slot), "", rect(48, row_y(slot - 1), 320, kRowHeight), "open menu_cac_sniper");
    row.text.reset();
    row.dvar = fmt::format("customclass{}", slot);
    rows.push_back(std::move(row));
  }
  return page("pc_cac_popup", "@MENU_CREATE_A_CLASS", std::move(rows));
}

MenuSpec cac_edit() {
  return page("menu_cac_sniper", "@MENU_CREATE_A_CLASS",
              {button("primary_weapon_selection", "@MENU_PRIMARY_WEAPON", rect(48, row_y(0), 320, kRowHeight),
                      "open sniper_popup_cac_primary"),
               button("attachment", "@MENU_ATTACHMENT", rect(48, row_y(1), 320, kRowHeight), "open sniper_attachment_popup_smg")});
}

MenuSpec cac_primary() {
  // The submachine gun row opens the next popup without closing this one, so this box stays
  // underneath. That is why the scripts in cac_smg close both.
  return popup("sniper_popup_cac_primary",
               {button("smg", "@MPUI_SUB_MACHINE_GUNS", rect(180, 200, 280, kRowHeight), "open sniper_popup_cac_smg"),
                button("assault", "@MPUI_ASSAULT_RIFLES", rect(180, 232, 280, kRowHeight), "close sniper_popup_cac_primary")},
               110);
}

MenuSpec cac_smg() {
  // The steps of the P90's script run in order: store the weapon (stat 241 = 14), clear the
  // attachment left from an earlier weapon (stat 242 = 0), close both popups from the inner one
  // outwards, then open the attachment popup. Opening comes last so that the closes do not follow
  // the new popup. The MP5 stores 11 and ends after the closes.
  return popup("sniper_popup_cac_smg",
               {button("p90", "@WEAPON_P90", rect(180, 200, 280, kRowHeight),
                       "statset 241 14; statset 242 0; close sniper_popup_cac_smg; close sniper_popup_cac_primary; "
                       "open sniper_attachment_popup_smg"),
                button("mp5", "@WEAPON_MP5", rect(180, 232, 280, kRowHeight),
                       "statset 241 11; statset 242 0; close sniper_popup_cac_smg; close sniper_popup_cac_primary")},
               110);
}

MenuSpec error_box() {
  ItemSpec reason = decoration("reason", "", rect(40, 220, 560, 40), kWhite);
  // Without a text of its own the item shows the value of its dvar, the error's reason. An empty
  // string would still count as a text.
  reason.text.reset();
  reason.dvar = "com_errorMessage";
  MenuSpec menu = screen_menu("error_popmenu", {std::move(reason)});
  // Replaces the full-screen window with a box 600 wide, from y = 190 to 290, around the reason's
  // line at 220 to 260. There is no button, so the escape script is the way out.
  menu.window = {.rect = rect(20, 190, 600, 100), .style = kStyleFilled, .border = 1, .border_size = 1,
                 .initial_flags = kShown, .back = kPanel, .border_color = kBorder};
  // The popup owns its error text: leaving it clears the text and keeps the menus under it open.
  menu.escape = "uiScript clearError; close error_popmenu";
  return menu;
}

MenuSpec cac_attachment() {
  // The one choice writes 0 to stat 242, which the weapon's script has already done, so choosing
  // it confirms "no attachment".
  return popup("sniper_attachment_popup_smg",
               {button("none", "@MPUI_NO_ATTACHMENT", rect(180, 216, 280, kRowHeight),
                       "statset 242 0; close sniper_attachment_popup_smg")},
               90);
}

// Expression entries: operators and function calls by code (a call's code takes its '('), operands.
using Entry = ZoneWriter::Ref<ZoneWriter::MenuExprEntry>;
Entry op(std::uint32_t code) { return Entry::of({.kind = 0, .second = code}); }
// The `second` field gives the operand's type, 0 for a whole number and 2 for a text, and the
// value then goes in `third` or in `text`. A negative number is kept as its unsigned bit pattern.
Entry number(std::int32_t value) { return Entry::of({.kind = 1, .second = 0, .third = static_cast<std::uint32_t>(value)}); }
Entry text(std::string value) { return Entry::of({.kind = 1, .second = 2, .text = std::move(value)}); }
// Since a function's code already contains its opening bracket, kOpen is needed for grouping
// alone, while kClose ends both groups and calls. A call written with an extra kOpen would leave a
// bracket unclosed.
constexpr std::uint32_t kClose = 1, kNot = 7, kEqual = 12, kOr = 15, kOpen = 16, kComma = 17;
constexpr std::uint32_t kDvarString = 31, kPlayer = 38, kTableLookup = 56, kLocalize = 57;

// Whether the player is on a team: player("teamname") is "TEAM_ALLIES" or "TEAM_AXIS".
std::vector<Entry> on_a_team() {
  // Returns a new list on each call, so a caller may move the entries out. It is an "or" of two
  // comparisons with no brackets around it; anything that combines it with another operator has to
  // add them.
  return {op(kPlayer), text("teamname"), op(kClose), op(kEqual), text("TEAM_ALLIES"), op(kOr),
          op(kPlayer), text("teamname"), op(kClose), op(kEqual), text("TEAM_AXIS")};
}
ZoneWriter::MenuStatement when_on_a_team() { return {.entries = on_a_team()}; }
ZoneWriter::MenuStatement until_on_a_team() {
  // Gives !(a || b). Without the group the "not" would apply to the first comparison alone. The
  // result is the 11 entries of on_a_team with 3 around them, and it is true for any team name
  // other than the two listed.
  std::vector<Entry> entries = {op(kNot), op(kOpen)};
  for (Entry& e : on_a_team()) entries.push_back(std::move(e));
  entries.push_back(op(kClose));
  return {.entries = std::move(entries)};
}
// The running map's display name: localize(tablelookup("mp/mapstable.csv", 0, dvarString("mapname"), 3)).
ZoneWriter::MenuStatement map_display_name() {
  // On mp_ruins the lookup finds the row whose column 0 is "mp_ruins" and returns its column 3, a
  // localization key that localize turns into "Ruins". The columns follow mp/mapstable.csv, so
  // moving one there means changing 0 or 3 here. The first kClose ends dvarString, and the last
  // two end tablelookup and localize, in that order.
  return {.entries = {op(kLocalize), op(kTableLookup), text("mp/mapstable.csv"), op(kComma), number(0), op(kComma),
                      op(kDvarString), text("mapname"), op(kClose), op(kComma), number(3), op(kClose), op(kClose)}};
}

// An in-game menu: a framed column of rows on the left, the game going on behind it.
MenuSpec in_game_menu(std::string name, std::string title_text, std::vector<ItemSpec> rows, float height = 330) {
  // The title goes in front of the caller's rows and is a decoration, so the "focusFirst" run on
  // opening has a usable row to land on.
  rows.insert(rows.begin(), decoration("title", std::move(title_text), rect(56, 84, 260, 30), kWhite));
  MenuSpec menu = screen_menu(name, std::move(rows));
  // The top stays at 70 whatever the height, unlike popup(), which grows both ways from the
  // middle. The default of 330 reaches down to 400; menus with fewer rows pass a smaller height,
  // with their rows still at fixed screen positions.
  menu.window = {.rect = rect(40, 70, 300, height), .style = kStyleFilled, .border = 1, .border_size = 1,
                 .initial_flags = kShown, .back = kPanel, .border_color = kBorder};
  menu.escape = "close " + name;
  menu.open = "focusFirst";
  return menu;
}

ItemSpec in_game_row(std::string name, std::string label, int row, std::string action) {
  // Row n starts at 124 + 30n, so row 6, the last one in use, runs from 304 to 328. A frame for n
  // rows must reach below that: two rows end at 178, inside the 190 that a height of 120 gives.
  return button(std::move(name), std::move(label), rect(56, 124 + 30 * static_cast<float>(row), 260, kRowHeight), std::move(action));
}

ZoneWriter::Menu class_menu() {
  // Two kinds of script meet here. "scriptMenuResponse" sends a word to the game script, which
  // decides what happens next; "open" shows another menu directly. The map's name sits at y = 346,
  // below the last row's end at 328.
  ZoneWriter::Menu menu = menu_def(in_game_menu(
      "class", "@MPUI_GAME_MENU",
      {in_game_row("choose_class", "@MPUI_CHOOSE_CLASS", 0, "scriptMenuResponse changeclass"),
       in_game_row("change_team", "@MPUI_CHANGE_TEAM", 1, "scriptMenuResponse changeteam"),
       in_game_row("controls", "@MENU_CONTROLS", 2, "open main_controls"),
       in_game_row("options", "@MENU_OPTIONS", 3, "open main_options"),
       in_game_row("callvote", "@MPUI_CALL_VOTE", 4, "open callvote"),
       in_game_row("muteplayer", "@MPUI_MUTE_PLAYERS", 5, "open muteplayer"),
       in_game_row("leavegame", "@MENU_LEAVE_GAME", 6, "open popup_leavegame"),
       decoration("mapname", "", rect(56, 346, 260, kRowHeight), kGold)}));
  for (auto& item : menu.items) {
    // The name is optional, and comparing an absent one with a literal is simply false, so no
    // separate check is needed. Entry 1 of `statements` supplies the item's text, where entry 0
    // decides visibility; the fixed text is removed so that the expression provides it.
    if (item && item->window.name == "mapname") {
      item->text.reset();
      item->statements[1] = map_display_name();
    }
  }
  return menu;
}

ZoneWriter::Menu team_menu() {
  ItemSpec auto_assign = in_game_row("auto_assign", "@MPUI_AUTOASSIGN", 2, "scriptMenuResponse autoassign");
  ZoneWriter::Menu menu = menu_def(in_game_menu(
      "team_marinesopfor", "@MPUI_CHOOSE_TEAM",
      {in_game_row("allies", "@MPUI_MARINES", 0, "scriptMenuResponse allies"),
       in_game_row("axis", "@MPUI_OPFOR", 1, "scriptMenuResponse axis"), std::move(auto_assign),
       in_game_row("spectator", "@MPUI_SPECTATOR", 3, "scriptMenuResponse spectator"),
       in_game_row("controls", "@MENU_CONTROLS", 4, "open main_controls"),
       in_game_row("options", "@MENU_OPTIONS", 5, "open main_options"),
       in_game_row("leavegame", "@MENU_LEAVE_GAME", 6, "open popup_leavegame")}));
  for (auto& item : menu.items) {
    if (!item || !item->window.name) continue;
    const std::string& n = *item->window.name;
    // The two conditions are opposites. Before a side is chosen the player sees rows 0 to 2 and
    // the controls, options and leave rows at 4 to 6, with row 3 empty; once on a team, rows 0 to
    // 3. The last three remain within reach through the class menu.
    if (n == "spectator") item->statements[0] = when_on_a_team();
    if (n == "controls" || n == "options" || n == "leavegame") item->statements[0] = until_on_a_team();
  }
  return menu;
}

// The stock classes the class menu offers, by the response each sends (the script's classMap keys).
constexpr std::pair<std::string_view, std::string_view> kStockClasses[] = {
    {"assault_mp", "@CLASS_ASSAULT"},     {"specops_mp", "@CLASS_SPECOPS"},       {"heavygunner_mp", "@CLASS_HEAVYGUNNER"},
    {"demolitions_mp", "@CLASS_DEMOLITIONS"}, {"sniper_mp", "@CLASS_SNIPER"},
};

MenuSpec change_class() {
  std::vector<ItemSpec> rows;
  int row = 0;
  for (const auto& [response, label] : kStockClasses) {
    // The response is used as the item's name and also as the word sent to the script, so it must
    // stay a key the script knows; the label can change freely.
    rows.push_back(in_game_row(std::string(response), std::string(label), row++, "scriptMenuResponse " + std::string(response)));
  }
  // The fifth custom class, under the name its profile gave it.
  ItemSpec custom = in_game_row("custom5", "", row, "scriptMenuResponse custom5");
  custom.text.reset();
  custom.dvar = "customclass5";
  rows.push_back(std::move(custom));
  return in_game_menu("changeclass", "@MPUI_CHOOSE_CLASS", std::move(rows));
}

MenuSpec leave_game() {
  // Yes closes the box before it disconnects, so that the popup is not left open behind.
  return popup("popup_leavegame",
               {decoration("question", "@MPUI_LEAVE_GAME_QUESTION", rect(180, 196, 280, kRowHeight), kWhite),
                button("yes", "@MENU_YES", rect(180, 236, 130, kRowHeight), "close popup_leavegame; exec disconnect"),
                button("no", "@MENU_NO", rect(330, 236, 130, kRowHeight), "close popup_leavegame")},
               110);
}

MenuSpec call_vote() {
  // The quotes inside the script make "callvote map_restart" one argument of exec, although it
  // contains a space. The second close names "class", the in-game menu this one is opened from.
  return in_game_menu("callvote", "@MPUI_CALL_VOTE",
                      // A vote called goes back to the game: the in-game menu under this one closes too.
                      {in_game_row("restart", "@MPUI_RESTART_MAP", 0, "exec \"callvote map_restart\"; close callvote; close class"),
                       in_game_row("nextmap", "@MPUI_NEXT_MAP", 1, "exec \"callvote map_rotate\"; close callvote; close class")},
                      120);
}

MenuSpec mute_players() {
  // Unlike the other lists, this one keeps its click script: clicking a player runs mutePlayer at
  // once, with no separate button.
  ItemSpec list = button("players", "", rect(56, 124, 260, 150), "uiScript mutePlayer");
  list.type = 6;
  list.feeder = 20;
  list.element_height = 20;
  list.columns = {{{2, 250, 24, 0}}};
  return in_game_menu("muteplayer", "@MPUI_MUTE_PLAYERS", {std::move(list)}, 230);
}

// Quick chat: a key opens a page, the page's key says its line.
MenuSpec quick_message() {
  MenuSpec menu = in_game_menu("quickmessage", "@QUICKMESSAGE_QUICK_MESSAGE",
                               {in_game_row("commands", "@QUICKMESSAGE_1_COMMANDS", 0, "close quickmessage; open quickcommands")},
                               90);
  // The key runs the same script as the row. The 1 matches the number in the row's label, so
  // label, key and script have to change together.
  menu.key_scripts = {{'1', "close quickmessage; open quickcommands"}};
  return menu;
}

MenuSpec quick_commands() {
  MenuSpec menu = in_game_menu(
      "quickcommands", "@QUICKMESSAGE_COMMANDS",
      {in_game_row("follow_me", "@QUICKMESSAGE_1_FOLLOW_ME", 0, "exec \"say_team Follow me!\"; close quickcommands"),
       in_game_row("move_in", "@QUICKMESSAGE_2_MOVE_IN", 1, "exec \"say_team Move in!\"; close quickcommands")},
      120);
  // Each line is written twice, once for a click on its row and once for its number key; an edit
  // to one needs the same edit to the other.
  menu.key_scripts = {{'1', "exec \"say_team Follow me!\"; close quickcommands"},
                      {'2', "exec \"say_team Move in!\"; close quickcommands"}};
  return menu;
}

MenuSpec end_of_game() {
  MenuSpec menu = screen_menu("endofgame", {decoration("title", "@MP_MATCH_OVER", rect(220, 60, 200, 40), kWhite)});
  // back() is the title just now, as it is the sole item. This has to happen before the team names
  // are added, or the larger scale would go to the wrong item.
  menu.items.back().text_scale = 0.55f;
  menu.items.push_back(decoration("allies", "@MPUI_MARINES", rect(180, 120, 140, kRowHeight), kWhite));
  menu.items.push_back(decoration("axis", "@MPUI_OPFOR", rect(340, 120, 140, kRowHeight), kWhite));
  menu.window.style = kStyleFilled;
  menu.window.back = kPanel;
  return menu;
}

// A HUD window of timed text lines; which window it draws is set on the written item (hud_menus).
ItemSpec message_window(std::string name, ZoneWriter::MenuRect at) {
  // It has neither a text nor a dvar; its lines come from the message window. The names given in
  // hud() are what hud_menus() looks for when it sets the window number.
  ItemSpec item{.name = std::move(name)};
  item.type = kFeedWindowItem;
  item.window = {.rect = at, .initial_flags = kShown, .fore = kWhite};
  item.text_scale = 0.3f;
  return item;
}

// The map pick's marker (owner-draw 186), shown only while the player picks a strike point: the hardpoint
// script sets the dvar as the pick goes up and clears it once a point is chosen, so a count of its draws
// rises only with the pick up.
ItemSpec map_pick(ZoneWriter::MenuRect at) {
  constexpr std::uint32_t kShowWhenListed = 1;
  ItemSpec item = owner_draw("location", 186, at);
  item.dvar_test = std::string(kMapPickDvar);
  item.dvar_test_values = "1";
  // The flag makes the list a condition for being shown: the marker appears while the dvar is "1"
  // and stays hidden at "0" or any other value.
  item.dvar_test_flags = kShowWhenListed;
  return item;
}

// The HUD of a match: the compass in the top left corner (inside 1 to 12 % of the width and 5 to 24 % of
// the height of any window), the weapon panel bottom right (the counter, the extra ammo number and the
// weapon's name above it), the action slots bottom centre, the voice and use hints; placed from the screen's
// safe area so a wide window keeps them in their corners.
MenuSpec hud() {
  // One set of numbers serves both axes, so on the vertical axis kLeft means the top and kRight
  // the bottom. Offsets count from that edge or centre, negative ones to the left or upwards: the
  // ammo counter at x = -150 with a width of 130 ends 20 units short of the right edge.
  constexpr std::int32_t kLeft = 1, kCentre = 2, kRight = 3, kFull = 4;
  const auto at = [](float x, float y, float w, float h, std::int32_t ax, std::int32_t ay) {
    return ZoneWriter::MenuRect{.x = x, .y = y, .w = w, .h = h, .align_x = ax, .align_y = ay};
  };
  const ZoneWriter::MenuRect compass = at(12, 28, 60, 60, kLeft, kLeft);
  // The compass's own ground, opaque: the minimap's corner (1 to 12 % of the width and 5 to 24 % of the height
  // of a 4:3 to 16:9 window) is the HUD's, with nothing of the world or of a full-screen overlay showing through.
  ItemSpec compass_ground = decoration("compass_ground", "", at(4, 20, 104, 100, kLeft, kLeft));
  compass_ground.window.style = kStyleFilled;
  compass_ground.window.back = kCompassGround;
  // Items are drawn in list order. The full-screen low-health layer comes first so that it lies
  // under the rest, then the opaque ground, then the compass. Its layers share one rectangle and
  // stack from the map up to the player's own mark, so reordering them would hide marks under the
  // map. The action slots at -70, -16 and 38, each 32 wide, are even about the centre.
  std::vector<ItemSpec> items = {
      owner_draw("low_health", 112, at(0, 0, 640, 480, kFull, kFull)),
      std::move(compass_ground),
      owner_draw("compass_map", 159, compass),
      owner_draw("compass_objectives", 152, compass),
      owner_draw("compass_vehicles", 155, compass),
      owner_draw("compass_planes", 156, compass),
      owner_draw("compass_enemies", 170, compass),
      owner_draw("compass_player", 150, compass),
      map_pick(at(12, 92, 120, 16, kLeft, kLeft)),
      owner_draw("ammo", 117, at(-150, -56, 130, 24, kRight, kRight)),
      owner_draw("ammo_number", 119, at(-150, -78, 130, 20, kRight, kRight)),
      owner_draw("weapon_name", 81, at(-150, -98, 130, 20, kRight, kRight)),
      owner_draw("slot1", 166, at(-70, -40, 32, 32, kCentre, kRight)),
      owner_draw("slot3", 168, at(-16, -40, 32, 32, kCentre, kRight)),
      owner_draw("slot4", 169, at(38, -40, 32, 32, kCentre, kRight)),
      owner_draw("voice", 266, at(12, 180, 24, 24, kLeft, kLeft)),
      owner_draw("talker", 193, at(40, 180, 160, 20, kLeft, kLeft)),
      owner_draw("use_hint", 72, at(-150, 40, 300, 24, kCentre, kCentre)),
      message_window("kill_feed", at(12, -170, 300, 100, kLeft, kRight)),
      message_window("bold_messages", at(-200, 110, 400, 60, kCentre, kLeft)),
  };
  // Built without screen_menu(), since the HUD takes no focus and needs none of its colours. The
  // window has no fill, so the game stays visible between the items.
  MenuSpec menu{.name = "hud", .items = std::move(items)};
  menu.window = {.rect = rect(0, 0, 640, 480), .initial_flags = kShown};
  return menu;
}

// The scoreboard's frame: the HUD draws its rows over it. It is opened while the scores are held, so it stands
// among the front end's menus: a menu of the HUD's own list is drawn in every frame of a match.
MenuSpec scoreboard() {
  MenuSpec menu = screen_menu("scoreboard", {decoration("title", "@CGAME_SB_SCORE", rect(80, 64, 300, 30), kWhite)});
  // The frame is centred across the screen, 64 + 512 / 2 = 320, with the title just inside its top
  // edge.
  menu.window = {.rect = rect(64, 56, 512, 360), .style = kStyleFilled, .border = 1, .border_size = 1, .initial_flags = kShown,
                 .back = kPanel, .border_color = kBorder};
  return menu;
}
}  // namespace

std::vector<ZoneWriter::Menu> frontend_menus() {
  // The background's material whole, with its picture: the painter draws the window's own material.
  ZoneWriter::Menu main = menu_def(main_menu());
  // picture_material puts the image into the material under the same name, so the menu brings its
  // own pixels. The window's style says it draws a material, and this is what it draws.
  main.window.material = ZoneWriter::Ref<ZoneWriter::Material>::of(picture_material("menu_back", menu_back_picture()));
  // main_text has to pass through with_stat_tests; with menu_def alone the live and the locked
  // Create a Class rows would be drawn over each other.
  std::vector<ZoneWriter::Menu> menus = {std::move(main), with_stat_tests(menu_def(main_text())), menu_def(quit_popup())};
  // These specs need nothing beyond menu_def. A new page or popup has to be added here, as the
  // "open" scripts look for it by name. The error popup is not among them; error_popmenu() returns
  // it separately.
  for (const MenuSpec& spec : {create_server(), join_menu(), create_favorite(), favorite_message(), profile_menu(), options_menu(),
                               options_graphics(), options_texture(), options_sound(), options_voice(), options_game(),
                               options_multi(), recommended(), controls_menu(), options_look(), options_move(), options_shoot(),
                               options_interact(), challenges(), mods_menu(), cac_popup(), cac_edit(), cac_primary(), cac_smg(),
                               cac_attachment(), scoreboard()}) {
    menus.push_back(menu_def(spec));
  }
  return menus;
}

std::vector<ZoneWriter::Menu> script_menus() {
  // These two arrive as written menus because their visibility and text expressions are set after
  // menu_def; the rest go through the loop as plain specs.
  std::vector<ZoneWriter::Menu> menus = {class_menu(), team_menu()};
  for (const MenuSpec& spec : {change_class(), leave_game(), call_vote(), mute_players(), quick_message(), quick_commands(),
                               end_of_game()}) {
    menus.push_back(menu_def(spec));
  }
  return menus;
}

std::vector<ZoneWriter::Menu> hud_menus() {
  ZoneWriter::Menu hud_menu = menu_def(hud());
  // The kill feed, where obituaries and the game's prints scroll up, and the bold prints at the top.
  for (std::optional<ZoneWriter::MenuItem>& slot : hud_menu.items) {
    if (!slot) continue;
    ZoneWriter::MenuItem& item = *slot;
    if (item.window.name == "kill_feed") {
      // The helpers return references into the item, so the assignments write to the menu itself.
      // Items are matched by the names given in hud(): renaming one there without changing it here
      // would leave its window number unset. The bold window gets a number but keeps its default
      // mode.
      assets::zone::menu_roles::feed_number(item) = kKillFeedWindow;
      assets::zone::menu_roles::feed_mode(item) = kBottomUpScrolling;
    } else if (item.window.name == "bold_messages") {
      assets::zone::menu_roles::feed_number(item) = kBoldWindow;
    }
  }
  return {std::move(hud_menu)};
}
// Handed out on its own so that the caller can place it apart from the other menus; it has no
// expressions to add after menu_def.
ZoneWriter::Menu error_popmenu() { return menu_def(error_box()); }

}  // namespace testkit

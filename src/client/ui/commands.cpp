/*
 * Runs the commands of menu scripts. run_command folds the first word, finds its row in kCommands
 * and calls the handler with a Ctx that bundles the UI state, the environment, the menu, the item
 * and the words. Handlers change menus and items in UiState themselves or pass the effect to
 * UiEnv, as with dvars, sounds and answers. Console text goes through exec_menu_text, which holds
 * back some commands when the menu came from a mod. An unknown word is noted as unimplemented and
 * has no other effect.
 */
#include "client/ui/commands.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "client/input/config.h"
#include "client/ui/items.h"
#include "client/ui/lookups.h"
#include "client/ui/roles.h"
#include "client/ui/runtime.h"
#include "client/ui/script_menus.h"
#include "logging/log.h"
#include "util/ascii.h"
#include "util/decimal.h"
#include "util/saturate.h"

namespace ui {
namespace zone = ::assets::zone;

namespace {

constexpr std::string_view kTarget = "orvik::ui";

// What one command may touch. It holds references to run_command's arguments, so it must not
// outlive that call. `item` is empty when no item is given, and setcolor then does nothing.
struct Ctx {
  UiState& ui;
  UiEnv& env;
  std::size_t menu;
  std::optional<std::size_t> item;
  const std::vector<std::string>& words;

  // A word that is not there reads as empty, so handlers need not check how many words they were
  // given.
  std::string_view word(std::size_t at) const { return at < words.size() ? std::string_view(words[at]) : std::string_view(); }
  // Resolves the word anew on each call. The dvar name in the conditional commands is read with
  // word() instead, so it is taken literally.
  std::string arg(std::size_t at) const { return resolve_text(ui, word(at)); }
  const MenuState& current() const { return ui.menus[menu]; }
};

// Text that is not a number counts as 0, so "abc" and "0" are equal to both numeric comparisons.
double number_of(std::string_view text) { return util::parse_double(util::trim(text)).value_or(0); }

// Goes through double and saturates, so two different values beyond the top of the integer range
// compare equal.
bool int_equal(std::string_view a, std::string_view b) {
  return util::saturating_int(number_of(a)) == util::saturating_int(number_of(b));
}
// The tolerance is absolute: 0.5 and 0.500001 are equal, 0.5 and 0.5001 are not. NaN equals
// nothing, itself included, as the comparison with the limit is then false.
bool float_equal(std::string_view a, std::string_view b) { return std::fabs(number_of(a) - number_of(b)) < 0.00001; }
bool text_equal(std::string_view a, std::string_view b) { return a.size() == b.size() && util::iequals(a, b); }

using Compare = bool (*)(std::string_view, std::string_view);

// The conditional commands: w1 the dvar, w2 the value, w3 what runs or answers when they compare equal.
bool dvar_compares(const Ctx& c, Compare compare) { return compare(c.env.dvar_text(c.word(1)), c.arg(2)); }

// The text to run is resolved only after a match, and it takes the same path as exec, so the
// limits on a mod's menu hold here too.
void exec_when(Ctx& c, Compare compare) {
  if (dvar_compares(c, compare)) exec_menu_text(c.ui, c.env, c.menu, c.arg(3));
}

void respond(Ctx& c, std::string_view response) {
  c.env.menu_response(c.current().name, response);
}

// Any nonzero responses_enabled lets these answer, while scriptmenuresponse demands exactly 1; at
// 2 the conditional answers still go out and the plain one does not.
void respond_when(Ctx& c, Compare compare) {
  if (c.ui.responses_enabled != 0 && dvar_compares(c, compare)) respond(c, c.arg(3));
}

// Clearing comes before setting, so a bit in both masks ends up set. fadein clears shown, fading
// out and fading in, then sets shown and fading in, which ends a fade-out under way. It applies to
// each item items_named returns.
void set_item_flags(Ctx& c, std::uint32_t clear, std::uint32_t set) {
  for (const std::size_t i : items_named(c.ui, c.menu, c.arg(1))) {
    std::uint32_t& flags = c.ui.menus[c.menu].items[i].flags;
    flags = (flags & ~clear) | set;
  }
}

void set_menu_shown(Ctx& c, bool shown) {
  const auto menu = find_menu_logged(c.ui, c.arg(1));
  if (!menu) return;
  if (shown) {
    c.ui.menus[*menu].flags |= kMenuShown;
  } else {
    c.ui.menus[*menu].flags &= ~kMenuShown;
  }
}

void forward_whole(Ctx& c) {
  std::string text;
  for (const std::string& w : c.words) {
    if (!text.empty()) text += ' ';
    text += w;
  }
  exec_menu_text(c.ui, c.env, c.menu, text);
}

// Colours: `kind` names which colour, the four words from `first` on its components.
void set_color(Ctx& c, std::size_t item, std::size_t kind_at, bool mark_back) {
  const std::string kind = c.arg(kind_at);
  Rgba color{};
  // A component that is not a number becomes 0, alpha included, and values are not held to 0..1
  // here.
  for (std::size_t k = 0; k < 4; ++k) color[k] = util::parse_float(util::trim(c.arg(kind_at + 1 + k))).value_or(0);
  ItemState& state = c.ui.menus[c.menu].items[item];
  const std::string folded = util::to_lower(kind);
  if (folded == "forecolor") {
    state.fore_color = color;
    state.flags |= kItemForeColorSet;
  } else if (folded == "backcolor") {
    state.back_color = color;
    // setcolor passes true and setitemcolor false, so the latter stores a back colour without
    // marking it as set; a fore colour is marked by both.
    if (mark_back) state.flags |= kItemBackColorSet;
  } else if (folded == "bordercolor") {
    state.border_color = color;
  } else {
    static logging::dedup::DedupSite site;
    logging::warn(site, kind, kTarget, "setcolor names an unknown color", {{"menu", c.current().name}, {"color", kind}});
  }
}

// Moves both the cursor and the top of the list to the first or last row. With 5 rows the bottom
// is row 4; with one row, none or a negative count it is row 0. The item's index serves for its
// definition and its state alike.
void set_feeder_rows(Ctx& c, bool bottom) {
  const auto item = find_item(c.ui, c.menu, c.arg(1));
  if (!item) return;
  const std::int32_t rows = c.env.feeder_rows(c.current().def->items.at(*item).feeder);
  const std::int32_t row = bottom && rows >= 2 ? rows - 1 : 0;
  ItemState& state = c.ui.menus[c.menu].items[*item];
  state.list_cursor = row;
  state.list_top = row;
}

void close(Ctx& c) {
  const std::string name = c.arg(1);
  // Compared with case, so "Self" is looked up as a menu name. A name that finds no menu is
  // ignored.
  if (name == "self") {
    close_menu(c.ui, c.env, c.menu);
  } else if (const auto menu = find_menu(c.ui, name)) {
    close_menu(c.ui, c.env, *menu);
  }
}

void set_focus_by_dvar(Ctx& c) {
  const std::string dvar = c.arg(1);
  const auto& items = c.current().def->items;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& tested = menu_roles::dvar_test(items[i]);
    // The first item in definition order that names this dvar, in any case, and also passes its
    // test takes the focus; later matches are not looked at.
    if (tested && util::iequals(*tested, dvar) && dvar_test(c.env, items[i], kFocusWhenListed)) {
      set_focus(c.ui, c.env, c.menu, i);
      return;
    }
  }
}

void ui_script(Ctx& c) {
  const std::string name = c.arg(1);
  std::vector<std::string> args;
  for (std::size_t i = 2; i < c.words.size(); ++i) args.push_back(c.arg(i));
  if (!c.env.menu_action(c.ui, name, args)) note_unimplemented(c.ui, fmt::format("uiScript '{}'", name));
}

// Replaces value and type together, so a name set as an integer may later hold text. "0.5" is
// stored as 1 by kind 'b' and as 0.5 by 'f'; the name is folded, the text is not.
void set_local(Ctx& c, char kind) {
  const std::string value = c.arg(2);
  LocalValue stored;
  switch (kind) {
    case 'i': stored = util::saturating_int(number_of(value)); break;
    case 'b': stored = std::int32_t{number_of(value) != 0 ? 1 : 0}; break;  // NaN is not 0
    case 'f': stored = static_cast<float>(number_of(value)); break;
    default: stored = value; break;
  }
  c.ui.local_vars.insert_or_assign(util::to_lower(c.arg(1)), std::move(stored));
}

using Handler = void (*)(Ctx&);

struct CommandRow {
  std::string_view word;
  Handler run;
};

// Read only by the compile-time check below: a word listed here without a row that runs
// forward_whole stops the build.
constexpr std::string_view kForwarded[] = {"wait", "statset", "statclearbitmask", "statclearperknew",
                                           "statsetusingtable", "setbackground", "openforgametype",
                                           "closeforgametype"};

// The vocabulary: each command word once, folded.
constexpr CommandRow kCommands[] = {
    {"set", [](Ctx& c) { c.env.set_dvar(c.arg(1), c.arg(2)); }},
    {"setdvar", [](Ctx& c) { c.env.set_dvar(c.arg(1), c.arg(2)); }},
    {"open", [](Ctx& c) { menu_open(c.ui, c.env, c.arg(1)); }},
    {"ingameopen", [](Ctx& c) { if (c.env.in_game() != 0) menu_open(c.ui, c.env, c.arg(1)); }},
    {"close", close},
    {"closemenu", [](Ctx& c) { close_menu_named(c.ui, c.env, c.arg(1)); }},
    {"ingameclose", [](Ctx& c) { if (c.env.in_game() != 0) close_menu_named(c.ui, c.env, c.arg(1)); }},
    {"show", [](Ctx& c) { set_item_flags(c, 0, kItemShown); }},
    {"hide", [](Ctx& c) { set_item_flags(c, kItemShown, 0); }},
    {"fadein", [](Ctx& c) { set_item_flags(c, kItemShown | kItemFadingOut | kItemFadingIn, kItemShown | kItemFadingIn); }},
    {"fadeout", [](Ctx& c) { set_item_flags(c, kItemShown | kItemFadingOut | kItemFadingIn, kItemShown | kItemFadingOut); }},
    {"showmenu", [](Ctx& c) { set_menu_shown(c, true); }},
    {"hidemenu", [](Ctx& c) { set_menu_shown(c, false); }},
    {"exec", [](Ctx& c) { exec_menu_text(c.ui, c.env, c.menu, c.arg(1)); }},
    {"execnow", [](Ctx& c) { exec_menu_text(c.ui, c.env, c.menu, c.arg(1)); }},
    {"play", [](Ctx& c) { c.env.play_sound(c.arg(1)); }},
    {"wait", forward_whole},
    {"statset", forward_whole},
    {"statclearbitmask", forward_whole},
    {"statclearperknew", forward_whole},
    {"statsetusingtable", forward_whole},
    {"setbackground", forward_whole},
    {"openforgametype", forward_whole},
    {"closeforgametype", forward_whole},
    {"setfocus", [](Ctx& c) { if (const auto i = find_item(c.ui, c.menu, c.arg(1))) set_focus(c.ui, c.env, c.menu, *i); }},
    {"setfocusbydvar", set_focus_by_dvar},
    {"focusfirst", [](Ctx& c) { focus_first(c.ui, c.env, c.menu); }},
    {"feedertop", [](Ctx& c) { set_feeder_rows(c, false); }},
    {"feederbottom", [](Ctx& c) { set_feeder_rows(c, true); }},
    {"setcolor", [](Ctx& c) { if (c.item) set_color(c, *c.item, 1, true); }},
    {"setitemcolor",
     [](Ctx& c) { for (const std::size_t i : items_named(c.ui, c.menu, c.arg(1))) set_color(c, i, 2, false); }},
    {"uiscript", ui_script},
    {"getautoupdate", [](Ctx& c) { c.env.menu_action(c.ui, "getautoupdate", {}); }},
    {"setlocalvarint", [](Ctx& c) { set_local(c, 'i'); }},
    {"setlocalvarbool", [](Ctx& c) { set_local(c, 'b'); }},
    {"setlocalvarfloat", [](Ctx& c) { set_local(c, 'f'); }},
    {"setlocalvarstring", [](Ctx& c) { set_local(c, 's'); }},
    {"execondvarintvalue", [](Ctx& c) { exec_when(c, int_equal); }},
    {"execnowondvarintvalue", [](Ctx& c) { exec_when(c, int_equal); }},
    {"execondvarfloatvalue", [](Ctx& c) { exec_when(c, float_equal); }},
    {"execnowondvarfloatvalue", [](Ctx& c) { exec_when(c, float_equal); }},
    {"execondvarstringvalue", [](Ctx& c) { exec_when(c, text_equal); }},
    {"execnowondvarstringvalue", [](Ctx& c) { exec_when(c, text_equal); }},
    {"scriptmenuresponse", [](Ctx& c) { if (c.ui.responses_enabled == 1) respond(c, c.arg(1)); }},
    // The answering family reads its integer kind as floats too: 2.5 and 2 differ here.
    {"scriptmenurespondondvarintvalue", [](Ctx& c) { respond_when(c, float_equal); }},
    {"scriptmenurespondondvarfloatvalue", [](Ctx& c) { respond_when(c, float_equal); }},
    {"scriptmenurespondondvarstringvalue", [](Ctx& c) { respond_when(c, text_equal); }},
};

// Guards what run_command's search relies on. The word is folded before the search, so a row with
// a capital could never match, and the search ends at the first hit, so a second row for a word
// would never run.
constexpr bool words_are_distinct_and_folded() {
  for (std::size_t i = 0; i < std::size(kCommands); ++i) {
    for (const char ch : kCommands[i].word) {
      if (ch >= 'A' && ch <= 'Z') return false;
    }
    for (std::size_t j = i + 1; j < std::size(kCommands); ++j) {
      if (kCommands[i].word == kCommands[j].word) return false;
    }
  }
  for (const std::string_view forwarded : kForwarded) {
    bool found = false;
    for (const CommandRow& row : kCommands) found = found || (row.word == forwarded && row.run == forward_whole);
    if (!found) return false;
  }
  return true;
}
static_assert(words_are_distinct_and_folded(), "kCommands lists each folded word once, the forwarded words among them");

bool refused_for_mods(std::string_view word) {
  return std::ranges::any_of(kModRefusedCommands, [&](std::string_view refused) { return util::iequals(refused, word); });
}

}  // namespace

void run_command(UiState& ui, UiEnv& env, std::size_t menu, std::optional<std::size_t> item,
                 const std::vector<std::string>& words) {
  if (words.empty()) return;
  // Only the command word is folded; the arguments keep their case for the handlers.
  const std::string word = util::to_lower(words[0]);
  const auto row = std::ranges::find(kCommands, std::string_view(word), &CommandRow::word);
  if (row == std::end(kCommands)) {
    note_unimplemented(ui, fmt::format("menu command '{}'", word));
    return;
  }
  Ctx ctx{ui, env, menu, item, words};
  row->run(ctx);
}

// Stock text passes through untouched. A mod's text is split and each command's first word
// checked: if none is refused, the original text runs as written, otherwise just the kept commands
// do. Of a, b and c with b refused, a and c run on two lines; if all are refused, nothing runs.
void exec_menu_text(UiState& ui, UiEnv& env, std::size_t menu, std::string_view text) {
  if (!ui.menus[menu].from_mod) {
    env.run_command_text(text, TextOrigin::Stock);
    return;
  }
  const auto commands = input::config::split_command_text(text);
  std::string kept;
  bool refused = false;
  for (const auto& command : commands) {
    if (refused_for_mods(command.front())) {
      static logging::dedup::DedupSite site;
      logging::warn(site, command.front(), kTarget, "a mod's menu may not run this command, refused",
                    {{"menu", ui.menus[menu].name}, {"command", command.front()}});
      refused = true;
      continue;
    }
    if (!kept.empty()) kept += '\n';
    for (std::size_t i = 0; i < command.size(); ++i) {
      if (i != 0) kept += ' ';
      // The words were already split, so they are quoted again to keep one that contains a space
      // from falling apart when the rebuilt text is read.
      kept += input::config::quote(command[i]);
    }
  }
  if (!refused) {
    env.run_command_text(text, TextOrigin::Mod);
  } else if (!kept.empty()) {
    env.run_command_text(kept, TextOrigin::Mod);
  }
}

}  // namespace ui

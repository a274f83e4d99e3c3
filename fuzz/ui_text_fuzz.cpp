// Texts the menus take from the user-interface zones: the first byte picks the menu script language (item and
// menu actions) or an arena file, cut at '}' as the asset store cuts it. Every command has a word, and an
// arena block that names a map gives a map name. A script also runs, once as a menu's open script and once
// as an item's action, in two small menus of a stock or (every other input) a mod's zone, since a mod's menus
// may come by download: whatever it says, it ends, leaves the nesting count at 0 and keeps the open stack
// free of repeats.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

#include "client/ui/assets.h"
#include "client/ui/runtime.h"
#include "client/ui/script.h"
#include "client/ui/testing/grid_menus.h"
#include "client/ui/testing/recording_env.h"
#include "input.h"

namespace {

const ui::UiState& prototype(bool from_mod) {
  static const ui::UiState stock = ui::build(ui::testing::grid_store(2, 8), 640, 480);
  static const ui::UiState mod = ui::build(ui::testing::grid_store(2, 8, true), 640, 480);
  return from_mod ? mod : stock;
}

void run_script(std::string_view text, bool from_mod) {
  ui::UiState ui = prototype(from_mod);
  ui::testing::RecordingEnv env;
  env.rows[1] = 12;
  env.in_game_flag = 1;
  ui::menu_open(ui, env, "menu0");
  ui::menu_action(ui, env, 0, std::nullopt, text);
  ui::menu_action(ui, env, 1, 3, text);
  ui::dispatch_cursor(ui, env, 120, 90);
  if (ui.script_depth != 0) __builtin_trap();
  std::vector<std::size_t> sorted = ui.open_stack;
  std::ranges::sort(sorted);
  if (std::ranges::adjacent_find(sorted) != sorted.end()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text = fuzz::as_text(std::span(data + 1, size - 1));
  if ((data[0] & 1) == 0) {
    for (const ui::script::Command& command : ui::script::parse(text)) {
      if (command.empty()) __builtin_trap();
      (void)ui::script::word_count(command.front());
    }
    run_script(text, (data[0] & 2) != 0);
    return 0;
  }
  for (const std::string_view block : fuzz::split(text, '}', 64)) {
    if (auto arena = ui::assets::parse_arena_block(block)) (void)arena->second.size();
    (void)ui::assets::arena_value(block, "map");
  }
  return 0;
}

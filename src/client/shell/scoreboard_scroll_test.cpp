/*
 * Checks when scoreboard_scroll_key takes a key and where it leaves the first shown line. Each
 * test builds a board with board_of, sends key codes and reads scoreboard.top back; the return
 * value is checked separately, because a key can be consumed without moving anything.
 */
#include "client/shell/scoreboard_scroll.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "client/console/input_line.h"
#include "client/ui/items.h"
#include "client/ui/testing/menus.h"

namespace shell {
namespace {

using console::ConsoleKey;

constexpr std::uint32_t code(ConsoleKey key) { return static_cast<std::uint32_t>(key); }

// A board of `players` free-for-all rows (one team line more) that shows one line at a time once scrolled.
Shell board_of(std::size_t players, std::uint32_t top) {
  Shell shell;
  shell.game.scoreboard_shown = true;
  shell.scoreboard.rows.resize(players);
  shell.scoreboard.top = top;
  // Low enough that 20 lines overflow, which scrolling down depends on. With a step of 3, the
  // expected positions below follow by hand.
  shell.scoreboard_settings.height = 150;
  shell.scoreboard_settings.scroll_step = 3;
  return shell;
}

TEST(ScoreboardScroll, TakenOnlyWhileTheBoardShowsOrTheMatchEndsWithoutItsMenu) {
  ui::UiState ui = ui::testing::state_of({{.name = "main"}, {.name = "EndOfGame"}});
  // The menu is found although its name is written EndOfGame, so the lookup ignores case.
  const std::size_t end_of_game = *ui::find_menu(ui, "endofgame");
  const ui::UiState without_menu;
  struct Case {
    bool shown;
    bool intermission;
    bool menu_open;
    bool taken;
  };
  // A shown scoreboard takes the key whether or not the menu is open; the menu matters only when
  // intermission alone would let the key through. A taken key moves the top from 5 to 5 - 3 = 2.
  const Case cases[] = {
      {false, false, false, false}, {true, false, false, true}, {true, false, true, true},
      {false, true, false, true},   {false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.shown << c.intermission << c.menu_open);
    Shell shell = board_of(20, 5);
    shell.game.scoreboard_shown = c.shown;
    shell.game.intermission = c.intermission;
    ui.open_stack = c.menu_open ? std::vector<std::size_t>{end_of_game} : std::vector<std::size_t>{};
    EXPECT_EQ(scoreboard_scroll_key(shell, ui, code(ConsoleKey::WheelUp)), c.taken);
    EXPECT_EQ(shell.scoreboard.top, c.taken ? 2u : 5u);
  }
  Shell shell = board_of(20, 5);
  shell.game.scoreboard_shown = false;
  shell.game.intermission = true;
  EXPECT_TRUE(scoreboard_scroll_key(shell, without_menu, code(ConsoleKey::PageDown)));  // no such menu at all
}

TEST(ScoreboardScroll, OnlyThePageKeysAndTheWheel) {
  const ui::UiState ui;
  // The character codes go up to 0x10FFFF, the last Unicode code point, and 0x110012 is a key code
  // beyond it that does not scroll.
  for (const std::uint32_t key : {code(ConsoleKey::Up), code(ConsoleKey::Down), code(ConsoleKey::Enter),
                                  code(ConsoleKey::Mouse1), std::uint32_t{'a'}, std::uint32_t{0x0C},
                                  std::uint32_t{0x0D}, std::uint32_t{0x10FFFF}, std::uint32_t{0x110012}}) {
    Shell shell = board_of(20, 5);
    EXPECT_FALSE(scoreboard_scroll_key(shell, ui, key)) << key;
    EXPECT_EQ(shell.scoreboard.top, 5u);
  }
}

TEST(ScoreboardScroll, UpStopsAtTheFirstLine) {
  const ui::UiState ui;
  Shell shell = board_of(20, 5);
  std::vector<std::uint32_t> tops;
  for (int press = 0; press < 3; ++press) {
    EXPECT_TRUE(scoreboard_scroll_key(shell, ui, code(ConsoleKey::PageUp)));
    tops.push_back(shell.scoreboard.top);
  }
  // 5 - 3 = 2, then 2 - 3 is held at 1, and the third press is consumed without moving.
  EXPECT_EQ(tops, (std::vector<std::uint32_t>{2, 1, 1}));
  shell.scoreboard.top = 0;  // counts as the first line
  EXPECT_TRUE(scoreboard_scroll_key(shell, ui, code(ConsoleKey::WheelUp)));
  EXPECT_EQ(shell.scoreboard.top, 0u);
}

TEST(ScoreboardScroll, DownMovesOnlyWhileLinesAreLeftAndNeverPastTheLast) {
  const ui::UiState ui;
  struct Case {
    std::size_t players;
    std::uint32_t top;
    std::uint32_t after;
  };
  const Case cases[] = {
      {19, 18, 20},  // 20 lines in all: not 21
      {19, 0, 4},    // 0 counts as 1
      {19, 20, 20},  // the last line already first: nothing is left below
      {2, 1, 1},     // everything fits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.players << " from " << c.top);
    Shell shell = board_of(c.players, c.top);
    // Two players make three lines, which fit at this height. Without overflow the key is consumed
    // and the top stays put.
    if (c.players == 2) shell.scoreboard_settings.height = 435;
    EXPECT_TRUE(scoreboard_scroll_key(shell, ui, code(ConsoleKey::PageDown)));
    EXPECT_EQ(shell.scoreboard.top, c.after);
  }
}

}  // namespace
}  // namespace shell

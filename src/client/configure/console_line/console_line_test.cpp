#include "client/configure/console_line/console_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "client/console/input_line.h"
#include "client/input/cvar.h"
#include "client/input/testing/recording_path.h"
#include "content/game_files.h"
#include "logging/capture.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/temp_dir.h"

namespace configure {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using console::ConsoleKey;
using console::ConsoleMode;

// A shell and an input state whose command runner records what reaches it.
struct Console {
  shell::Shell shell;
  input::InputState input;
  input::testing::RecordingPath path;

  explicit Console(ConsoleMode mode = ConsoleMode::Console) {
    input.commands = &path;
    shell.console_input.mode = mode;
  }
  void type(std::u32string_view text) {
    for (const char32_t c : text) console_key(shell, input, static_cast<std::uint32_t>(c));
  }
  void press(ConsoleKey key) { console_key(shell, input, static_cast<std::uint32_t>(key)); }
  std::vector<std::string> log() const { return {shell.console_lines.begin(), shell.console_lines.end()}; }
  std::vector<std::string> run() const {
    std::vector<std::string> texts;
    for (const auto& text : path.texts) texts.push_back(text.text);
    return texts;
  }
  std::string line() const { return console::line_text(shell.console_input); }
  void fresh_line() {
    shell.console_input = {};
    shell.console_input.mode = ConsoleMode::Console;
  }
};

shell::MapRow map_row(std::string name) {
  shell::MapRow row;
  row.name = std::move(name);
  return row;
}

TEST(ConsoleLine, TypedLinesAreEchoedAndRun) {
  Console c;
  c.type(U"  unbindall ");
  c.press(ConsoleKey::Enter);
  EXPECT_THAT(c.log(), ElementsAre("] unbindall"));
  EXPECT_THAT(c.run(), ElementsAre("unbindall"));
  EXPECT_THAT(c.shell.console_input.history, ElementsAre("unbindall"));
  EXPECT_TRUE(c.shell.requests.empty());

  // A line that arrives with a line feed shows as two log lines; both commands run.
  run_console_line(c.shell, c.input, "unbind a\r\nunbind b");
  EXPECT_THAT(c.log(), ElementsAre("] unbindall", "] unbind a", "unbind b"));
  EXPECT_THAT(c.run(), ElementsAre("unbindall", "unbind a", "unbind b"));

  c.shell.no_print = true;
  run_console_line(c.shell, c.input, "unbind c");
  EXPECT_EQ(c.log().size(), 3u);
  EXPECT_EQ(c.run().back(), "unbind c");
}

TEST(ConsoleLine, ThePasswordOfAnEchoedLineNeverReachesTheLogFile) {
  Console c;
  const auto events = logging::capture_events([&] { run_console_line(c.shell, c.input, "seta rcon_password hunter2"); });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, "orvik::console");
  EXPECT_EQ(events[0].field("line"), "] seta rcon_password ***");
  // What the player typed stays visible to the player.
  EXPECT_THAT(c.log(), ElementsAre("] seta rcon_password hunter2"));
}

TEST(ConsoleLine, ChatLinesBecomeQuotedSayCommands) {
  struct Case {
    ConsoleMode mode;
    std::u32string_view typed;
    std::string_view command;
  };
  const Case cases[] = {
      {ConsoleMode::ChatAll, U" hi ", "say \"hi\""},
      {ConsoleMode::ChatTeam, U"hi", "say_team \"hi\""},
      // Held together: the application must not run "quit" or drop what follows the slashes.
      {ConsoleMode::ChatAll, U"gg; quit // \"ok\"", "say \"gg; quit // \\\"ok\\\"\""},
  };
  for (const Case& c : cases) {
    Console console(c.mode);
    console.type(c.typed);
    console.press(ConsoleKey::Enter);
    ASSERT_EQ(console.shell.requests.size(), 1u);
    EXPECT_EQ(console.shell.requests[0], shell::ShellRequest{shell::request::Command{std::string(c.command)}});
    EXPECT_EQ(console.shell.console_input.mode, ConsoleMode::Closed);
    EXPECT_THAT(console.log(), IsEmpty());
    EXPECT_THAT(console.run(), IsEmpty());
  }
}

TEST(ConsoleLine, KeysReachOnlyAnOpenLine) {
  Console closed(ConsoleMode::Closed);
  closed.type(U"x");
  closed.press(ConsoleKey::Enter);
  EXPECT_EQ(closed.line(), "");
  EXPECT_THAT(closed.run(), IsEmpty());

  Console open;
  open.type(U"ab");
  console_key(open.shell, open.input, 0x110012);  // past the last key number
  console_key(open.shell, open.input, 0xFFFFFFFF);
  open.press(ConsoleKey::Backspace);
  EXPECT_EQ(open.line(), "a");
}

TEST(ConsoleLine, CompletionReadsTheShellAndTheInputHost) {
  testkit::InstallTree tree;
  testkit::SyntheticInstall install = testkit::standard_install();
  install.write(tree);
  tree.file("main/autoexec.cfg", "");
  tree.file("main/Bots/Easy.CFG", "");
  testkit::TempDir config;
  config.write("demos/ruins_final.ovkdemo", "");

  Console c;
  c.shell.tables.maps = {map_row("mp_Ruins"), map_row("mp_yard")};
  c.shell.install_files = *content::open_game_files(tree.root(), "");
  c.input.config_dir = config.path();
  input::cvar::set(c.input.dvars, "zz_first", "1", false);
  input::cvar::set(c.input.dvars, "zz_second", "2", false);
  struct Case {
    std::u32string_view typed;
    std::string_view line;
  };
  const Case cases[] = {
      {U"map mp_r", "map mp_ruins "},
      {U"set zz_f", "set zz_first "},
      {U"zz_s", "zz_second "},
      {U"playdemo r", "playdemo ruins_final "},
      {U"exec auto", "exec autoexec.cfg "},
      {U"exec bots/e", "exec bots/easy.cfg "},
  };
  for (const Case& k : cases) {
    c.fresh_line();
    c.type(k.typed);
    c.press(ConsoleKey::Tab);
    EXPECT_EQ(c.line(), k.line);
  }
  // The install's list of configuration files is read once, for the client's life.
  ASSERT_TRUE(c.shell.console_config_files);
  EXPECT_THAT(*c.shell.console_config_files, ::testing::Contains("autoexec.cfg"));
  tree.file("main/later.cfg", "");
  c.fresh_line();
  c.type(U"exec lat");
  c.press(ConsoleKey::Tab);
  EXPECT_EQ(c.line(), "exec lat");
}

}  // namespace
}  // namespace configure

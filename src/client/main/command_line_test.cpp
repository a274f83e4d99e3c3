/*
 * Checks the parser by its results: the usage text against a golden file, refused lines by their
 * exact message, accepted ones by fields of the returned record. Most tests are tables of argument
 * lists run through the small parse helper, with a trace naming the row that failed. The table
 * loops assert the outcome before they read the value or the error, because a std::expected holds
 * only one of the two.
 */
#include "client/main/command_line.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit/golden.h"

namespace client::main {
namespace {

using display::ClientOptions;

// Takes the list by value so that a test can write it in braces. The vector dies when this
// returns, so the result has to own its text: a view into the arguments would dangle.
std::expected<ClientOptions, ExitRequest> parse(std::vector<std::string> args) { return parse_command_line(args); }

TEST(CommandLine, UsageText) {
  EXPECT_TRUE(testkit::matches_golden(ORVIK_TESTDATA("usage.txt"), usage_text()));
  // Every option line is two blanks and the form in 23 columns, or 25 blanks for a continuation.
  std::size_t line_start = usage_text().find("  --install");
  // substr would throw std::out_of_range on npos, so a missing option ends the test here.
  ASSERT_NE(line_start, std::string::npos);
  // The 15 characters of the form are padded to 23; with the two leading blanks that makes 25, and
  // 4 more reach into the description: 29.
  EXPECT_EQ(usage_text().substr(line_start, 29), "  --install <dir>        game");
  EXPECT_NE(usage_text().find("  --list-display-modes [--json]   print"), std::string::npos);
  EXPECT_NE(usage_text().find("\n                         front of a fixed camera"), std::string::npos);
  // run_client adds the line end itself, both for help and after a usage error.
  EXPECT_FALSE(usage_text().ends_with('\n'));
}

TEST(CommandLine, Defaults) {
  const auto options = parse({});
  ASSERT_TRUE(options);
  EXPECT_EQ(options->map, "mp_ruins");
  EXPECT_EQ(options->size, (display::Size{1280, 720}));
  EXPECT_EQ(options->backend, "auto");
  EXPECT_EQ(options->present, "auto");
  EXPECT_EQ(options->name, "player");
  EXPECT_EQ(options->install, "VEXA");
  // The given flags tell a default from a typed value: run_client hands the install path to the
  // lookup only when install_given is set.
  EXPECT_FALSE(options->install_given || options->display_given || options->out);
  EXPECT_TRUE(options->plus_commands.empty());
}

TEST(CommandLine, Refusals) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // "800x" has a good width but an empty height, "800X600" has no lower-case x to split at, and
  // 4294967296 is 2^32, one more than 32 unsigned bits hold. 65536 is likewise one past the
  // highest port. With "--bogus" before "--help" the unknown option is met first and wins.
  const Case cases[] = {
      {{"--map"}, "--map needs a value"},
      {{"--bogus"}, "unknown option --bogus"},
      {{"mp_ruins"}, "unknown option mp_ruins"},
      {{"-x"}, "unknown option -x"},
      {{"--bogus", "--help"}, "unknown option --bogus"},
      {{"--size", "800x"}, "bad height"},
      {{"--size", "x600"}, "bad width"},
      {{"--size", "800X600"}, "--size takes WxH"},
      {{"--size", "-800x600"}, "bad width"},
      {{"--size", "800x4294967296"}, "bad height"},
      {{"--refresh", "fast"}, "bad refresh"},
      {{"--refresh", "+-60"}, "bad refresh"},
      {{"--monitor", "-1"}, "bad monitor"},
      {{"--monitor", ""}, "bad monitor"},
      {{"--fullscreen", "Exclusive"}, "unknown fullscreen kind Exclusive"},
      {{"--shadows", "soft"}, "unknown shadow mode soft"},
      {{"--fov", "wide"}, "bad fov"},
      {{"--duration", "1s"}, "bad duration"},
      {{"--fly-at", ""}, "bad time"},
      {{"--model-count", "+"}, "bad model count"},
      {{"--viewmodel-tour", "2.5"}, "bad view count"},
      {{"--bots", "-"}, "bad bot count"},
      {{"--control", "65536"}, "--control takes a port"},
      {{"--game", "maps/x"}, "--game takes mods/<name>"},
      {{"+set", "fs_game", "maps/x"}, "+set fs_game takes mods/<name>"},
      {{"+set", "fs_game", "mods/../x"}, "+set fs_game takes mods/<name>"},
      {{"--connect", "h:1", "--listen"}, "--connect and --listen are alternatives"},
      {{"--autoplay"}, "--autoplay needs --connect or --listen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const auto parsed = parse(c.args);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().message, c.message);
  }
}

TEST(CommandLine, HelpEndsTheParse) {
  // Parsing stops at the help option, so the "--bogus" after "-h" goes unreported. An open "+set"
  // line does not gather "--help" as a word either.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"--map", "x", "-h", "--bogus"}, {"+set", "a", "--help"}}) {
    const auto parsed = parse(args);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), ExitRequest{});
  }
  // As a value, "--help" is only a value.
  EXPECT_EQ(parse({"--map", "--help"})->map, "--help");
}

TEST(CommandLine, PlusCommands) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> commands;
  };
  // Quotes keep one argument one word when the line is read back; an empty word would vanish
  // without them, while a lone backslash does not call for them. A line that gathers nothing is
  // dropped: "+", "+map", "x", "+" leaves just "map x".
  const Case cases[] = {
      {{"+set", "name", "two", "words"}, {"set name two words"}},
      {{"+set", "name", "two words"}, {"set name \"two words\""}},
      {{"+say", "a\"b", "c;d", "e\\f"}, {"say \"a\\\"b\" \"c;d\" e\\f"}},
      {{"+say", ""}, {"say \"\""}},
      {{"+say", "tab\there", "nbsp\xc2\xa0here"}, {"say \"tab\there\" \"nbsp\xc2\xa0here\""}},
      {{"+map", "mp_ruins", "extra"}, {"map mp_ruins extra"}},
      {{"+", "+map", "x", "+"}, {"map x"}},
      {{"+", "  "}, {"\"  \""}},
      {{"+", "exec", "a.cfg"}, {"exec a.cfg"}},
      {{"+set", "a", "1", "--no-bc", "+set", "b", "2"}, {"set a 1", "set b 2"}},
  };
  for (const Case& c : cases) {
    // A row needs at least one expected command, as front() on an empty vector is undefined.
    SCOPED_TRACE(c.commands.front());
    const auto parsed = parse(c.args);
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->plus_commands, c.commands);
  }
  // After an option the open line is closed: a bare word is an option again.
  EXPECT_EQ(parse({"+map", "x", "--no-bc", "stray"}).error().message, "unknown option stray");
}

TEST(CommandLine, FsGameFromTheLastSetLine) {
  struct Case {
    std::vector<std::string> args;
    std::string game;
  };
  // Console rules decide what the line says: "mods/y;quit" ends at the semicolon, a // comment is
  // dropped, and "mods/my mod" stays one word. Setting fs_game without a value empties the game
  // even over --game, while a bare "+set" or the longer name fs_gamex leaves it alone.
  const Case cases[] = {
      {{"--game", "mods/x", "+set", "fs_game", "mods/y"}, "mods/y"},
      {{"+set", "fs_game", "mods/y", "--game", "mods/x"}, "mods/y"},
      {{"--game", "mods/x", "+set", "fs_game"}, ""},
      {{"--game", "mods/x", "+SETA", "FS_GAME", "mods/z"}, "mods/z"},
      {{"+set", "fs_game", "mods/a", "+setu", "fs_game", "mods/b"}, "mods/b"},
      {{"--game", "mods/x", "+set"}, "mods/x"},
      {{"--game", "mods/x", "+set", "fs_gamex", "maps/x"}, "mods/x"},
      {{"--game", "mods/x", "+seta fs_game mods/y;quit"}, "mods/y"},
      {{"--game", "mods/x", "+set fs_game mods/y // comment"}, "mods/y"},
      {{"+set", "fs_game", "mods/my mod"}, "mods/my mod"},
      {{"--game", "mods/x", "+exec", "fs_game", "maps/x"}, "mods/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto parsed = parse(c.args);
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->game, c.game);
  }
  // The last set line decides even when an earlier one is invalid.
  EXPECT_TRUE(parse({"+set", "fs_game", "maps/x", "+set", "fs_game", "mods/ok"}));
}

TEST(CommandLine, OptionEffects) {
  struct Case {
    std::vector<std::string> args;
    std::function<void(const ClientOptions&)> check;
  };
  // Order counts where two options write one field: --show-models sets the model count to 7, so a
  // --model-count before it is lost and one after it wins. Borderless alone leaves the size empty
  // instead of 1280x720, but a size typed before it stays.
  const Case cases[] = {
      {{"--map", "--listen"}, [](auto& o) { EXPECT_EQ(o.map, "--listen"); EXPECT_FALSE(o.listen); }},
      {{"--size", "+800x+600"}, [](auto& o) { EXPECT_EQ(o.size, (display::Size{800, 600})); EXPECT_TRUE(o.display_given); }},
      {{"--fullscreen", "borderless"}, [](auto& o) { EXPECT_FALSE(o.size); EXPECT_TRUE(o.display_given); }},
      {{"--size", "1920x1080", "--fullscreen", "borderless"},
       [](auto& o) { EXPECT_EQ(o.size, (display::Size{1920, 1080})); }},
      {{"--model-count", "3", "--show-models"}, [](auto& o) { EXPECT_EQ(o.model_count, 7u); }},
      {{"--show-models", "--model-count", "3"}, [](auto& o) { EXPECT_EQ(o.model_count, 3u); }},
      {{"--autoplay", "--listen"}, [](auto& o) { EXPECT_EQ(o.out, std::filesystem::path(".")); }},
      {{"--screenshot", "--out", "shots"}, [](auto& o) { EXPECT_EQ(o.out, std::filesystem::path("shots")); }},
      {{"--video"}, [](auto& o) { EXPECT_EQ(o.out, std::filesystem::path(".")); }},
      {{"--control", "0"}, [](auto& o) { EXPECT_EQ(o.control_port, 0); }},
      {{"--control", "+65535"}, [](auto& o) { EXPECT_EQ(o.control_port, 65535); }},
      {{"--refresh", "59.94", "--monitor", "+2"}, [](auto& o) { EXPECT_EQ(o.refresh, 59.94); EXPECT_EQ(o.monitor, 2u); }},
      {{"--refresh", "INF"}, [](auto& o) { EXPECT_TRUE(std::isinf(*o.refresh)); }},
      {{"--fov", "-1e1", "--fly-at", "NaN", "--duration", "+.5"},
       [](auto& o) {
         EXPECT_EQ(o.fov, -10);
         EXPECT_TRUE(o.fov_given);
         // NaN is unequal even to itself, so EXPECT_EQ could not pass here.
         EXPECT_TRUE(std::isnan(*o.fly_at));
         EXPECT_EQ(o.duration, 0.5f);
       }},
      {{"--shadows", "off", "--no-fog", "--no-lights"},
       [](auto& o) {
         EXPECT_EQ(o.render.sun_shadows, display::ShadowMode::Off);
         EXPECT_FALSE(o.render.fog || o.render.primary_lights);
       }},
      {{"--install", "/games/q4", "--name", "me", "--json", "--name", "you"},
       [](auto& o) {
         EXPECT_EQ(o.install, std::filesystem::path("/games/q4"));
         EXPECT_TRUE(o.install_given);
         // A repeated option is no error; the later value replaces the earlier one.
         EXPECT_EQ(o.name, "you");
         EXPECT_TRUE(o.name_given);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto parsed = parse(c.args);
    ASSERT_TRUE(parsed) << parsed.error().message;
    c.check(*parsed);
  }
}

}  // namespace
}  // namespace client::main

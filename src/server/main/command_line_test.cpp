#include "server/main/command_line.h"

#include <gtest/gtest.h>

namespace server::main {
namespace {

using Words = std::vector<std::string>;

Words with_defaults(Words rest) {
  Words words = {"+set", "g_log", "games_mp.log"};
  words.insert(words.end(), rest.begin(), rest.end());
  return words;
}

TEST(CommandLine, StartupWords) {
  struct Case {
    Words args;
    Words words;  // after the g_log defaults
  };
  const std::vector<Case> cases = {
      {{}, {}},
      // A g_log of the command line comes after the default one, so it wins.
      {{"+set", "g_log", "x.log"}, {"+set", "g_log", "x.log"}},
      {{"--webtransport", "28961", "+map", "mp_ruins"}, {"+set", "net_wt", "28961", "+map", "mp_ruins"}},
      // The cvar options in command-line order, before every other word however they were placed.
      {{"+map", "mp_ruins", "--wt-info=x.json", "--wt-key", "k.pem", "--wt-cert=c.pem"},
       {"+set", "net_wt_info", "x.json", "+set", "net_wt_key", "k.pem", "+set", "net_wt_cert", "c.pem", "+map", "mp_ruins"}},
      // Empty values, after "=" or as the next argument; a value is taken whatever it looks like.
      {{"--webtransport="}, {"+set", "net_wt", ""}},
      {{"--wt-cert", "", "--wt-key", "--wt-info"}, {"+set", "net_wt_cert", "", "+set", "net_wt_key", "--wt-info"}},
      // Only whole option names are options; unknown ones reach the server.
      {{"--webtransportx=1", "--Control", "5", "-h"}, {"--webtransportx=1", "--Control", "5", "-h"}},
      {{"--control", "5", "--install", "dir", "+exec", "a.cfg"}, {"+exec", "a.cfg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto line = parse_command_line(c.args);
    ASSERT_TRUE(line.has_value()) << line.error();
    EXPECT_EQ(line->words, with_defaults(c.words));
  }
  EXPECT_EQ(server_words(with_defaults({"+map", "x"})),
            (Words{"+set", "sv_pure", "1", "+set", "g_log", "games_mp.log", "+map", "x"}));
}

TEST(CommandLine, ControlAndInstall) {
  struct Case {
    Words args;
    std::optional<std::uint16_t> port;
    std::optional<std::filesystem::path> file;
    std::optional<std::filesystem::path> install;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt, std::nullopt, std::nullopt},
      {{"--control", "0"}, 0, std::nullopt, std::nullopt},
      {{"--control=0"}, 0, std::nullopt, std::nullopt},
      {{"--control=+65535", "--control-file=a=b"}, 65535, "a=b", std::nullopt},
      // A later one replaces an earlier one.
      {{"--control", "1", "--control", "2", "--control-file", "a", "--control-file", "b"}, 2, "b", std::nullopt},
      {{"--install", "x", "--install=y"}, std::nullopt, std::nullopt, "y"},
      {{"--install="}, std::nullopt, std::nullopt, ""},
      {{"--install", ""}, std::nullopt, std::nullopt, ""},
      // The next argument is the folder whatever it holds, once the control pass has had its turn.
      {{"--install", "--control-x"}, std::nullopt, std::nullopt, "--control-x"},
      {{"--install", "--control", "7", "dir"}, 7, std::nullopt, "dir"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto line = parse_command_line(c.args);
    ASSERT_TRUE(line.has_value()) << line.error();
    EXPECT_EQ(line->control_port, c.port);
    EXPECT_EQ(line->control_file, c.file);
    EXPECT_EQ(line->install, c.install);
  }
}

TEST(CommandLine, Refusals) {
  struct Case {
    Words args;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{"--control-stdio"}, "--control-stdio is not available: stdin/stdout are the server console/log"},
      {{"--control-stdio=x"}, "--control-stdio is not available: stdin/stdout are the server console/log"},
      {{"--control-file"}, "--control-file needs a value"},
      {{"--control-file="}, "--control-file needs a value"},
      {{"--control"}, "--control needs a value"},
      {{"--control", ""}, "--control needs a value"},
      {{"--control", "-1"}, "invalid --control port -1: expected 0..=65535"},
      {{"--control", "65536"}, "invalid --control port 65536: expected 0..=65535"},
      {{"--control", "12ab"}, "invalid --control port 12ab: expected 0..=65535"},
      {{"--control=+"}, "invalid --control port +: expected 0..=65535"},
      {{"--control", " 5"}, "invalid --control port  5: expected 0..=65535"},
      {{"--control", "99999999999999999999"}, "invalid --control port 99999999999999999999: expected 0..=65535"},
      // The file option takes "--control" as its value, so no port is left.
      {{"--control-file", "--control", "5"}, "--control-file needs --control"},
      // The control pass takes "--control 5" first, leaving "--install" last.
      {{"--install", "--control", "5"}, "--install needs a value"},
      {{"--wt-cert"}, "--wt-cert needs a value"},
      {{"+map", "x", "--webtransport"}, "--webtransport needs a value"},
      // Passes stop at the first refusal, in pass order.
      {{"--wt-key", "--install", "--control", "x"}, "invalid --control port x: expected 0..=65535"},
      {{"--wt-key", "--install"}, "--install needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto line = parse_command_line(c.args);
    ASSERT_FALSE(line.has_value());
    EXPECT_EQ(line.error(), c.text);
  }
}

TEST(CommandLine, Help) {
  for (const Words& args : {Words{"-h"}, Words{"--help"}, Words{"+set", "x", "-h"}, Words{"--wt-info", "--help"}}) {
    const auto line = parse_command_line(args);
    ASSERT_TRUE(line.has_value());
    EXPECT_TRUE(asks_for_help(line->words)) << ::testing::PrintToString(args);
  }
  for (const Words& args : {Words{}, Words{"-help"}, Words{"--help=1"}, Words{"--install", "-h"}}) {
    const auto line = parse_command_line(args);
    ASSERT_TRUE(line.has_value());
    EXPECT_FALSE(asks_for_help(line->words)) << ::testing::PrintToString(args);
  }
  EXPECT_EQ(kUsage.size(), 386u);
}

}  // namespace
}  // namespace server::main

/*
 * Holds the text form of server commands to fixed examples in both directions: what the encoder
 * writes, what the parser reads back, and which texts it refuses. Parsing runs inside a log
 * capture throughout, either through a helper that drops the events or directly where a test
 * checks them. Tables of cases cover the encoding, the quoting rules, the number ranges and the
 * map names. The last test feeds cut and random texts and asks that whatever parses survives
 * another trip through encoder and parser.
 */
#include "net/server_command.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "logging/capture.h"

namespace net::ui {
namespace {

// Takes the parser's result from the captured pair and lets the events go, so refusals that a test
// expects stay out of the log.
std::optional<ServerCommand> parse_quietly(std::string_view text) {
  return logging::capture_events([&] { return parse_server_command(text); }).first;
}

TEST(ServerCommand, EveryKindHasItsTextAndReadsBack) {
  struct Case {
    ServerCommand command;
    std::string_view text;
  };
  // The fields stand in the order in which the row is written, so this one becomes
  // `7,-3,50,2,9,1,65535,3,255`. The icon and the state are at the top of their 16 and 8 bits, and
  // the score shows that a sign is kept.
  const ScoreRow row{7, -3, 50, 2, 9, 1, 65535, 3, 255};
  // For scores the text order differs from the struct order: the page position and total go first,
  // then axis, allies and limit, so {-1, 2, 0, 3, 5} is written as 3, 5, -1, 2, 0. In the print
  // case the raw string holds a backslash and an `n` where the command holds a real line feed: the
  // encoder escapes it and the parser turns it back.
  const Case cases[] = {
      {command::Map{"mp_ruins"}, R"(map "mp_ruins")"},
      {command::ConfigStrings{{{0, "a"}, {2634, ""}}}, R"(cs "0" "a" "2634" "")"},
      {command::GameStateEnd{}, "gamestate_end"},
      {command::SetDvar{"ui_Team", "allies"}, R"(dvar "ui_Team" "allies")"},
      {command::OpenMenu{"team_marines", true}, R"(openmenu "team_marines" "1")"},
      {command::OpenMenu{"x", false}, R"(openmenu "x" "0")"},
      {command::CloseMenu{""}, R"(closemenu "")"},
      {command::CloseIngameMenu{}, "closeingame"},
      {command::Print{PrintKind::Bold, "a\"b\\c\nd"}, R"(print "bold" "a\"b\\c\nd")"},
      {command::Print{PrintKind::Console, "x"}, R"(print "console" "x")"},
      {command::Announce{"Round 2"}, R"(announce "Round 2")"},
      {command::Chat{true, 65535, 255, "hi all"}, R"(chat "team" "65535" "255" "hi all")"},
      {command::Chat{false, 0, 0, ""}, R"(chat "all" "0" "0" "")"},
      {command::Scores{-1, 2, 0, 3, 5, {row}}, R"(scores "3" "5" "-1" "2" "0" "7,-3,50,2,9,1,65535,3,255")"},
      {command::Scores{0, 0, 0, 0, 0, {}}, R"(scores "0" "0" "0" "0" "0")"},
      {command::ClientScore{12, -400}, R"(clientscore "12" "-400")"},
      {command::Obituary{1, 2, "m4_mp", "MOD_HEAD_SHOT", true}, R"(obit "1" "2" "m4_mp" "MOD_HEAD_SHOT" "1")"},
      {command::Stat{INT32_MIN, INT32_MAX}, R"(stat "-2147483648" "2147483647")"},
      {command::Vision{true, "mp_ruins", 500}, R"(vision "night" "mp_ruins" "500")"},
      {command::Vision{false, "", -1}, R"(vision "naked" "" "-1")"},
      {command::ShellShock{"frag_grenade_mp", 2500}, R"(shellshock "frag_grenade_mp" "2500")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Both directions are held against the written text, so a mistake that encoder and parser
    // share cannot cancel itself out.
    EXPECT_EQ(encode_server_command(c.command), c.text);
    const auto parsed = parse_quietly(c.text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, c.command);
  }
}

TEST(ServerCommand, TokensFollowTheQuotingRules) {
  struct Case {
    std::string_view text;
    // No value means that the parser must refuse the text.
    std::optional<ServerCommand> command;
  };
  // Flags are looser than kinds: anything but the exact word reads as false, so `Team`, `yes`,
  // `true` and `Night` still give a command, while `print Bold` is refused in the next test.
  // Inside quotes an unknown escape loses its backslash, so `\q` is a plain q. Command words must
  // match in case.
  const Case cases[] = {
      {"map mp_ruins", command::Map{"mp_ruins"}},
      {"   map    mp_ruins   ", command::Map{"mp_ruins"}},
      {R"(announce "a"b)", std::nullopt},                // a closing quote ends the token: three tokens
      {R"(dvar "a"b)", command::SetDvar{"a", "b"}},
      {R"(announce a"b\c)", command::Announce{"a\"b\\c"}},  // quotes and backslashes inside a bare token
      {R"(announce "\q\\")", command::Announce{"q\\"}},
      {"announce a\tb", command::Announce{"a\tb"}},          // tabs do not split
      {"announce a\nb", command::Announce{"a\nb"}},          // nor do line feeds
      {"chat all 1 2 hi", command::Chat{false, 1, 2, "hi"}},
      {"chat Team 1 2 hi", command::Chat{false, 1, 2, "hi"}},
      {"openmenu m yes", command::OpenMenu{"m", false}},
      {"obit 1 2 w m true", command::Obituary{1, 2, "w", "m", false}},
      {"vision Night v 1", command::Vision{false, "v", 1}},
      {"stat +5 -6", command::Stat{5, -6}},
      {"", std::nullopt},
      {"    ", std::nullopt},
      {"Map mp_ruins", std::nullopt},
      {"frobnicate 1 2", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_quietly(c.text), c.command);
  }
}

TEST(ServerCommand, ArgumentsThatDoNotFitGiveNothing) {
  // Limits are tried one step outside: 65536 for 16 bits, 256 for 8 bits, 2147483648 for a signed
  // 32-bit value. One number that does not fit refuses the whole command; nothing is clamped or
  // cut down. A row that ends in a comma has an empty ninth part, which is no number either.
  const std::string_view texts[] = {
      "map",
      "map a b",
      "cs 5",           // a lone index
      "cs 5 a 6",       // even token count
      "cs 65536 a",
      "cs -1 a",
      "cs +-1 a",
      "cs 1x a",
      "gamestate_end x",
      "dvar a",
      "openmenu m",
      "print Bold x",
      "print loud x",
      "chat team 65536 0 x",
      "chat team -1 0 x",
      "chat team 0 256 x",
      "scores 0 0 0 0",
      "scores 65536 0 0 0 0",
      "scores -1 0 0 0 0",
      "scores 0 0 0 0 2147483648",
      "scores 0 1 0 0 0 1,2,3,4,5,6,7,8",      // eight parts
      "scores 0 1 0 0 0 1,2,3,4,5,6,7,256,0",  // team 256
      "scores 0 1 0 0 0 1,2,3,4,5,6,65536,0,0",
      "scores 0 1 0 0 0 -1,2,3,4,5,6,7,0,0",
      "scores 0 1 0 0 0 1,2,3,4,5,6,7,0,",
      "obit 1 2 w m",
      "stat 1",
      "stat 1 x",
      "stat 2147483648 0",
      "vision night v",
      "shellshock s 1.5",
      "closeingame now",
      "clientscore 1",
      "clientscore 70000 1",
  };
  for (const std::string_view text : texts) EXPECT_EQ(parse_quietly(text), std::nullopt) << text;
}

TEST(ServerCommand, ScoreRowsIgnorePartsPastTheNinth) {
  // Parts ten and eleven are `99` and `x`; the second is not even a number, which shows that they
  // are not read at all.
  const auto parsed = parse_quietly("scores 0 1 10 20 30 1,2,3,4,5,6,7,0,1,99,x");
  ASSERT_TRUE(parsed);
  const auto& scores = std::get<command::Scores>(*parsed);
  ASSERT_EQ(scores.rows.size(), 1u);
  EXPECT_EQ(scores.rows[0], (ScoreRow{1, 2, 3, 4, 5, 6, 7, 0, 1}));
  EXPECT_EQ(scores.axis, 10);
  EXPECT_EQ(scores.allies, 20);
  EXPECT_EQ(scores.limit, 30);
}

TEST(ServerCommand, EmptyConfigStringListIsTheBareWord) {
  EXPECT_EQ(encode_server_command(command::ConfigStrings{}), "cs");
  EXPECT_EQ(parse_quietly("cs"), std::nullopt);
}

TEST(ServerCommand, WarningsAreDeduplicatedPerWord) {
  const auto events = logging::capture_events([] {
    (void)parse_server_command("map");
    (void)parse_server_command("map a b");
    (void)parse_server_command("stat x y");
    (void)parse_server_command("clientscore x");
    (void)parse_server_command("unknown x");
  });
  ASSERT_EQ(events.size(), 3u);
  for (const auto& e : events) {
    EXPECT_EQ(e.level, logging::Level::Warn);
    EXPECT_EQ(e.target, "net::ui");
    EXPECT_EQ(e.message, "UI server command not parsed");
  }
  EXPECT_EQ(events[0].field("command"), "map");
  // `args` counts the tokens after the word: none for `map`, two for `map a b`.
  EXPECT_EQ(events[0].field("args"), "0");
  EXPECT_EQ(events[0].field("seen"), "1");
  EXPECT_EQ(events[1].field("args"), "2");
  EXPECT_EQ(events[1].field("seen"), "2");
  EXPECT_EQ(events[2].field("command"), "stat");
}

TEST(ServerCommand, UnterminatedQuoteIsRefusedWithADebugEvent) {
  // The quote is left open in four ways: in a last argument, after a trailing backslash, as the
  // whole text, and behind an argument that was complete. The last still gives no Map, and a
  // single event shows that no second warning follows.
  for (const std::string_view text : {R"(print "bold" "abc)", R"(announce "abc\)", "\"", R"(map "x" ")"}) {
    const auto [parsed, events] = logging::capture_events([&] { return parse_server_command(text); });
    EXPECT_EQ(parsed, std::nullopt) << text;
    ASSERT_EQ(events.size(), 1u) << text;
    EXPECT_EQ(events[0].level, logging::Level::Debug);
    EXPECT_EQ(events[0].message, "server command with an unterminated quote not parsed");
  }
}

TEST(ServerCommand, MapNamesArePlainNames) {
  struct Case {
    std::string_view name;
    bool plain;
  };
  const Case cases[] = {
      {"mp_ruins", true}, {"MP-Ruins_2", true}, {"", false},       {"..", false},     {"../../etc", false},
      {"a/b", false},     {"a\\b", false},      {"c:x", false},    {"a.b", false},    {"a b", false},
      {"a\nb", false},    {"\xC3\xA9t\xC3\xA9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_plain_map_name(c.name), c.plain);
    std::string text;
    // The encoder writes any name, plain or not. Quoting keeps the empty name and `a b` a single
    // argument, so the refusal comes from the name and not from the argument count.
    text = encode_server_command(command::Map{std::string(c.name)});
    const auto [parsed, events] = logging::capture_events([&] { return parse_server_command(text); });
    EXPECT_EQ(parsed.has_value(), c.plain);
    if (!c.plain) {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].level, logging::Level::Warn);
      // The event carries the name after unescaping, so the line feed in `a\nb` is compared as a
      // real one.
      EXPECT_EQ(events[0].field("name"), c.name);
    }
  }
}

// Random text and text cut at every byte: the parser gives a command or nothing, and what it gives
// encodes to a text that parses back to the same command.
TEST(ServerCommand, HostileTextNeverBreaksTheParser) {
  const std::string whole =
      R"(scores "0" "2" "1" "2" "3" "1,2,3,4,5,6,7,0,0" "9,8,7,6,5,4,3,2,1")"
      " " R"(obit "1" "2" "w\"x" "m\\n" "1")";
  std::vector<std::string> texts;
  // `<=` takes in both ends: the empty text and the uncut one.
  for (std::size_t length = 0; length <= whole.size(); ++length) texts.push_back(whole.substr(0, length));
  // A fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 rng(8);
  // Mostly characters with a meaning to the tokenizer, the escapes or the number reader, so that
  // random texts reach those branches often.
  const std::string alphabet = "\" \\nab1,-+";
  for (int trial = 0; trial < 3000; ++trial) {
    std::string text = std::string(kServerCommandWords[rng() % std::size(kServerCommandWords)]);
    const std::size_t length = rng() % 40;
    // No space is put after the word, so some texts run on into it, as in `mapa`, and become
    // unknown words.
    for (std::size_t i = 0; i < length; ++i) text.push_back(alphabet[rng() % alphabet.size()]);
    texts.push_back(std::move(text));
  }
  for (const std::string& text : texts) {
    const auto parsed = parse_quietly(text);
    if (!parsed) continue;
    if (const auto* cs = std::get_if<command::ConfigStrings>(&*parsed); cs && cs->strings.empty()) continue;
    // Commands are compared, not texts: `stat +5 -6` comes back from the encoder as `stat "5"
    // "-6"`, which is another text for the same command.
    EXPECT_EQ(parse_quietly(encode_server_command(*parsed)), parsed) << text;
  }
}

}  // namespace
}  // namespace net::ui

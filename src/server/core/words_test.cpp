/*
 * These tests fix the rules of the shared word helpers, mostly through tables of input and
 * expected output. Each loop sets SCOPED_TRACE, so a failure names the case that broke. The text
 * tests need no server state; the hearing test builds bare GameClient values, and the last two
 * work on a script struct and on a small script run by a fake host. No test leaves state behind
 * for another.
 */
#include "server/core/words.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gsc/testing/fake_host.h"
#include "server/core/game.h"

namespace server {
namespace {

// Both the word and the rest are checked, because callers parse a line by calling next_word again
// on what is left. The blank after a word stays in the rest, and U+00A0 ends a word as a plain
// blank does. A pair of quotes with nothing between them gives an empty word, which is different
// from none: none means the line is used up.
TEST(Words, NextWord) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> word;
    std::string_view rest;
  };
  const Case cases[] = {
      {"  gametype war map mp_ruins", "gametype", " war map mp_ruins"},
      {"\"mp two\" map x", "mp two", " map x"},
      {"\"open end", "open end", ""},
      {"a\u00a0b", "a", "\u00a0b"},
      {"", std::nullopt, ""},
      {" \t ", std::nullopt, ""},
      {"\"\"x", "", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A copy, since next_word moves the front of the view it is given and the table is const.
    std::string_view text = c.text;
    EXPECT_EQ(next_word(text), c.word);
    EXPECT_EQ(text, c.rest);
  }
}

// The two checks differ in strictness: usage words must match byte for byte, so a capital or a
// trailing blank fails, while password keys match in any case. Keys one letter longer or shorter
// fail, so a prefix is not enough.
TEST(Words, UsageCommandsAndPasswordKeys) {
  EXPECT_TRUE(is_usage_command("stringusage"));
  EXPECT_TRUE(is_usage_command("scriptusage"));
  EXPECT_FALSE(is_usage_command("StringUsage"));
  EXPECT_FALSE(is_usage_command("stringusage "));
  for (const std::string_view key : {"g_password", "G_PassWord", "rcon_password", "SV_PRIVATEPASSWORD"}) {
    EXPECT_TRUE(is_password_key(key)) << key;
  }
  for (const std::string_view key : {"g_passwords", "g_passwor", "password", ""}) EXPECT_FALSE(is_password_key(key)) << key;
}

TEST(Words, StripColorCodes) {
  // The first caret of "^^2" is followed by a caret, not a digit, so it stays and only "^2" goes;
  // the last caret has nothing after it and stays too.
  EXPECT_EQ(strip_color_codes("^1Name^^2ab^"), "Name^ab^");
  EXPECT_EQ(strip_color_codes("^^1x"), "^x");
  EXPECT_EQ(strip_color_codes("^ax"), "^ax");
  EXPECT_EQ(strip_color_codes("^"), "^");
  EXPECT_EQ(strip_color_codes("\xc3\xa9^9\xc3\xa9"), "\xc3\xa9\xc3\xa9");
}

// Stricter than strip_color_codes: the caret goes with whatever follows it, so "^x" leaves nothing
// and gets the fallback name, and a caret at the very end goes as well. Only leading blanks are
// dropped; "ab  " keeps its trailing ones.
TEST(Words, CleanPlayerName) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // Five blanks shrink to three, and the long run of two-byte letters is cut to fifteen letters,
  // which is 30 bytes. The literals around the bad byte are split because b is a hex digit and
  // would otherwise be read as part of the escape.
  const Case cases[] = {
      {"   ^1Red^7 Baron", "Red Baron"},
      {"a     b", "a   b"},
      {"ab  ", "ab  "},
      {"^x", "UnnamedPlayer"},
      {"", "UnnamedPlayer"},
      {"   ", "UnnamedPlayer"},
      {"abcdefghijklmnopqrst", "abcdefghijklmno"},
      {"tab\there\x7f", "tabhere"},
      {"end^", "end"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},     // counted as characters, not bytes
      {"\xc2\x85x", "x"},                           // U+0085 is a control character
      {"a\xff" "b", "a\xef\xbf\xbd" "b"},           // a bad byte reads as U+FFFD
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(clean_player_name(c.in), c.out);
  }
}

// An empty list has no extras. Each odd name breaks the stock pattern in one way: a number past
// 24, another folder, a single digit, capitals, or a letter where a digit belongs.
TEST(Words, ExtraArchives) {
  std::vector<std::string> stock;
  for (int i = 0; i <= 24; ++i) stock.push_back(fmt::format("main/zq_{:02}.zqd", i));
  EXPECT_FALSE(has_extra_archives(stock));
  EXPECT_FALSE(has_extra_archives({}));
  for (const std::string_view extra : {"main/zq_25.zqd", "mods/x/zq_00.zqd", "main/zq_1.zqd", "main/ZQ_01.zqd", "main/zq_0a.zqd"}) {
    SCOPED_TRACE(extra);
    // A fresh copy of the stock list for each name, so that an earlier extra cannot make a later
    // case pass.
    auto archives = stock;
    archives.emplace_back(extra);
    EXPECT_TRUE(has_extra_archives(archives));
  }
}

// Yaw is the middle view angle, and yaw 0 looks along +x; the defaults put a player at the origin
// without perks.
GameClient player(std::uint8_t team, std::uint8_t session, Vec3 origin = {}, float yaw = 0.0f, std::uint32_t perks = 0) {
  GameClient client;
  client.team = team;
  client.session_state = session;
  client.origin = origin;
  client.view_angles = {0.0f, yaw, 0.0f};
  client.perks = perks;
  return client;
}

TEST(Words, HearingRule) {
  constexpr auto kAxis = GameClient::kTeamAxis;
  constexpr auto kAllies = GameClient::kTeamAllies;
  constexpr auto kSpec = GameClient::kTeamSpectator;
  constexpr auto kPlaying = GameClient::kPlaying;
  constexpr auto kDead = GameClient::kDead;
  constexpr auto kPerk = GameClient::kPerkParabolic;
  // Radius 400, half-angle 30 degrees, neither all-talk nor dead-talk.
  const HearingSettings narrow{400.0f, 30.0f, false, false};
  struct Case {
    std::string_view what;
    HearingSettings settings;
    GameClient speaker;
    GameClient listener;
    bool hears;
  };
  // The listener stands at the origin looking along +x: a speaker at x = 100 is dead ahead, one at
  // -100 is 180 degrees off, and one at 500 is beyond the radius of 400. `~kPerk` sets all the
  // other perk bits to show that just the one counts. Two players on the same spot give no
  // direction, so a 180 degree cone accepts them and a 30 degree one does not.
  const Case cases[] = {
      {"same team", narrow, player(kAxis, kPlaying), player(kAxis, kPlaying), true},
      {"other team, no perk", narrow, player(kAxis, kPlaying, {100, 0, 0}), player(kAllies, kPlaying), false},
      {"other team, perk, in front", narrow, player(kAxis, kPlaying, {100, 0, 0}), player(kAllies, kPlaying, {}, 0, kPerk), true},
      {"perk, behind", narrow, player(kAxis, kPlaying, {-100, 0, 0}), player(kAllies, kPlaying, {}, 0, kPerk), false},
      {"perk, too far", narrow, player(kAxis, kPlaying, {500, 0, 0}), player(kAllies, kPlaying, {}, 0, kPerk), false},
      {"perk, other bits only", narrow, player(kAxis, kPlaying, {100, 0, 0}), player(kAllies, kPlaying, {}, 0, ~kPerk), false},
      {"perk, coincident, wide cone", {400.0f, 180.0f, false, false}, player(kAxis, kPlaying), player(kAllies, kPlaying, {}, 0, kPerk), true},
      {"perk, coincident, narrow cone", narrow, player(kAxis, kPlaying), player(kAllies, kPlaying, {}, 0, kPerk), false},
      {"all talk", {0, 0, true, false}, player(kAxis, kPlaying, {900, 0, 0}), player(kAllies, kPlaying), true},
      {"spectators", narrow, player(kSpec, GameClient::kSpectator), player(kSpec, GameClient::kSpectator), true},
      {"dead listener, no dead talk", narrow, player(kAxis, kPlaying), player(kAxis, kDead), false},
      {"dead listener, dead talk", {400, 30, false, true}, player(kAxis, kPlaying), player(kAxis, kDead), true},
      {"dead speaker to spectator", {400, 30, false, true}, player(kSpec, kDead), player(kSpec, GameClient::kSpectator), true},
      {"spectator to player", narrow, player(kSpec, GameClient::kSpectator), player(kSpec, kPlaying), false},
      {"teamless speaker", narrow, player(GameClient::kTeamNone, kPlaying, {900, 0, 0}), player(kAllies, kPlaying), true},
      {"listener in intermission", narrow, player(kAxis, GameClient::kIntermission), player(kAllies, GameClient::kIntermission), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(can_hear(c.settings, c.speaker, c.listener), c.hears);
  }
}

TEST(Words, FillStructTypedWhereKnownTextElsewhere) {
  gsc::Value object = gsc::value::new_struct();
  // The converter compares with "count" although the pair says "Count", so this also proves that
  // it is handed the lower-cased key.
  const SpawnValueConverter convert = [](std::string_view key, std::string_view text) -> std::optional<gsc::Value> {
    if (key == "count") return gsc::Value::make_int(std::stoi(std::string(text)));
    return std::nullopt;
  };
  const std::vector<std::pair<std::string, std::string>> pairs = {{"Count", "7"}, {"TargetName", "door"}};
  fill_struct_from_entity(convert, object.object(), pairs);
  const auto count = gsc::value::get_field(object.object(), "count");
  ASSERT_TRUE(count.has_value());
  EXPECT_EQ(count->kind(), gsc::ValueKind::Int);
  EXPECT_EQ(count->as_int(), 7);
  const auto name = gsc::value::get_field(object.object(), "targetname");
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(name->text().view(), "door");
  // The spelling of the map file is not kept as a second field.
  EXPECT_FALSE(gsc::value::get_field(object.object(), "TargetName").has_value());
}

}  // namespace
}  // namespace server

namespace server {
namespace {

// One error list serves all three calls. It is checked to be empty before `bad` runs, so the
// single error at the end can only come from that call.
TEST(Words, CallScriptCollectsTheError) {
  gsc::Vm vm = gsc::testing::load_script("ok() { return 5; } quiet() { x = 1; } bad() { return 7 % 0; }");
  gsc::testing::FakeHost host;
  std::vector<gsc::ScriptError> errors;
  const auto value = call_script(vm, host, gsc::testing::function_id(vm, "ok"), errors);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->as_int(), 5);
  // A function that ends without returning a value gives none, but that is no error.
  EXPECT_FALSE(call_script(vm, host, gsc::testing::function_id(vm, "quiet"), errors).has_value());
  EXPECT_TRUE(errors.empty());
  EXPECT_FALSE(call_script(vm, host, gsc::testing::function_id(vm, "bad"), errors).has_value());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message, "divide by 0");
}

}  // namespace
}  // namespace server

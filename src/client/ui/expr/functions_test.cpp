/*
 * Checks the built-in functions of menu expressions by what they return. Most cases go the whole
 * way: infix text becomes stored entries, is compiled, and is evaluated against a fake environment
 * whose plain fields the test has set. Some call call_function directly with ready-made values, as
 * for an empty argument list. The fake also records lookups and stat reads, so a test can check
 * what was asked as well as what came back.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/ui/expr/expr.h"
#include "client/ui/expr/testing/fake_env.h"
#include "client/ui/expr/testing/infix.h"
#include "logging/capture.h"

namespace ui::expr {
namespace {

using testing::entries;
using testing::FakeExprEnv;

// The check stands before the dereference because compile_entries gives an empty result for text
// it refuses, such as f25().
MenuValue run(std::string_view text, const ExprEnv& env) {
  const auto e = compile_entries(entries(text));
  ORVIK_CHECK(e.has_value(), "the test expression compiles");
  return eval(*e, env);
}

MenuValue txt(std::string_view t) { return Text(t); }
// MenuValue is a variant, so equality needs the same alternative as well as the same number:
// i32(0) does not equal 0.0f.
MenuValue i32(std::int32_t v) { return v; }

// Collects one field from the events with exactly this message, in capture order. An event without
// the field adds an empty string rather than nothing, so the length of the result is still the
// number of matching events. An empty field name reads "seen".
std::vector<std::string> messages_with(const std::vector<logging::CapturedEvent>& events, std::string_view message,
                                       std::string_view field) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    if (e.message != message) continue;
    EXPECT_EQ(e.target, "orvik::ui::expr");
    out.emplace_back(field.empty() ? std::string(e.field("seen").value_or("")) : e.field(field).value_or(""));
  }
  return out;
}

TEST(MenuFunctions, ResultsOverTheEnvironment) {
  FakeExprEnv env;
  env.dvars["ui_num"] = "12abc";
  env.dvars["ui_float"] = " 2.5 metres";
  env.dvars["ui_long"] = std::string(300, 'x');
  env.locals["n"] = std::int32_t{7};
  // As an integer 0.5 truncates to 0, yet f59 expects 1: a local is read as a truth value by
  // comparing the float itself.
  env.locals["f"] = 0.5f;
  env.locals["t"] = std::string("42x");
  env.flags = {"menus_up", "in_killcam", "intermission", "following"};
  env.open_menus = {"main"};
  env.elapsed = 1234;
  env.time_left_ms = 99;
  env.live_feed = 2;
  env.live_slot = 3;
  env.player[5] = std::int32_t{17};
  struct Case {
    std::string_view text;
    MenuValue value;
  };
  // f55 takes seconds: 90061 is 86400 + 3600 + 61, hence 1d 1h 1m. Its minutes are rounded with
  // ties to even, so 30 s (0.5) gives 0m and 90 s (1.5) gives 2m. f71 gives 30 for the integer 3
  // but 0 for 3.0 and '3', so the argument's type counts there. f77('Compass') is element 2, for
  // which the fake answers 0.25 * (2 + 1) = 0.75.
  const Case cases[] = {
      {"f23(0)", 0.0f},
      {"f24(0)", 1.0f},
      {"f25(3, 1.5, '2')", 1.5f},
      {"f26(3, 1.5, '4')", 4.0f},
      {"f27()", i32(1234)},
      {"f28('ui_num')", i32(12)},
      {"f29('missing')", i32(0)},
      {"f28(5)", i32(0)},
      {"f30('ui_float')", 2.5f},
      {"f30(1)", 0.0f},
      {"f31('ui_long')", txt(std::string(255, 'x'))},
      {"f31(1)", txt("")},
      {"f32(21)", i32(42)},
      {"f33()", i32(1)},
      {"f34()", i32(0)},
      {"f37()", i32(1)},
      {"f38('SCORE')", i32(17)},
      {"f38(1)", txt("")},
      {"f40('SCORE')", i32(100)},
      {"f43('Name')", txt("TEAM_3")},
      {"f41(2)", txt("")},
      {"f44('MAIN')", i32(1)},
      {"f44('other')", i32(0)},
      {"f44(1)", i32(0)},
      {"f51()", i32(0)},
      {"f52(2.5)", i32(0)},
      {"f55(90061)", txt("1d 1h 1m")},
      {"f55(29)", txt("0d 0h 0m")},
      {"f55(30)", txt("0d 0h 0m")},
      {"f55(90)", txt("0d 0h 2m")},
      {"f55(0 - 90061)", txt("-1d -1h -1m")},
      {"f58('N')", i32(7)},
      {"f58('t')", i32(42)},
      {"f58('none')", i32(0)},
      {"f58(1)", i32(0)},
      {"f59('f')", i32(1)},
      {"f59('none')", i32(0)},
      {"f60('n')", 7.0f},
      {"f61('f')", txt("0.5")},
      {"f61('none')", txt("")},
      {"f62()", i32(99)},
      {"f63(5)", txt(" 0:05")},
      {"f63(65)", txt(" 1:05")},
      {"f63(600)", txt("10:00")},
      {"f63(6000)", txt("100:00")},
      {"f63(0 - 1)", txt("")},
      {"f64(2)", i32(1)},
      {"f64(1)", i32(0)},
      {"f65('9x')", i32(9)},
      {"f66(1.5)", txt("1.500000")},
      {"f67('3')", 3.0f},
      {"f68()", txt("Team Deathmatch")},
      {"f69()", txt("war")},
      {"f70()", txt("Score 75")},
      {"f71(3)", i32(30)},
      {"f71(0)", i32(0)},
      {"f71(3.0)", i32(0)},
      {"f71('3')", i32(0)},
      {"f73()", i32(1)},
      {"f75('+attack')", txt("KEY(+attack)")},
      {"f75(1)", txt("")},
      {"f76(3)", i32(1)},
      {"f76(2)", i32(0)},
      {"f76(5)", i32(0)},
      {"f77('Compass')", 0.75f},
      {"f80()", i32(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(run(c.text, env), c.value);
  }
}

TEST(MenuFunctions, ListsWithoutArgumentsGiveTheirNeutralValue) {
  // No statement spells these: a list function's parentheses with nothing in them find no operand list.
  const FakeExprEnv env;
  EXPECT_EQ(call_function(25, {}, env), MenuValue(0.0f));
  EXPECT_EQ(call_function(26, {}, env), MenuValue(0.0f));
  EXPECT_EQ(call_function(57, {}, env), txt(""));
  EXPECT_FALSE(compile_entries(entries("f25()")).has_value());
}

TEST(MenuFunctions, UnimplementedOnesGiveZeroWhateverTheGameState) {
  FakeExprEnv env;
  // Every flag the fake knows is raised, so a function that did consult one of them would stand
  // out.
  env.flags = {"menus_up", "shell_shocked", "scope_shown", "scoreboard_shown", "in_killcam", "hud_flag",
               "following", "intermission"};
  for (const std::string_view text : {"f45()", "f46()", "f47()", "f48()", "f49()", "f50()", "f51()", "f52(1)",
                                      "f53()", "f54()", "f72()", "f78()", "f79()"}) {
    EXPECT_EQ(run(text, env), i32(0)) << text;
  }
}

TEST(MenuFunctions, TableLookupAsksOnlyWithFourArguments) {
  FakeExprEnv env;
  EXPECT_EQ(run("f56('mp/t.csv', 1, f28('x'))", env), txt(""));
  EXPECT_TRUE(env.lookups.empty());
  EXPECT_EQ(env.asked["dvar_text"], 0);  // the arguments of a refused lookup are not evaluated
  // The columns are read as integers, 1.9 as 1 and '2' as 2, while the search value 7 becomes
  // text.
  EXPECT_EQ(run("f56('mp/t.csv', 1.9, 7, '2')", env), txt("mp/t.csv[1=7].2"));
  ASSERT_EQ(env.lookups.size(), 1u);
}

TEST(MenuFunctions, BitTestOverAStatRange) {
  FakeExprEnv env;
  // Stat 3 lacks the bit of mask 8 and stat 4 has it, so the range 3 to 5 is decided at 4 and stat
  // 5 is not read.
  env.stats = {{3, 0}, {4, 8}, {5, 8}};
  EXPECT_EQ(run("f74(3, 5, 8)", env), i32(1));
  EXPECT_EQ(env.stat_reads, (std::vector<std::int32_t>{3, 4}));  // stops at the first hit
  EXPECT_EQ(run("f74(5, 3, 8)", env), i32(0));
  EXPECT_EQ(run("f74(3, 5)", env), i32(0));
  EXPECT_EQ(run("f74(3, 3, 1)", env), i32(0));
  // A range that ends at the top of the integers still ends.
  env.stats = {{2147483646, 0}, {2147483647, 0}};
  env.stat_reads.clear();
  // A 32-bit counter cannot step past 2147483647, so the loop must end without doing so. Both
  // indices are set in stats because the fake's default, index * 2, would overflow here.
  EXPECT_EQ(call_function(74, std::vector<MenuValue>{i32(2147483646), i32(2147483647), i32(1 << 30)}, env), i32(0));
  EXPECT_EQ(env.stat_reads.size(), 2u);
}

// Found by fuzzing: a 59-byte menu expression testing every integer as a stat index with a mask no stat
// matched read four billion stats, 35 s in one frame. Only the stat list's indices are read.
TEST(MenuFunctions, BitTestReadsOnlyTheStatList) {
  FakeExprEnv env;
  env.stat_list_length = 3;
  env.stats = {{0, 0}, {1, 0}, {2, 0}};
  // The range spans all 32-bit integers and is narrowed to 0 to 2. Mask -1 has every bit set, so a
  // single non-zero stat would be a hit.
  EXPECT_EQ(call_function(74, std::vector<MenuValue>{i32(-2147483647 - 1), i32(2147483647), i32(-1)}, env), i32(0));
  EXPECT_EQ(env.stat_reads, (std::vector<std::int32_t>{0, 1, 2}));
  env.stat_reads.clear();
  env.stats[2] = 4;
  EXPECT_EQ(call_function(74, std::vector<MenuValue>{i32(-5), i32(7), i32(4)}, env), i32(1));
  EXPECT_EQ(env.stat_reads, (std::vector<std::int32_t>{0, 1, 2}));
}

TEST(MenuFunctions, LocalizedTextWithArguments) {
  FakeExprEnv env;
  env.localized["SCORE_N"] = "Score: &&1";
  // Argument 1 uses the single marker and argument 2 the double one; '@x' has no entry in
  // localized and falls back to its key x.
  env.localized["TWO"] = "&1 of &&2";
  EXPECT_EQ(run("f57('@SCORE_N', 5)", env), txt("Score: 5"));
  EXPECT_EQ(run("f57('@SCORE_N', 1.5)", env), txt("Score: 1.500000"));
  EXPECT_EQ(run("f57('@MISSING')", env), txt("MISSING"));
  EXPECT_EQ(run("f57('@TWO', 3, '@x')", env), txt("3 of x"));
  EXPECT_EQ(run("f57('@SCORE_N', '@', 4)", env), txt("Score: 4"));  // a one-character text is no argument
}

TEST(MenuFunctions, UnknownNamesWarnByTheirKey) {
  FakeExprEnv env;
  logging::CaptureScope capture;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(run("f40('kills')", env), i32(0));
  EXPECT_EQ(run("f77('radar')", env), MenuValue(0.0f));
  EXPECT_EQ(run("f77('sonar')", env), MenuValue(0.0f));
  EXPECT_EQ(run("f77(3)", env), MenuValue(0.0f));
  EXPECT_EQ(run("f38('armour')", env), i32(0));
  const auto events = capture.finish();
  // Eight misses of the same name produce four messages, written when the count reaches 1, 2, 4
  // and 8.
  EXPECT_EQ(messages_with(events, "team field is unknown, using 0", "seen"),
            (std::vector<std::string>{"1", "2", "4", "8"}));
  EXPECT_EQ(messages_with(events, "team field is unknown, using 0", "field"),
            (std::vector<std::string>{"kills", "kills", "kills", "kills"}));
  // Every unknown element counts under one key: the 1st and 2nd are written, the 3rd is not.
  EXPECT_EQ(messages_with(events, "hudfade() names an unknown element, using 0", "seen"),
            (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(messages_with(events, "player field is unknown, using 0", "field"), (std::vector<std::string>{"armour"}));
}

TEST(MenuFunctions, NamesOfPlayerFieldsAndHudElements) {
  FakeExprEnv env;
  env.player[3] = std::int32_t{30};
  env.player[0] = Text("TEAM_AXIS");
  EXPECT_EQ(player_field(txt("CLIPAMMO"), txt("fallback"), env), i32(30));
  EXPECT_EQ(player_field(txt("TeamName"), txt("fallback"), env), txt("TEAM_AXIS"));
  // The fallback is for a name that is not a text: the integer 3 is not taken as a field number,
  // although player[3] is set.
  EXPECT_EQ(player_field(i32(3), txt("fallback"), env), txt("fallback"));
  EXPECT_EQ(hud_element("dpad"), 0);
  EXPECT_EQ(hud_element("Weapon"), 1);
  EXPECT_EQ(hud_element("COMPASS"), 2);
  EXPECT_EQ(hud_element("scoreboard"), 3);
  EXPECT_EQ(hud_element("radar"), std::nullopt);
}

}  // namespace
}  // namespace ui::expr

/*
 * Checks the print, channel, assert and debug drawing builtins, partly by calling handlers
 * directly with hand-built arguments and partly by running small scripts through a ScriptRunner.
 * Outcomes are read back from the runner: its console lines, its collected script errors, the
 * channel table and the debug draw lists. Steps within a test share that state, so their order
 * matters and a later expectation can depend on what an earlier call left behind. The last test
 * uses no script and drives the debugdraw functions on lists of its own.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/core/cvar.h"
#include "server/script/debug_draw.h"
#include "server/script/funcs/funcs.h"
#include "server/script/testing/script_runner.h"

namespace server::script {
namespace {

using gsc::Value;
using testing::ScriptRunner;

// Folds a handler result into one string, so that a number and an error message can be compared in
// the same way. Kinds other than int collapse to "value".
std::string text_of(const gsc::HostResult& result) {
  if (!result) return result.error();
  return result->kind() == gsc::ValueKind::Int ? std::to_string(result->as_int()) : "value";
}

TEST(PrintBuiltins, ChannelsStartOnScriptAndOnlyScriptChannelsTakePrints) {
  ScriptRunner run("main() {}");
  const auto set = [&](Value v) {
    const std::vector<Value> args = {std::move(v)};
    return text_of(funcs::setprintchannel(*run.host, run.vm(), {"setprintchannel", args}));
  };
  const auto create = [&](std::vector<Value> args) {
    const auto result = funcs::createprintchannel(*run.host, run.vm(), {"createprintchannel", args});
    return result ? std::string("ok") : result.error();
  };
  EXPECT_EQ(create({gsc::value::new_string("MyChannel")}), "ok");
  EXPECT_EQ(create({gsc::value::new_string("mychannel")}), "ok");  // already there, any case
  // The two creates added one entry between them, at index 25; the repeat in another case reused
  // it.
  EXPECT_EQ(run.state.print_channels.size(), 26u);
  // The handler answers with the channel that was selected before the call: 24 at the start, 25
  // once the new channel is in use, then 24 again after the switch back by name.
  EXPECT_EQ(set(gsc::value::new_string("MYCHANNEL")), "24");
  EXPECT_EQ(set(gsc::value::new_string("script")), "25");
  EXPECT_EQ(set(Value::make_int(25)), "24");
  EXPECT_EQ(set(gsc::value::new_string("error")), "Script does not have permission to print to this channel");
  // With 26 channels, 26 is the first number past the table. A float is refused even when its
  // value would be a valid index.
  EXPECT_EQ(set(Value::make_int(26)), "Invalid Print Channel");
  EXPECT_EQ(set(Value::make_int(-1)), "Invalid Print Channel");
  EXPECT_EQ(set(Value::make_float(24.0f)), "Invalid Print Channel");
  EXPECT_EQ(set(gsc::value::new_string("nosuch")), "Invalid Print Channel");
  EXPECT_EQ(text_of(funcs::setprintchannel(*run.host, run.vm(), {"setprintchannel", {}})),
            "illegal call to setprintchannel()");
  EXPECT_EQ(create({}), "illegal call to createprintchannel()");
  EXPECT_EQ(create({Value::make_int(1)}), "type int is not a string");

  // A name is kept to 31 bytes, and the table to 256 channels.
  EXPECT_EQ(create({gsc::value::new_string(std::string(40, 'n'))}), "ok");
  EXPECT_EQ(run.state.print_channels.back().name, std::string(31, 'n'));
  // Fills the table directly, so the limit is reached however many channels the steps above
  // created.
  while (run.state.print_channels.size() < kMaxPrintChannels) {
    run.state.print_channels.push_back({"filler" + std::to_string(run.state.print_channels.size()), true});
  }
  EXPECT_EQ(create({gsc::value::new_string("onemore")}),
            "Unable to create new channel.  Maximum number of channels exeeded.");
  // A full table still accepts a name it already holds, so the lookup has to come before the
  // capacity check.
  EXPECT_EQ(create({gsc::value::new_string("MYCHANNEL")}), "ok");
}

TEST(PrintBuiltins, PrintsJoinTheirValuesUnlessSpamIsOff) {
  ScriptRunner run(R"(
    main() { print("a", 1, 2.5, (1, 0, 0)); println("line", undefined); print(); }
  )");
  run.call("main");
  EXPECT_TRUE(run.errors.empty());
  // Values are joined with no separator, undefined prints as a word, and a print without arguments
  // still yields an empty line.
  EXPECT_EQ(run.console(), (std::vector<std::string>{"a12.5(1, 0, 0)", "lineundefined", ""}));
  cvar::set(run.server().cvars, "g_no_script_spam", "1");
  run.call("main");
  // Still the three lines of the first run: with the cvar set, the second run added none.
  EXPECT_EQ(run.console().size(), 3u);
}

TEST(PrintBuiltins, Asserts) {
  ScriptRunner run(R"(
    pass() { assert(1); assertex(1, 42); assertex(7, undefined); return 1; }
    fail() { assert(0); }
    failex() { assertex(0, "the reason"); }
    failmsg() { assertmsg("always"); }
    badcondition() { assert(1.0); }
  )");
  // Reaching the return shows that a condition of 7 passes like 1, and that a message of the wrong
  // type does no harm while the condition holds.
  EXPECT_EQ(run.call("pass")->as_int(), 1);
  run.call("fail");
  run.call("failex");
  run.call("failmsg");
  run.call("badcondition");
  // The float condition 1.0 is a type error, not a true value.
  EXPECT_EQ(run.errors, (std::vector<std::string>{"assert fail", "assert fail: the reason", "assert fail: always",
                                                  "type float is not an int"}));
}

TEST(PrintBuiltins, DebugLinesAndTexts) {
  ScriptRunner run(R"(
    lines() {
      line((0, 0, 0), (1, 1, 1));
      line((0, 0, 0), (1, 1, 1), (1, 0, 0), 0.5, 1, 3);
      print3d((5, 5, 5), "hello");
      print3d((5, 5, 5), "big", (0, 1, 0), 0.25, 2.0, 2);
    }
    one() { line((0, 0, 0)); }
    seven() { line((0, 0, 0), (1, 1, 1), (1, 1, 1), 1, 0, 1, 9); }
    order() { line("start", "end", "colour", 1, 0, 2.5); }
    order2() { line("start", "end", "colour", 1); }
    text3d() { print3d((0, 0, 0)); }
  )");
  run.call("lines");
  const DebugDraw& draw = run.state.debug_draw;
  ASSERT_EQ(draw.lines.size(), 2u);
  EXPECT_EQ(draw.lines[0].colour, (gsc::Vec3{1, 1, 1}));
  // Without a duration a line gets 0 frames, while a text, checked below, gets 1.
  EXPECT_EQ(draw.lines[0].frames_left, 0);
  EXPECT_EQ(draw.lines[1].colour, (gsc::Vec3{1, 0, 0}));
  EXPECT_EQ(draw.lines[1].alpha, 0.5f);
  EXPECT_TRUE(draw.lines[1].depth_test);
  EXPECT_EQ(draw.lines[1].frames_left, 3);
  ASSERT_EQ(draw.texts.size(), 2u);
  EXPECT_EQ(draw.texts[0].text, "hello");
  EXPECT_EQ(draw.texts[0].frames_left, 1);
  EXPECT_EQ(draw.texts[1].scale, 2.0f);
  EXPECT_EQ(draw.texts[1].frames_left, 2);

  for (const char* f : {"one", "seven", "order", "order2", "text3d"}) run.call(f);
  // In order(), both the vectors and the duration 2.5 have wrong types, and the error names the
  // float, so the duration is read before the vectors. order2() has no duration and therefore
  // fails on a string.
  EXPECT_EQ(run.errors, (std::vector<std::string>{"illegal call to line()", "illegal call to line()",
                                                  "type float is not an int", "type string is not a vector",
                                                  "illegal call to print3d()"}));
}

TEST(DebugDraw, ListsAreBoundedAndAgeByFrames) {
  DebugDraw draw;
  // One push more than the limit; the size must stop at the limit.
  for (std::size_t i = 0; i < kMaxDebugLines + 1; ++i) debugdraw::push_line(draw, DebugLine{}, 2);
  for (std::size_t i = 0; i < kMaxDebugTexts + 1; ++i) debugdraw::push_text(draw, DebugText{}, 1);
  EXPECT_EQ(draw.lines.size(), kMaxDebugLines);
  EXPECT_EQ(draw.texts.size(), kMaxDebugTexts);

  DebugText long_text;
  // The two-byte character fills bytes 95 and 96, so a 95-byte limit would split it. Plain ASCII,
  // tried next, keeps the full 95 bytes.
  long_text.text = std::string(94, 'a') + "\xc3\xa9" + std::string(100, 'b');
  DebugDraw small;
  debugdraw::push_text(small, long_text, 1);
  EXPECT_EQ(small.texts[0].text, std::string(94, 'a'));  // the cut falls before the split character
  long_text.text = std::string(200, 'c');
  debugdraw::push_text(small, long_text, 1);
  EXPECT_EQ(small.texts[1].text.size(), 95u);

  // Queued in a frame with duration d: published that frame, gone at the ageing d frames later.
  DebugDraw life;
  debugdraw::push_line(life, DebugLine{}, 0);
  debugdraw::push_line(life, DebugLine{}, 2);
  // The lowest int, where a plain decrement during ageing would overflow.
  debugdraw::push_line(life, DebugLine{}, -2147483647 - 1);
  debugdraw::publish(life);
  EXPECT_EQ(life.published_lines.size(), 3u);
  debugdraw::age(life);
  debugdraw::publish(life);
  // Of the durations 0, 2 and the lowest int, just the 2 outlives the first ageing. The others
  // were still published once.
  EXPECT_EQ(life.published_lines.size(), 1u);
  debugdraw::age(life);
  debugdraw::publish(life);
  EXPECT_TRUE(life.published_lines.empty());
}

}  // namespace
}  // namespace server::script

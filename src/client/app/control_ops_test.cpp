/*
 * Exercises the control operations against a real App and fake client parts. Some tests call the
 * host:: functions directly, while others send JSON lines through the App's handler to cover
 * parsing, dispatch and reply together. The fixture's fakes record what reached them, and its
 * clock moves only when a test advances it, so time limits are checked to the millisecond. Flags
 * such as in_game, menus and listen_server choose the branch an operation takes, and tests flip
 * them midway to compare both sides.
 */
#include "client/app/control_ops.h"

#include <chrono>
#include <cmath>

#include <gtest/gtest.h>

#include "client/app/testing/control_fake.h"
#include "client/app/testing/frame_fixture.h"
#include "client/input/cvar.h"
#include "client/input/dispatch.h"
#include "devctrl/protocol.h"

namespace app {
namespace {

using devctrl::Json;

// Member order matters: `answers` keeps a pointer to `parts`, so `parts` is declared first and
// destroyed last.
struct ControlFixture : ::testing::Test {
  // Gives the input state a command dispatcher, which the `set` lines of exec and cvar run
  // through.
  ControlFixture() { parts.state.commands = &input::shared_dispatcher(); }

  // Refers to the fixture's own objects, so every call sees what earlier ones changed.
  host::AppHost host() { return host::AppHost{fixture.app, parts}; }
  // A request as the channel hands it on, through the App's handler.
  std::optional<devctrl::ControlReply> request(std::string_view line, std::uint64_t seq = 1) {
    // The seq identifies a request across polls: sending the same line again with the same seq
    // continues it, which the step test relies on.
    auto parsed = devctrl::protocol::parse_request(line, 1, seq);
    EXPECT_TRUE(parsed.has_value()) << line;
    fixture.app.control_requests = &answers;
    return fixture.app.handle(*parsed);
  }

  testing::FrameFixture fixture;
  testing::FakeParts parts;
  ControlAnswers answers{parts};
};

TEST_F(ControlFixture, DevSwitchesReadTheirTrimmedArgument) {
  parts.in_game = true;
  struct Case {
    std::string_view arg;
    bool on;
  };
  // " 0 " trims to "0" and is off; "00" is compared as text, not as a number, and is on, as is the
  // empty argument.
  const Case cases[] = {{"0", false}, {" 0 ", false}, {"00", true}, {"", true}, {"1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    ASSERT_TRUE(host::dev(host(), "laser", c.arg));
    EXPECT_EQ(fixture.app.dev.laser, c.on);
    ASSERT_TRUE(host::dev(host(), "dlight", c.arg));
    EXPECT_EQ(fixture.app.dev.dynamic_lights, c.on);
  }
  // The switch trims, the reply does not.
  const auto answer = host::dev(host(), "laser", " 0 ");
  EXPECT_EQ(*answer, Json::object({{"op", "laser"}, {"arg", " 0 "}}));
}

TEST_F(ControlFixture, ShockReadsOnlyAPlainDecimal) {
  struct Case {
    std::string_view arg;
    std::int32_t ms;
  };
  // Blanks are not trimmed here, unlike for the switches. A lone "+" has no digits, "2147483648"
  // is one past the int32 range and "1e3" holds a letter, so all of them fall back to 5000, while
  // "-20" is kept with its sign.
  const Case cases[] = {{"300", 300},   {"abc", 5000}, {" 300", 5000}, {"300 ", 5000},       {"", 5000},
                        {"-20", -20},   {"+20", 20},   {"+", 5000},    {"2147483648", 5000}, {"1e3", 5000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    EXPECT_EQ(host::shock_ms(c.arg), c.ms);
  }
  parts.in_game = true;
  ASSERT_TRUE(host::dev(host(), "shock", "abc"));
  ASSERT_TRUE(host::dev(host(), "shock", "300"));
  // The fallback is passed on to the game like any other duration; a bad argument does not stop
  // the op.
  EXPECT_EQ(parts.fake_game.shocks, (std::vector<std::int32_t>{5000, 300}));
}

TEST_F(ControlFixture, GameOpsAndTheirTexts) {
  parts.in_game = true;
  ASSERT_TRUE(host::dev(host(), "fxdemo", "off"));
  // Only the exact lower-case "off" ends the demo; "OFF" and the empty text arrive as effect
  // names.
  ASSERT_TRUE(host::dev(host(), "fxdemo", "OFF"));
  ASSERT_TRUE(host::dev(host(), "fxdemo", ""));
  EXPECT_EQ(parts.fake_game.fx_demo,
            (std::vector<std::optional<std::string>>{std::nullopt, std::string("OFF"), std::string("")}));
  ASSERT_TRUE(host::dev(host(), "subtitle", "hello"));
  EXPECT_EQ(parts.fake_game.subtitles, (std::vector<std::pair<std::string, std::int32_t>>{{"hello", 2000}}));
  ASSERT_TRUE(host::dev(host(), "hitflesh", ""));
  // The flag on the App is all this op changes, so it is checked there and not on the fake game.
  EXPECT_TRUE(fixture.app.dev.hit_flesh_pending);
  ASSERT_TRUE(host::dev(host(), "bobmark", ""));
  EXPECT_EQ(parts.fake_game.bob_resets, 1u);
  // Makes the fake's strike fail, to see the game's own text come back without anything added.
  parts.fake_game.prop_error = "no prop on the map can move";
  EXPECT_EQ(host::dev(host(), "hitprop", "").error(), "no prop on the map can move");

  // From here the same ops must be refused before they reach a game.
  parts.in_game = false;
  struct Case {
    std::string_view op;
    std::string_view error;
  };
  // laser has its own wording and the other game ops share one. "Laser" differs in case, so it is
  // an unknown hook rather than a game op without a game.
  const Case cases[] = {{"laser", "no match to draw a laser in"}, {"shock", "shock needs a game in progress"},
                        {"fxdemo", "fxdemo needs a game in progress"}, {"hitprop", "hitprop needs a game in progress"},
                        {"Laser", "no dev hook Laser"},              {"teleport", "no dev hook teleport"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    const auto answer = host::dev(host(), c.op, "");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.error);
  }
  // An App hook does not depend on a game, even right after the game ops were refused.
  EXPECT_TRUE(host::dev(host(), "dlight", "0"));
}

TEST_F(ControlFixture, DevHooksOfTheApp) {
  // A count that is not zero and a clock that has moved on make the reset visible; otherwise both
  // checks could pass without it.
  fixture.app.pace_frames = 40;
  fixture.clock.advance(std::chrono::seconds(3));
  ASSERT_TRUE(host::dev(host(), "pacereset", ""));
  EXPECT_EQ(fixture.app.pace_start, fixture.clock.now());
  EXPECT_EQ(fixture.app.pace_frames, 0u);
  ASSERT_TRUE(host::dev(host(), "losedevice", ""));
  EXPECT_EQ(parts.device_losses, 1u);
}

TEST_F(ControlFixture, CvarSucceedsWhenTheValueTook) {
  // Puts a known text in place, so that the next call is a write that changes nothing.
  input::cvar::set(parts.state.dvars, "cg_fov", "70", false);
  EXPECT_TRUE(host::cvar(host(), "cg_fov", "70"));  // its own value
  EXPECT_TRUE(host::cvar(host(), "cg_fov", "80"));
  EXPECT_EQ(host::cvar_value(host(), "cg_fov"), "80");
  // A value arrives whole, blanks and separators included, and starts no other command.
  EXPECT_TRUE(host::cvar(host(), "sv_hostname", "a b; set injected 1"));
  EXPECT_EQ(host::cvar_value(host(), "sv_hostname"), "a b; set injected 1");
  // Had the ';' split the line, the second half would have created this dvar.
  EXPECT_EQ(host::cvar_value(host(), "injected"), std::nullopt);

  // The name exists neither before nor after the call, which is the failure that does not depend
  // on the value.
  const auto refused = host::cvar(host(), "bad!name", "1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "bad!name did not take the value");
}

// Checks the mask on each way out: the direct read, the state document and the reply to a cvar
// request.
TEST_F(ControlFixture, PasswordDvarsReadAsAStar) {
  input::cvar::set(parts.state.dvars, "rcon_password", "hunter2", false);
  input::cvar::set(parts.state.dvars, "cl_cdkey", "ABCD", false);
  // An ordinary dvar as the counterpart, so that a mask covering everything would fail too.
  input::cvar::set(parts.state.dvars, "name", "player", false);
  EXPECT_EQ(host::cvar_value(host(), "rcon_password"), "*");
  EXPECT_EQ(host::cvar_value(host(), "cl_cdkey"), "*");
  EXPECT_EQ(host::cvar_value(host(), "name"), "player");
  const std::string_view words[] = {"cvars"};
  const Json document = host::build_state(host(), words);
  EXPECT_EQ(document["cvars"]["rcon_password"], "*");
  EXPECT_EQ(document["cvars"]["name"], "player");
  const auto reply = request(R"({"cmd":"cvar","id":1,"name":"rcon_password","value":"x"})");
  ASSERT_TRUE(reply);
  // The write itself goes through, and the reply shows a star instead of the "x" just sent.
  EXPECT_EQ(reply->members["value"], "*");
}

TEST_F(ControlFixture, ExecGoesToTheShellWhileMenusAreUp) {
  // The menus are down at first, so the line takes effect at once and the shell sees nothing.
  host::exec(host(), "set cg_fov 65");
  EXPECT_EQ(input::cvar::get(parts.state.dvars, "cg_fov"), "65");
  EXPECT_TRUE(parts.shell_lines.empty());
  parts.menus = true;
  host::exec(host(), "echo a\necho b");
  // The shell receives one string with the LF still in it; only the console display is split.
  EXPECT_EQ(parts.shell_lines, (std::vector<std::string>{"echo a\necho b"}));
  // The prompt stands before the first line only, since it is added before the text is split.
  EXPECT_EQ(fixture.app.routing.console_lines, (std::deque<std::string>{"] echo a", "echo b"}));
}

TEST_F(ControlFixture, ViewposRoundTripsItsAngles) {
  const Json answer = host::viewpos(host(), std::array<float, 3>{1, 2, 3}, std::array<float, 3>{10, 90, 0});
  // Held is true because the fixture starts without a game.
  EXPECT_EQ(answer["held"], true);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(answer["origin"][i].get<double>(), i + 1, 1e-6);
  const double expected[] = {10, 90, 0};
  // A looser tolerance than for the origin, because the angles pass through float radians and
  // back.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(answer["angles"][i].get<double>(), expected[i], 1e-4);
  // Looks at the stored pose itself: 90 degrees is half of pi, which proves the unit that a round
  // trip alone would not.
  EXPECT_NEAR(fixture.app.pose.yaw, 1.5707963, 1e-6);
  parts.in_game = true;
  // Without an origin only the angles are written; a game in progress turns held off.
  EXPECT_EQ(host::viewpos(host(), std::nullopt, std::array<float, 3>{0, 0, 0})["held"], false);
}

TEST_F(ControlFixture, StepAnswersOnItsNthPoll) {
  // All three polls use seq 42, so they count as one request: the first two give no reply and the
  // third does.
  for (std::uint64_t poll = 1; poll <= 3; ++poll) {
    const auto reply = request(R"({"cmd":"step","id":7,"frames":3})", 42);
    EXPECT_EQ(reply.has_value(), poll == 3) << poll;
  }
  // An answered request leaves no entry behind in the timer table.
  EXPECT_FALSE(fixture.app.control_timers.contains(42));
  EXPECT_EQ(host::request_polls(host(), 9, 0), 0u);  // 0 counts as 1
  // A fresh seq has its own count: of the 2 polls wanted this is the first, so 1 remains.
  EXPECT_EQ(host::request_polls(host(), 10, 2), 1u);
}

TEST_F(ControlFixture, RequestAgeCountsFromTheFirstPoll) {
  // The first question about a seq starts its timer, so its age is zero rather than the time since
  // the App started.
  EXPECT_EQ(host::request_age(host(), 5), 0.0);
  fixture.clock.advance(std::chrono::milliseconds(1500));
  EXPECT_DOUBLE_EQ(host::request_age(host(), 5), 1.5);
  // Seq 6 starts now, untouched by the 1.5 s that seq 5 has collected.
  EXPECT_EQ(host::request_age(host(), 6), 0.0);
}

TEST_F(ControlFixture, CaptureWaitsForADistortionFrameTenSeconds) {
  // No value means still waiting; this first poll also fixes the moment the ten seconds count
  // from.
  EXPECT_FALSE(host::take_capture(host(), std::nullopt, false, true));
  fixture.clock.advance(std::chrono::seconds(10));
  EXPECT_FALSE(host::take_capture(host(), std::nullopt, false, true));  // not yet more than 10 s
  EXPECT_TRUE(fixture.app.capture.request);
  // One millisecond past the limit is enough, as the comparison is strictly greater.
  fixture.clock.advance(std::chrono::milliseconds(1));
  const auto answer = host::take_capture(host(), std::nullopt, false, true);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->error(), "no frame drew a distortion material within 10 s");
  // The timeout also withdraws the request and its start time, so the next capture begins afresh.
  EXPECT_FALSE(fixture.app.capture.request);
  EXPECT_FALSE(fixture.app.capture.after_since);

  // A result the frame filled is handed out once.
  fixture.app.capture.result = Json::object({{"path", "shot.png"}});
  // The waiting result wins over the new arguments: the call returns it before it looks at the
  // folder or files a request.
  const auto taken = host::take_capture(host(), std::string("shots"), true, false);
  ASSERT_TRUE(taken && *taken);
  EXPECT_FALSE(fixture.app.capture.result);
}

TEST_F(ControlFixture, CaptureDirStaysInsideTheOutputFolder) {
  struct Case {
    std::string_view dir;
    bool inside;
  };
  // What counts is where the path ends up: "a/../b" stays inside although it holds "..", while
  // "a/../../x" climbs one level further than it went down. The empty text stands for the output
  // folder itself.
  const Case cases[] = {{"shots", true},   {"a/../b", true},      {"./x", true},         {"", true},
                        {"..", false},     {"../x", false},       {"a/../../x", false},  {"/tmp/x", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    EXPECT_EQ(host::check_capture_dir(c.dir).has_value(), c.inside);
  }
  // Refused on arrival: the reply comes from the very first dispatch, and no request is left for a
  // frame to pick up.
  const auto reply = request(R"({"cmd":"capture","id":3,"dir":"../../etc"})");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->error, "capture dir must stay inside the output folder");
  EXPECT_FALSE(fixture.app.capture.request);
  // An accepted capture gives no reply yet, because no frame has filled the slot; the request with
  // its folder is what shows it was taken.
  EXPECT_FALSE(request(R"({"cmd":"capture","id":4,"dir":"shots","after":"distortion"})"));
  ASSERT_TRUE(fixture.app.capture.request);
  EXPECT_EQ(fixture.app.capture.request->dir, "shots");
}

TEST_F(ControlFixture, RequestsReachTheOperations) {
  parts.in_game = true;
  auto reply = request(R"({"cmd":"dev","id":1,"op":"shock","arg":"250"})");
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->error);
  EXPECT_EQ(parts.fake_game.shocks, (std::vector<std::int32_t>{250}));
  reply = request(R"({"cmd":"watch","id":2,"number":7})");
  // With a game the watch is answered on the same poll, and the fake notes that it was asked.
  ASSERT_TRUE(reply);
  EXPECT_EQ(parts.fake_game.watched.size(), 1u);
  reply = request(R"({"cmd":"text","id":3,"text":"hi"})");
  ASSERT_TRUE(reply);
  // The whole text travels as one event, not one per character.
  EXPECT_EQ(fixture.app.input_events.size(), 1u);
  parts.state.binds["f"] = "+ACTIVATE";
  parts.state.binds["g"] = "+activate";
  parts.state.binds["h"] = "+attack";
  // Commands match without regard to case, so "+ACTIVATE" counts, while "+attack" does not.
  EXPECT_EQ(host::keys_bound_to(host(), "+activate"), (std::vector<std::string>{"f", "g"}));
  reply = request(R"({"cmd":"quit","id":4})");
  EXPECT_TRUE(fixture.app.quit_requested);
  parts.in_game = false;
  reply = request(R"({"cmd":"watch","id":5,"number":7})");
  ASSERT_TRUE(reply);
  // The empty optional that host::watch gives without a game becomes an error reply, not a request
  // that stays pending.
  EXPECT_EQ(reply->error, "watch needs a game in progress");
}

// The pointer the channel placed outlives the request that placed it: a press some frames later, after the
// window reported the pointer back in the middle (a released grab), still goes down where the channel put it.
TEST_F(ControlFixture, APressGoesDownWhereAnEarlierRequestPutThePointer) {
  // Stores the position in the App and queues the first of the four events expected below.
  ASSERT_TRUE(request(R"({"cmd":"mouse","id":1,"x":439,"y":294})"));
  fixture.app.input_events.push_back(input::CursorPositionEvent{640, 360});
  ASSERT_TRUE(request(R"({"cmd":"button","id":2,"name":"mouse1","action":"down"})", 2));
  const std::vector<input::InputEvent>& events = fixture.app.input_events;
  // In order: the channel's move, the window's report of (640, 360), the move repeated by the
  // button request, and the press. Without the repeat the press would land at (640, 360).
  ASSERT_EQ(events.size(), 4u);
  const auto* placed = std::get_if<input::CursorPositionEvent>(&events[2]);
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(placed->x, 439.0f);
  EXPECT_EQ(placed->y, 294.0f);
  const auto* pressed = std::get_if<input::MouseButtonEvent>(&events[3]);
  ASSERT_NE(pressed, nullptr);
  EXPECT_TRUE(pressed->pressed);
}

TEST_F(ControlFixture, ListenStateWaitsForTheServersReply) {
  // Without a server the answer is already complete and holds null, which differs from an empty
  // optional.
  const auto none = host::listen_state(host(), devctrl::ControlRequest{});
  ASSERT_TRUE(none);
  using Answer = std::expected<Json, std::string>;
  EXPECT_EQ(std::get<Answer>(*none).value(), nullptr);
  parts.listen_server = true;
  // With a server the answer is a Pending value, so the caller has to ask again later.
  EXPECT_TRUE(std::holds_alternative<listen::Pending>(*host::listen_state(host(), devctrl::ControlRequest{})));
  // The request sent had default arguments; the posted one asks for the state all the same.
  EXPECT_EQ(parts.posted.back(), Json::object({{"op", "state"}}));
}

}  // namespace
}  // namespace app

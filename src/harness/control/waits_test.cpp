// State reads, waits, cvar reads and captures against a fake client's state document.
#include "harness/control/waits.h"

#include <gtest/gtest.h>

#include "harness/control/testing/fake_program.h"
#include "testkit/temp_dir.h"

namespace harness::control {
namespace {

using namespace std::chrono_literals;
using testing::FakeAnswer;
using testing::FakeClient;
using testing::FakeProgram;

struct Fixture {
  FakeClient client;
  FakeProgram program{testing::client_script(client)};
  testkit::TempDir dir;
  ControlSession session = std::move(*connect(program.address(), dir.path()));
};

TEST(ControlState, ValuesByDottedPath) {
  Fixture f;
  f.client.document = Json{{"player", Json{{"angles", Json{10.0, 20.0, 0.0}}, {"alive", true}}},
                           {"client", Json{{"frames", 40}}}};
  struct Case {
    std::string_view path;
    Json value;
  };
  const Case cases[] = {
      {"player.angles.1", 20.0},
      {"player.angles.+1", 20.0},
      {"player.angles.-1", nullptr},
      {"player.angles.9", nullptr},
      {"player.angles.x", nullptr},
      {"player.alive.0", nullptr},
      {"client", Json{{"frames", 40}}},
      {"hud.live", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto value = state_value(f.session, c.path);
    ASSERT_TRUE(value) << value.error().message;
    EXPECT_EQ(*value, c.value);
  }
  const auto requests = f.program.requests();
  EXPECT_EQ(requests.front(), (Json{{"cmd", "state"}, {"id", 1}, {"what", "player"}}));
  EXPECT_EQ(requests[6]["what"], "client");
  const auto section = state(f.session, "player");
  ASSERT_TRUE(section);
  EXPECT_EQ((*section)["alive"], true);
  const auto missing = state(f.session, "render");
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->is_null());
}

TEST(ControlWait, TimeOutsAreWholeMilliseconds) {
  struct Case {
    std::chrono::nanoseconds duration;
    std::uint64_t ms;
  };
  const Case cases[] = {{5s, 5000}, {150ms, 150}, {1999999ns, 1}, {0ns, 0}, {-3ms, 0}};
  for (const Case& c : cases) EXPECT_EQ(timeout_ms(c.duration), c.ms) << c.duration.count();
}

TEST(ControlWait, OutcomesOfTheReply) {
  struct Case {
    std::string reply;
    int index;  // Matched, TimedOut, error
    std::string error;
  };
  const Case cases[] = {
      {R"({"ok":true,"waited_ms":3})", 0, ""},
      {R"({"error":"timed out after 5000 ms: x","ok":false,"timeout":true,"observed":{}})", 1, ""},
      {R"({"error":"wait needs the state to wait for","ok":false})", 2, "wait needs the state to wait for"},
      {R"({"error":"","ok":false})", 2, ""},
      {R"({"ok":false,"timeout":"yes"})", 2, "the wait failed"},
      {R"(7)", 2, "the wait failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    FakeProgram program([&c](const std::string&) { return FakeAnswer::reply(c.reply); });
    const testkit::TempDir dir;
    auto session = connect(program.address(), dir.path());
    ASSERT_TRUE(session);
    const WaitOutcome outcome = wait(*session, Json{{"console.open", true}}, 5s);
    ASSERT_EQ(static_cast<int>(outcome.index()), c.index);
    if (c.index == 2) {
      EXPECT_EQ(std::get<util::Error>(outcome).message, c.error);
    }
    EXPECT_EQ(program.lines().front(), R"({"cmd":"wait","id":1,"state":{"console.open":true},"timeout_ms":5000})");
  }
}

TEST(ControlWait, AnExpectationThatDoesNotHoldNamesWhatWasObserved) {
  Fixture f;
  f.client.document = Json{{"console", Json{{"open", false}}}, {"entities", Json{{"count", 2}}}};
  const auto held = expect_within(f.session, Json{{"console.open", true}}, 5s, "the console did not open");
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().message, R"(the console did not open: not within 5 s; observed {"console.open":false})");

  // One state request per member, in byte order; a half second prints as 0.
  const auto two = expect_within(f.session, Json{{"entities.count", Json{{"ge", 4}}}, {"console.open", true}}, 500ms,
                                 "four players did not arrive");
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().message,
            R"(four players did not arrive: not within 0 s; observed {"console.open":false,"entities.count":2})");
  EXPECT_EQ(testing::request_words(f.program.requests()),
            (std::vector<std::string>{"wait", "state console", "wait", "state console", "state entities"}));

  f.client.document["console"]["open"] = true;
  const auto matched = expect_within(f.session, Json{{"console.open", true}}, 5s, "the console did not open");
  ASSERT_TRUE(matched) << matched.error().message;
  EXPECT_EQ((*matched)["ok"], true);
}

TEST(ControlWait, PauseIsAWaitThatNeverHolds) {
  Fixture f;
  f.client.document = Json{{"client", Json{{"frames", 3}}}};
  EXPECT_TRUE(pause(f.session, 300ms));
  EXPECT_EQ(f.program.lines().back(), R"({"cmd":"wait","id":1,"state":{"client.frames":{"lt":0}},"timeout_ms":300})");

  FakeProgram refusing([](const std::string&) { return FakeAnswer::reply(R"({"error":"no frames","ok":false})"); });
  auto session = connect(refusing.address(), f.dir.path());
  ASSERT_TRUE(session);
  const auto paused = pause(*session, 300ms);
  ASSERT_FALSE(paused);
  EXPECT_EQ(paused.error().message, "no frames");
}

TEST(ControlCvar, ValueTextsReadAsFloats) {
  struct Case {
    Json value;
    float read;
  };
  const Case cases[] = {{" 2.5 ", 2.5f}, {"", 5.0f}, {"abc", 5.0f}, {"0.022", 0.022f}, {"-3", -3.0f},
                        {nullptr, 5.0f}, {2.5, 5.0f}, {"2.5x", 5.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    Fixture f;
    f.client.document = Json{{"cvars", Json{{"sensitivity", c.value}}}};
    const auto read = cvar_float(f.session, "sensitivity", 5.0f);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, c.read);
    EXPECT_EQ(f.program.lines().front(), R"({"cmd":"cvar","id":1,"name":"sensitivity"})");
  }
}

TEST(ControlCapture, TheCopyMustHoldAScreenshot) {
  const testkit::TempDir source;
  struct Case {
    std::size_t bytes;
    bool ok;
  };
  for (const Case c : {Case{1023, false}, Case{1024, true}}) {
    SCOPED_TRACE(c.bytes);
    const auto shot = source.write("shot.png", std::string(c.bytes, 'p'));
    Fixture f;
    f.client.hook = [&shot](const Json& request, Json&) -> std::optional<Json> {
      if (request["cmd"] == "capture") return Json{{"path", shot.string()}};
      return std::nullopt;
    };
    const auto copy = capture(f.session, "control");
    const auto expected_copy = f.dir / "control.png";
    if (c.ok) {
      ASSERT_TRUE(copy) << copy.error().message;
      EXPECT_EQ(*copy, expected_copy);
    } else {
      ASSERT_FALSE(copy);
      EXPECT_EQ(copy.error().message, expected_copy.string() + " is 1023 bytes");
    }
    EXPECT_TRUE(std::filesystem::exists(expected_copy));
    EXPECT_EQ(f.program.lines().front(), R"({"cmd":"capture","id":1})");
  }
}

TEST(ControlCapture, FailuresNameWhatWasMissing) {
  Fixture f;
  f.client.hook = [](const Json& request, Json&) -> std::optional<Json> {
    if (request["cmd"] == "capture" && request["id"] == 1) return Json{{"path", 3}};
    return Json{{"path", "/nonexistent/shot.png"}};
  };
  const auto no_path = capture(f.session, "a");
  ASSERT_FALSE(no_path);
  EXPECT_EQ(no_path.error().message, R"(no capture path: {"id":1,"ok":true,"path":3})");
  const auto no_file = capture(f.session, "b");
  ASSERT_FALSE(no_file);
  EXPECT_TRUE(no_file.error().message.starts_with("/nonexistent/shot.png -> " + (f.dir / "b.png").string() + ": "))
      << no_file.error().message;
}

}  // namespace
}  // namespace harness::control

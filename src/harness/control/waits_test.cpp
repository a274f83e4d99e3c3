// State reads, waits, cvar reads and captures against a fake client's state document.
#include "harness/control/waits.h"

#include <thread>

#include <gtest/gtest.h>

#include "harness/control/testing/fake_program.h"
#include "testkit/temp_dir.h"

namespace harness::control {
namespace {

using namespace std::chrono_literals;
using testing::FakeAnswer;
using testing::FakeClient;
using testing::FakeProgram;

// Members are built in the order written: the script needs the client, and the session needs the
// program's address and the folder. They are destroyed in reverse, so the session ends while the
// program it talks to still exists.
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
  // "+1" reads the same element as "1". The array has three elements, so "-1" and "9" lead
  // nowhere, as do a word used as an index, a step into the boolean "alive" and a section the
  // document lacks. All of those are null, not errors.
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
  // The session adds the "id", counting from 1, and only the path's first segment is sent as
  // "what".
  EXPECT_EQ(requests.front(), (Json{{"cmd", "state"}, {"id", 1}, {"what", "player"}}));
  // One request is made per case, so index 6 belongs to the seventh row, whose path is a bare
  // section name.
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
  // 1999999 ns is 1.999999 ms and must come out as 1, not 2; the negative duration must come out
  // as 0.
  const Case cases[] = {{5s, 5000}, {150ms, 150}, {1999999ns, 1}, {0ns, 0}, {-3ms, 0}};
  for (const Case& c : cases) EXPECT_EQ(timeout_ms(c.duration), c.ms) << c.duration.count();
}

TEST(ControlWait, OutcomesOfTheReply) {
  struct Case {
    std::string reply;
    // These numbers are the positions in WaitOutcome, so reordering the variant's alternatives
    // means changing this table.
    int index;  // Matched, TimedOut, error
    std::string error;
  };
  // The second reply has both "error" and "timeout" and must count as a time-out. An empty error
  // text is kept as it is and not replaced by "the wait failed". A "timeout" that is text, and a
  // reply that is no object, both fall through to that last message.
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
    // The script holds c by reference, which works because the program lives only within this pass
    // of the loop.
    FakeProgram program([&c](const std::string&) { return FakeAnswer::reply(c.reply); });
    const testkit::TempDir dir;
    auto session = connect(program.address(), dir.path());
    ASSERT_TRUE(session);
    const WaitOutcome outcome = wait(*session, Json{{"console.open", true}}, 5s);
    ASSERT_EQ(static_cast<int>(outcome.index()), c.index);
    if (c.index == 2) {
      EXPECT_EQ(std::get<util::Error>(outcome).message, c.error);
    }
    // The request is compared as text, which fixes the key order, the id and the conversion of 5 s
    // to 5000 at once.
    EXPECT_EQ(program.lines().front(), R"({"cmd":"wait","id":1,"state":{"console.open":true},"timeout_ms":5000})");
  }
}

// A wait as long as the read time-out (the scoreboard's 240 s wait beside the 240 s read) is answered a
// frame after its window: its reply is still read, and the next request gets its own.
TEST(ControlWait, TheReplyIsReadPastTheWindow) {
  // The reply comes 1.2 s after the request, later than both the 1 s window and the 1 s read
  // time-out. It is read because the wait allows 1 s plus the margin of 10 s.
  FakeProgram program(testing::answer_with([](const Json& request) {
    // The program's frame after the window ends, a slow one.
    if (request.value("cmd", "") == "wait") std::this_thread::sleep_for(1200ms);
    return request.value("cmd", "") == "wait" ? Json{{"ok", false}, {"timeout", true}} : Json{{"pong", request["id"]}};
  }));
  const testkit::TempDir dir;
  auto session = connect(program.address(), dir.path(), Timing{.read_timeout = 1s});
  ASSERT_TRUE(session);
  const WaitOutcome outcome = wait(*session, Json{{"console.open", true}}, 1s);
  ASSERT_TRUE(std::holds_alternative<TimedOut>(outcome))
      << (std::holds_alternative<util::Error>(outcome) ? std::get<util::Error>(outcome).message : "matched");
  const auto next = request(*session, Json{{"cmd", "ping"}});
  ASSERT_TRUE(next) << next.error().message;
  // "pong" echoes the id of the request being answered. A 2 shows that the second request got its
  // own reply and not a late one left over from the wait.
  EXPECT_EQ((*next)["pong"], 2);

  struct Case {
    std::chrono::nanoseconds read_timeout, duration, read_for;
  };
  // With the margin of 10 s, 1 s gives 11 s and 240 s gives 250 s. For 5 s the sum is 15 s, so the
  // read time-out of 240 s wins; -5 s counts as 0 and ends the same way.
  const Case cases[] = {{1s, 1s, 11s}, {240s, 240s, 250s}, {240s, 5s, 240s}, {240s, -5s, 240s}};
  for (const Case& c : cases) {
    EXPECT_EQ(wait_read_timeout(Timing{.read_timeout = c.read_timeout}, c.duration), c.read_for) << c.duration.count();
  }
}

TEST(ControlWait, AnExpectationThatDoesNotHoldNamesWhatWasObserved) {
  Fixture f;
  f.client.document = Json{{"console", Json{{"open", false}}}, {"entities", Json{{"count", 2}}}};
  const auto held = expect_within(f.session, Json{{"console.open", true}}, 5s, "the console did not open");
  ASSERT_FALSE(held);
  // The 5 s in the message is the duration asked for, not a measured time.
  EXPECT_EQ(held.error().message, R"(the console did not open: not within 5 s; observed {"console.open":false})");

  // One state request per member, in byte order; a half second prints as 0.
  const auto two = expect_within(f.session, Json{{"entities.count", Json{{"ge", 4}}}, {"console.open", true}}, 500ms,
                                 "four players did not arrive");
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().message,
            R"(four players did not arrive: not within 0 s; observed {"console.open":false,"entities.count":2})");
  // Each wait that ran out is followed by its state reads: one for the first expectation, two for
  // the second. The wait that matches comes after this check, so it is not in the list.
  EXPECT_EQ(testing::request_words(f.program.requests()),
            (std::vector<std::string>{"wait", "state console", "wait", "state console", "state entities"}));

  f.client.document["console"]["open"] = true;
  // The same expectation as at the start now holds, so the wait's own reply is handed back, "ok"
  // included.
  const auto matched = expect_within(f.session, Json{{"console.open", true}}, 5s, "the console did not open");
  ASSERT_TRUE(matched) << matched.error().message;
  EXPECT_EQ((*matched)["ok"], true);
}

TEST(ControlWait, PauseIsAWaitThatNeverHolds) {
  Fixture f;
  // The frame count is 3, so "less than 0" does not hold, and the pause must still succeed.
  f.client.document = Json{{"client", Json{{"frames", 3}}}};
  EXPECT_TRUE(pause(f.session, 300ms));
  EXPECT_EQ(f.program.lines().back(), R"({"cmd":"wait","id":1,"state":{"client.frames":{"lt":0}},"timeout_ms":300})");

  // This reply has an error and no "timeout" flag, which makes it a failed wait. The pause must
  // pass its text on.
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
  // The fallback of 5 differs from every number that can be read here, so a fallback is easy to
  // tell from a value. Spaces around a number are dropped, but "2.5x" is refused whole. The null
  // and the bare number 2.5 are not text and give the fallback too.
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
  struct Case {
    std::size_t bytes;
    bool ok;
  };
  // One byte below kMinCaptureBytes and exactly at it.
  for (const Case c : {Case{1023, false}, Case{1024, true}}) {
    SCOPED_TRACE(c.bytes);
    Fixture f;
    // Where the client keeps its captures: its --out, the session's folder.
    const auto shot = f.dir.write("control-1.png", std::string(c.bytes, 'p'));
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
    // The copy is there in both cases, because its size is checked only after copying.
    EXPECT_TRUE(std::filesystem::exists(expected_copy));
    EXPECT_EQ(f.program.lines().front(), R"({"cmd":"capture","id":1})");
  }
}

TEST(ControlCapture, FailuresNameWhatWasMissing) {
  Fixture f;
  // The id tells the two captures apart: the first gets a path that is a number, the second a path
  // to a file that does not exist. The closure owns the path's text, since the string it is made
  // from is a temporary.
  f.client.hook = [missing = (f.dir / "missing.png").string()](const Json& request, Json&) -> std::optional<Json> {
    if (request["cmd"] == "capture" && request["id"] == 1) return Json{{"path", 3}};
    return Json{{"path", missing}};
  };
  const auto no_path = capture(f.session, "a");
  ASSERT_FALSE(no_path);
  EXPECT_EQ(no_path.error().message, R"(no capture path: {"id":1,"ok":true,"path":3})");
  const auto no_file = capture(f.session, "b");
  ASSERT_FALSE(no_file);
  // Only the start is compared, because the rest is the system's own error text.
  EXPECT_TRUE(no_file.error().message.starts_with((f.dir / "missing.png").string() + " -> " + (f.dir / "b.png").string() +
                                                  ": "))
      << no_file.error().message;
}

// A reply naming a file outside the session's folder, however it gets there, adds nothing to the bundle.
TEST(ControlCapture, OnlyFilesInTheFolderAreCopied) {
  FakeClient client;
  FakeProgram program{testing::client_script(client)};
  const testkit::TempDir dir;
  // The session's folder is a subfolder here, so that "../x.png" names a file that really exists.
  // Both outside files hold 2048 bytes, enough to pass the size check, so only their place can be
  // the reason for refusal.
  const std::filesystem::path folder = dir / "stage";
  auto session = connect(program.address(), folder);
  ASSERT_TRUE(session) << session.error().message;
  dir.write("x.png", std::string(2048, 'p'));
  const testkit::TempDir elsewhere;
  const auto outside = elsewhere.write("x.png", std::string(2048, 'p'));
  // The link itself lies in the folder, and only following it shows that its target does not.
  std::filesystem::create_symlink(outside, folder / "link.png");
  for (const std::string& path : {std::string("../x.png"), (folder / "../x.png").string(), outside.string(),
                                  (folder / "link.png").string()}) {
    SCOPED_TRACE(path);
    {
      // The hook is swapped under the client's mutex because the program has already started. The
      // block releases the mutex before capture sends its request.
      std::lock_guard lock(client.mutex);
      client.hook = [path](const Json& request, Json&) -> std::optional<Json> {
        if (request["cmd"] == "capture") return Json{{"path", path}};
        return std::nullopt;
      };
    }
    const auto copy = capture(*session, "leak");
    ASSERT_FALSE(copy);
    EXPECT_EQ(copy.error().message, "capture path " + path + " is outside " + folder.string());
    // The place is checked before anything is copied, so a refused capture leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(folder / "leak.png"));
  }
}

}  // namespace
}  // namespace harness::control

// The control session against a fake controlled program on loopback: the request lines it writes, how it
// judges the replies, and what a broken channel gives.
#include "harness/control/session.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "harness/control/input.h"
#include "harness/control/testing/fake_program.h"
#include "harness/control/waits.h"
#include "platform/whole_file.h"
#include "testkit/temp_dir.h"

namespace harness::control {
namespace {

using namespace std::chrono_literals;
using testing::FakeAnswer;
using testing::FakeProgram;

// Gives the same text for every request line, whatever its id. A text without an "id" is taken as
// the answer to the request in hand, so it serves a session of any length; one that says "id":1
// matches only the first request of a session.
testing::FakeScript always(std::string reply) {
  return [reply = std::move(reply)](const std::string&) { return FakeAnswer::reply(reply); };
}

// Uses EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns a session. The session's folder is the temporary directory itself, which
// is why tests look for written files straight under `dir`.
ControlSession connected(const FakeProgram& program, const testkit::TempDir& dir, Timing timing = {}) {
  auto session = ControlSession::connect(program.address(), dir.path(), timing);
  EXPECT_TRUE(session) << session.error().message;
  return std::move(*session);
}

TEST(ControlExchange, RequestsAreNumberedCompactLinesWithSortedMembers) {
  FakeProgram program(testing::answer_with([](const Json&) { return Json::object(); }));
  const testkit::TempDir dir;
  ControlSession session = connected(program, dir);
  // The caller's "id" of 99 must not reach the wire: the exchange overwrites it with the session's
  // own number, here 1. The members are given out of order on purpose, since "action", "cmd",
  // "id", "name" is the byte order the line has to come out in.
  ASSERT_TRUE(request(session, Json{{"name", "enter"}, {"id", 99}, {"cmd", "key"}, {"action", "tap"}}));
  ASSERT_TRUE(wheel(session, -1.0));
  ASSERT_TRUE(step_frames(session, 3));
  ASSERT_TRUE(pause(session, 150ms));
  // Numbering starts at 1, and each of the four calls costs exactly one request. A helper that
  // began to send a second request would shift the ids below as well as this count.
  EXPECT_EQ(session.last_id(), 4u);
  // The texts pin number kinds too: the wheel's -1.0 stays a float and does not shrink to -1. The
  // pause travels as a "wait" on a frame count below zero with 150 as its "timeout_ms", so it is
  // the time-out that is meant to end it.
  const std::vector<std::string> expected = {
      R"({"action":"tap","cmd":"key","id":1,"name":"enter"})",
      R"({"cmd":"wheel","id":2,"y":-1.0})",
      R"({"cmd":"step","frames":3,"id":3})",
      R"({"cmd":"wait","id":4,"state":{"client.frames":{"lt":0}},"timeout_ms":150})",
  };
  EXPECT_EQ(program.lines(), expected);
}

TEST(ControlExchange, RepliesAreJudged) {
  struct Case {
    std::string reply;
    std::optional<Json> whole;  // the reply returned, or
    std::string error;          // the error text
  };
  // Only the JSON boolean true passes; the string "true" and the number 1 are refusals. An "error"
  // is used as the text only when it is a string, so 7 falls back to "the request failed", while
  // an empty string is kept as it is.
  const Case cases[] = {
      {R"({"id":1,"ok":true,"value":"x"})", Json{{"id", 1}, {"ok", true}, {"value", "x"}}, ""},
      {R"({"id":1,"ok":false})", std::nullopt, "the request failed"},
      {R"({"error":"","id":1,"ok":false})", std::nullopt, ""},
      {R"({"error":"no such command: teleport","id":1,"ok":false})", std::nullopt, "no such command: teleport"},
      // The program could not tell which request it answers: still this one's.
      {R"({"error":"the request is not JSON: x","id":null,"ok":false})", std::nullopt, "the request is not JSON: x"},
      {R"({"ok":"true"})", std::nullopt, "the request failed"},
      {R"({"ok":1})", std::nullopt, "the request failed"},
      {R"({"error":7,"ok":false})", std::nullopt, "the request failed"},
      {R"([true])", std::nullopt, "the request failed"},
      {"\xff\xfe", std::nullopt, "stream did not contain valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    // Each case needs a fresh session, because the table's replies carry "id":1. On a shared
    // session the second request would be number 2, its reply would be dropped as another
    // request's, and the read would go on towards its time-out of 240 seconds.
    FakeProgram program(always(c.reply));
    const testkit::TempDir dir;
    ControlSession session = connected(program, dir);
    const auto reply = request(session, Json{{"cmd", "ping"}});
    if (c.whole) {
      ASSERT_TRUE(reply) << reply.error().message;
      EXPECT_EQ(*reply, *c.whole);
    } else {
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error().message, c.error);
    }
  }
}

TEST(ControlExchange, AGarbledReplyIsRefusedWithTheLineAndTheChannelGoesOn) {
  // Declared ahead of the program whose script holds a reference to it, so that it is destroyed
  // after the program. The postfix increment garbles the first answer only.
  int answered = 0;
  FakeProgram program([&answered](const std::string&) {
    return FakeAnswer::reply(answered++ == 0 ? R"({"ok":tru)" : R"({"ok":true})");
  });
  const testkit::TempDir dir;
  ControlSession session = connected(program, dir);
  const auto garbled = exchange(session, Json{{"cmd", "ping"}});
  ASSERT_FALSE(garbled);
  // The reader hands the line on with its line feed and the error text quotes it unchanged, hence
  // the "\n" at the end. The bad line has been taken from the stream whole by then, which is why
  // the next exchange starts at a fresh reply.
  EXPECT_TRUE(garbled.error().message.ends_with(": {\"ok\":tru\n")) << garbled.error().message;
  EXPECT_NE(garbled.error().message.find("parse error"), std::string::npos) << garbled.error().message;
  EXPECT_TRUE(request(session, Json{{"cmd", "ping"}}));
}

TEST(ControlExchange, ADeeplyNestedReplyIsRefusedNotRecursed) {
  // One hundred thousand open brackets on one line: a parser that recursed for each level without
  // a limit could run out of stack and take the driver down. The refusal has to arrive as an
  // ordinary error text.
  FakeProgram program(always(std::string(100000, '[')));
  const testkit::TempDir dir;
  ControlSession session = connected(program, dir);
  const auto reply = exchange(session, Json{{"cmd", "ping"}});
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().message.starts_with("recursion limit exceeded")) << reply.error().message.substr(0, 80);
}

TEST(ControlExchange, AReplyLongerThanTheBufferIsReadWhole) {
  // 3 * 8192 + 17 is 24593 characters, and with the JSON around them and the line feed the line is
  // 24616 bytes, so at least four fills are needed. The odd 17 keeps its end off a buffer
  // boundary.
  const std::string text(3 * kReadBufferBytes + 17, 'x');
  FakeProgram program(always(R"({"ok":true,"value":")" + text + R"("})"));
  const testkit::TempDir dir;
  ControlSession session = connected(program, dir);
  // The second round shows that the long line left nothing behind in the reader and took nothing
  // from the reply after it.
  for (int round = 0; round < 2; ++round) {
    const auto reply = request(session, Json{{"cmd", "ping"}});
    ASSERT_TRUE(reply) << reply.error().message.substr(0, 80);
    EXPECT_EQ((*reply)["value"], text);
  }
}

TEST(ControlExchange, AClosedChannelFailsEveryLaterExchange) {
  FakeProgram program([](const std::string&) { return FakeAnswer::close(); });
  const testkit::TempDir dir;
  ControlSession session = connected(program, dir);
  // The first round meets the end of the stream and closes it. The second works on a stream that
  // is already closed and must still give the same text, not the system's wording for a bad
  // descriptor.
  for (int round = 0; round < 2; ++round) {
    const auto reply = exchange(session, Json{{"cmd", "ping"}});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message, "the channel closed");
  }
}

// A late answer to an earlier request (one whose read ran out of time) never answers the next one: replies
// of other ids are dropped until the request's own comes.
TEST(ControlExchange, RepliesOfOtherRequestsAreDropped) {
  int answered = 0;
  FakeProgram program([&answered](const std::string& line) {
    const Json request = Json::parse(line);
    const Json id = request["id"];
    ++answered;
    // Silence lets request 1 run into the 50 ms limit. Its number is spent all the same, so the
    // two requests that follow are 2 and 3.
    if (answered == 1) return FakeAnswer::silence();
    // The first request's answer comes late, before the second's; a stranger's too.
    const Json late{{"id", 1}, {"ok", true}, {"value", "late"}};
    const Json stranger{{"id", "x"}, {"ok", true}, {"value", "stranger"}};
    const Json own{{"id", id}, {"ok", true}, {"value", "own"}};
    // Three lines arrive in one reply, and the exchange has to read past the first two: id 1
    // belongs to the lost request, and the string "x" equals no number the session gives out.
    // Taking the first line instead would return "late".
    return FakeAnswer::reply(late.dump() + "\n" + stranger.dump() + "\n" + own.dump());
  });
  const testkit::TempDir dir;
  ControlSession session = connected(program, dir, Timing{.read_timeout = 50ms});
  const auto lost = exchange(session, Json{{"cmd", "wait"}});
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().message, std::system_category().message(ETIMEDOUT));
  for (int round = 0; round < 2; ++round) {
    const auto reply = request(session, Json{{"cmd", "ping"}});
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ((*reply)["value"], "own");
    EXPECT_EQ((*reply)["id"], 2 + round);
  }
}

TEST(ControlExchange, RequestsWrittenTogetherAreAnsweredInTheirOrder) {
  // A program that answers in its poll only what has reached it: nothing until the third line is in.
  FakeProgram program([](const std::string& line) {
    const Json request = Json::parse(line);
    if (request["id"] != 3) return FakeAnswer::silence();
    std::string replies = Json{{"id", 9}, {"ok", true}}.dump();  // a late answer to an earlier session's request
    // All replies go out as one block, id 9 in front, then ids 1 to 3 with "n" 10, 20 and 30. The
    // reader therefore has to keep what it read past one line for the next, and the stray id must
    // not take the place of the first answer.
    for (int id = 1; id <= 3; ++id) replies += "\n" + Json{{"id", id}, {"ok", true}, {"n", id * 10}}.dump();
    return FakeAnswer::reply(replies);
  });
  const testkit::TempDir dir;
  ControlSession session = connected(program, dir, Timing{.read_timeout = 5s});
  auto replies = exchange_together(session, {{Json{{"cmd", "dev"}}, 5s},
                                             {Json{{"cmd", "wait"}}, 5s},
                                             {Json{{"cmd", "state"}}, 5s}});
  ASSERT_TRUE(replies) << replies.error().message;
  ASSERT_EQ(replies->size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ((*replies)[i]["n"], (i + 1) * 10);
  EXPECT_EQ(program.lines(), (std::vector<std::string>{R"({"cmd":"dev","id":1})", R"({"cmd":"wait","id":2})",
                                                       R"({"cmd":"state","id":3})"}));
  // One request after the other, the silent program never answers the first.
  EXPECT_FALSE(exchange(session, Json{{"cmd", "dev"}}, 50ms));
}

TEST(ControlExchange, ASilentProgramEndsTheReadAtItsTimeOut) {
  FakeProgram program([](const std::string&) { return FakeAnswer::silence(); });
  const testkit::TempDir dir;
  ControlSession session = connected(program, dir, Timing{.read_timeout = 30ms});
  const auto reply = exchange(session, Json{{"cmd", "ping"}});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, std::system_category().message(ETIMEDOUT));
}

TEST(ControlConnect, NobodyListeningIsNamed) {
  std::string address;
  {
    // The program lives only for this block. Its address stays behind as one that was just valid
    // but has no listener, so connecting is refused.
    FakeProgram gone(always("{}"));
    address = gone.address();
  }
  const testkit::TempDir dir;
  const auto session = connect(address, dir / "made/on/the/way");
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().message, "the channel at " + address + " did not answer: " +
                                         std::system_category().message(ECONNREFUSED));
  // The folder and its parents are made even though the connection failed, so the caller finds a
  // folder there in either case.
  EXPECT_TRUE(std::filesystem::is_directory(dir / "made/on/the/way"));
}

TEST(ControlConnect, AddressFilePort) {
  struct Case {
    std::string_view text;
    std::optional<std::string> port;
  };
  const Case cases[] = {
      {"127.0.0.1:50123\n", "50123"},
      // Not written to its end yet: the first digits of the port only, perhaps.
      {"127.0.0.1:50123", std::nullopt},
      {"127.0.0.1:501", std::nullopt},
      {"localhost:50123:extra\n", "50123"},
      {"127.0.0.1:50123\r\n", "50123"},
      {"127.0.0.1:1\nlater:2\n", "1"},
      {"", std::nullopt},
      {"\n127.0.0.1:5\n", std::nullopt},
      {"127.0.0.1\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(address_file_port(c.text), c.port);
  }
}

TEST(ControlRun, TheRecordHoldsTheStepsAndTheNamedSections) {
  FakeProgram program(testing::answer_with([](const Json& request) {
    // write_run asks once for each section and names it in "what". It keeps the reply's member of
    // that same name, so "client" yields {"frames": 12} and not the whole reply.
    const std::string what = request.value("what", "");
    if (what == "client") return Json{{"client", Json{{"frames", 12}}}};
    return Json::object();  // no "report" member: null in the record
  }));
  const testkit::TempDir dir;
  ControlSession session = connected(program, dir);
  const auto passed = check_step(session, "console", [] { return util::Result<int>(1); });
  // The step's name is put in front only of the text handed back to the caller. The record keeps
  // the bare note, since it holds the name in "step" already.
  const auto failed = check_step(session, "menu", [] { return util::Result<int>(util::fail("no menu is open")); });
  EXPECT_TRUE(passed);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "menu: no menu is open");

  const auto run = write_run(session, kRunFile, {"client", "report"});
  ASSERT_TRUE(run) << run.error().message;
  const auto text = platform::read_whole_file(dir / "control-run.json", 1 << 20);
  ASSERT_TRUE(text);
  const std::string written(text->begin(), text->end());
  EXPECT_FALSE(written.ends_with("\n"));
  const auto client_at = written.find("\"client\": {");
  const auto report_at = written.find("\"report\": null");
  const auto steps_at = written.find("\"steps\": [");
  ASSERT_NE(client_at, std::string::npos) << written;
  ASSERT_NE(report_at, std::string::npos) << written;
  ASSERT_NE(steps_at, std::string::npos) << written;
  // Sections and steps stand in byte order of their names, not in the order they were asked for or
  // added: "client", "report", "steps".
  EXPECT_LT(client_at, report_at);
  EXPECT_LT(report_at, steps_at);
  ASSERT_EQ((*run)["steps"].size(), 2u);
  EXPECT_EQ((*run)["steps"][0]["step"], "console");
  EXPECT_EQ((*run)["steps"][0]["ok"], true);
  EXPECT_EQ((*run)["steps"][0]["note"], "");
  EXPECT_TRUE((*run)["steps"][0]["secs"].is_number_float());
  EXPECT_EQ((*run)["steps"][1]["ok"], false);
  EXPECT_EQ((*run)["steps"][1]["note"], "no menu is open");
}

TEST(ControlRun, AFailingSectionWritesNothing) {
  // The reply has no "id" and so counts as the answer to the state request, whatever its number.
  // Its error ends write_run before the output is touched, so a half-filled record is never left
  // for a reader.
  FakeProgram program(always(R"({"error":"no such section: report","ok":false})"));
  const testkit::TempDir dir;
  ControlSession session = connected(program, dir);
  const auto run = write_run(session, kRunFile, {"report"});
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().message, "no such section: report");
  EXPECT_FALSE(std::filesystem::exists(dir / "control-run.json"));
}

TEST(ControlRun, AnUnwritableFileIsNamedAndTheStepsStay) {
  FakeProgram program(always(R"({"ok":true})"));
  const testkit::TempDir dir;
  ControlSession session = connected(program, dir);
  session.add_step(make_step("a", true, "", 0.5));
  // The folder "missing" does not exist and write_run does not make it. With no sections the state
  // request plays no part, so the failure comes from the file alone; the recorded step stays in
  // the session afterwards.
  const auto run = write_run(session, "missing/control-run.json", {});
  ASSERT_FALSE(run);
  EXPECT_TRUE(run.error().message.starts_with((dir / "missing/control-run.json").string() + ": "))
      << run.error().message;
  EXPECT_EQ(session.steps().size(), 1u);
}

TEST(ControlQuit, WithoutAProcessTheExitIsNotWaitedFor) {
  FakeProgram program(always(R"({"ok":true,"quitting":true})"));
  const testkit::TempDir dir;
  // A session made by connecting has no process, so (false, 0) means "no exit was seen" and not
  // "exited with code 0". The quit request is still sent first, as the program's one received line
  // shows.
  EXPECT_EQ(quit(connected(program, dir), 10s), (ExitOutcome{.exited = false, .code = 0}));
  ASSERT_EQ(program.lines().size(), 1u);
  EXPECT_EQ(program.lines()[0], R"({"cmd":"quit","id":1})");
}

}  // namespace
}  // namespace harness::control

namespace harness::control {
namespace {

// The step runner's records: names kept character for character, one record per run even for a repeated
// name, each step's own duration, and a failed step's text behind its name.
TEST(ControlStepRunner, EachRunLeavesItsOwnRecord) {
  FakeProgram program(testing::answer_with([](const Json&) { return Json::object(); }));
  const testkit::TempDir dir;
  // The session keeps a pointer to this clock, so it is declared first and outlives the session.
  // Starting at 100 s makes sure that times are taken relative to the connection and not to the
  // clock's zero.
  platform::ManualClock clock(std::chrono::seconds(100));
  ControlSession session = connected(program, dir, Timing{.clock = &clock});
  struct Case {
    std::string_view name;
    std::chrono::milliseconds takes;
    std::optional<std::string_view> note;  // none: passes
  };
  // The repeated name must give two records, not one overwritten. The last case fails with an
  // empty text: failure is decided by the result and not by the note, and the message is then
  // "class menu: ".
  const Case cases[] = {
      {"cvar=other cg_objectiveText:5", 1500ms, std::nullopt},
      {"class menu", 250ms, "no menu is open"},
      {"class menu", 0ms, ""},
  };
  for (const Case& c : cases) {
    clock.advance(7s);  // time between steps counts for neither
    const auto outcome = check_step(session, c.name, [&]() -> util::Result<int> {
      // Time passes inside the body, before it passes or fails, so a failed step has a duration
      // too. The first step runs from 7 s to 8.5 s and records 1.5; the second from 15.5 s to
      // 15.75 s and records 0.25.
      clock.advance(c.takes);
      if (c.note) return util::fail(std::string(*c.note));
      return 7;
    });
    if (c.note) {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error().message, fmt::format("{}: {}", c.name, *c.note));
    } else {
      ASSERT_TRUE(outcome);
      EXPECT_EQ(*outcome, 7);
    }
  }
  ASSERT_EQ(session.steps().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const Json& step = session.steps()[i];
    EXPECT_EQ(step["step"], cases[i].name);
    EXPECT_EQ(step["ok"], !cases[i].note.has_value());
    EXPECT_EQ(step["note"], cases[i].note.value_or(""));
    EXPECT_TRUE(step["secs"].is_number_float());
    EXPECT_DOUBLE_EQ(step["secs"].get<double>(), std::chrono::duration<double>(cases[i].takes).count());
  }
  // A passing record written out reads note, ok, secs, step.
  EXPECT_EQ(session.steps()[0].dump(), R"({"note":"","ok":true,"secs":1.5,"step":"cvar=other cg_objectiveText:5"})");
  // JSON has no way to write NaN or an infinity, so such a duration is recorded as null and the
  // step itself is kept.
  EXPECT_TRUE(make_step("x", true, "", std::nan(""))["secs"].is_null());
  EXPECT_TRUE(make_step("x", true, "", -HUGE_VAL)["secs"].is_null());
}

}  // namespace
}  // namespace harness::control

// The shared console operations against the fake client and its scripted console.
#include "harness/control/console.h"

#include <gtest/gtest.h>

#include "harness/control/input.h"
#include "harness/control/testing/fake_console.h"
#include "harness/control/testing/fake_program.h"
#include "platform/clock.h"
#include "testkit/temp_dir.h"

namespace harness::client_commands {
namespace {

using namespace std::chrono_literals;
using control::Json;
using control::testing::ConsoleScript;
using control::testing::FakeClient;
using control::testing::FakeProgram;
using Lines = std::vector<std::string>;

using Fixture = control::testing::ConsoleFixture;

// The nesting that the path "console.lines" is read from, with the console closed.
Json console_of(const Lines& lines) { return Json{{"console", Json{{"open", false}, {"lines", lines}}}}; }

// Checks the overlap search without a session, since it works on plain lists.
TEST(ConsoleLines, NewLinesAreThoseAfterTheLongestOverlap) {
  struct Case {
    std::string label;
    Lines earlier;
    Lines current;
    Lines fresh;
  };
  const Case cases[] = {
      {"unchanged", {"a", "b"}, {"a", "b"}, {}},
      {"appended", {"a", "b"}, {"a", "b", "c"}, {"c"}},
      {"the window dropped its oldest", {"a", "b", "c"}, {"b", "c", "d", "e"}, {"d", "e"}},
      {"every earlier line dropped", {"a", "b"}, {"x", "y"}, {"x", "y"}},
      {"nothing before", {}, {"a"}, {"a"}},
      {"a repeated answer is new", {"ok", "ok"}, {"ok", "ok", "ok"}, {"ok"}},
      {"the current list shorter", {"a", "b", "c"}, {"c"}, {}},
  };
  // In the shorter-list case the tails of three and two lines are longer than the one current line
  // and are passed over. The tail [c] then matches and leaves nothing new.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto fresh = new_lines_after(c.earlier, c.current);
    // The result is a view into c.current, so it is copied into a list of its own for the
    // comparison.
    EXPECT_EQ(Lines(fresh.begin(), fresh.end()), c.fresh);
  }
}

TEST(ConsoleLines, OnlyTextEntriesOfAListAreLines) {
  EXPECT_EQ(console_lines(Json{"a", 1, nullptr, "b"}), (Lines{"a", "b"}));
  // Parentheses make a bare text here, while the braces above make a list. Neither a text nor null
  // is a list, so both give no lines.
  EXPECT_EQ(console_lines(Json("a")), Lines{});
  EXPECT_EQ(console_lines(Json()), Lines{});
  // One character is too short for an echo, and a space before the bracket rules it out as well.
  EXPECT_FALSE(is_echo_line("]"));
  EXPECT_TRUE(is_echo_line("] "));
  EXPECT_FALSE(is_echo_line(" ] x"));
}

// Both halves start with the expected text already on the console and differ only in whether the
// key prints it again.
TEST(ConsoleReplies, OnlyALineAfterTheActionCounts) {
  {
    // The answer was on the console before; the action printing it again is what counts.
    Fixture f({.key_prints = {{"pause", {"cl_paused is read only."}}}}, console_of({"cl_paused is read only."}));
    // After the key the console holds the text twice. The one earlier line overlaps with the first
    // copy, so the second is the new one.
    EXPECT_TRUE(await_reply_after(
        f.session, [&] { return control::key(f.session, "pause", control::Action::Down); }, "cl_paused is read only.",
        false, 5s));
  }
  {
    Fixture f({}, console_of({"cl_paused is read only."}));
    // This fixture has no key_prints, so pressing the key adds nothing and the wait has to run
    // out.
    const auto waited = await_reply_after(
        f.session, [&] { return control::key(f.session, "pause", control::Action::Down); }, "cl_paused is read only.",
        false, 5s);
    ASSERT_FALSE(waited);
    // The old line is still listed in the message, which shows the console's last lines whether or
    // not they are new.
    EXPECT_EQ(waited.error().message,
              "no new console line with \"cl_paused is read only.\" within 5 s; last lines [\"cl_paused is read only.\"]");
  }
}

// The expected text is the typed command itself, so its echo "] zz_unknown_in_match" always
// contains it. Whether that is enough depends on the skip alone.
TEST(ConsoleReplies, EchoLinesCountOnlyWithoutTheSkip) {
  struct Case {
    std::string label;
    std::vector<std::string> answer;
    bool skip_echo;
    bool passes;
  };
  // The last case has no space after the bracket, so is_echo_line refuses it and it counts as an
  // answer even with the skip.
  const Case cases[] = {
      {"echo, skipped", {}, true, false},
      {"echo, counted", {}, false, true},
      {"answer, skipped echo", {"zz_unknown_in_match: unknown command"}, true, true},
      {"a lone bracket is an answer", {"]zz_unknown_in_match"}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f({.replies = {{"zz_unknown_in_match", c.answer}}});
    EXPECT_EQ(await_reply_line(f.session, "zz_unknown_in_match", "zz_unknown_in_match", c.skip_echo, 6s).has_value(),
              c.passes);
  }
  Fixture f({});
  // No reply is scripted for this command: the echo "] echo 42" contains 42, and console_reply
  // counts echoes.
  EXPECT_TRUE(console_reply(f.session, "echo 42", "42"));
}

// Seven lines and the echo of the typed command make eight, so the message starts at index 2, the
// line "3".
TEST(ConsoleReplies, AMissShowsTheLastSixLines) {
  Fixture many({}, console_of({"1", "2", "3", "4", "5", "6", "7"}));
  const auto missed = await_reply_line(many.session, "viewpos", ") : ", true, 5s);
  ASSERT_FALSE(missed);
  EXPECT_EQ(missed.error().message,
            "no new console reply line with \") : \" within 5 s; last lines [\"3\", \"4\", \"5\", \"6\", \"7\", \"] viewpos\"]");

  // A console that shows no lines at all.
  FakeClient client;
  platform::SteppingClock clock{1s};
  FakeProgram program(control::testing::client_script(client));
  const testkit::TempDir dir;
  // The clock handed in through Timing is the one await_reply_after takes its deadline from.
  auto session = control::connect(program.address(), dir.path(), control::Timing{.clock = &clock});
  ASSERT_TRUE(session);
  // The action does nothing and succeeds, so only the time limit can end this wait. It also covers
  // an empty list of last lines.
  const auto silent = await_reply_after(*session, [] { return util::Result<void>(); }, "x", false, 2s);
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().message, "no new console line with \"x\" within 2 s; last lines []");
}

TEST(ConsoleCheats, TheClientMustReadExactlyTheValue) {
  struct Case {
    Json shown;
    bool passes;
  };
  // Only the text "1" passes: "10" merely begins with it, the number 1 is of the wrong kind, and
  // null is no text.
  const Case cases[] = {{"1", true}, {"10", false}, {1, false}, {nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown.dump());
    // The client runs a listen server, which takes the cvar write; the client's own copy is what is judged.
    Fixture f({}, Json{{"cvars", Json{{"sv_cheats", c.shown}}}, {"listen_server", Json::object()}});
    const auto set = set_server_cheats(f.session, '1');
    EXPECT_EQ(set.has_value(), c.passes);
    if (!c.passes) {
      EXPECT_EQ(set.error().message, "the client never took sv_cheats 1 from the server");
    }
    // The server write must come first with id 1, before any polling of the client's copy, and it
    // is sent in the failing cases too.
    const auto requests = f.program.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front(),
              (Json{{"cmd", "server"}, {"force", true}, {"id", 1}, {"name", "sv_cheats"}, {"op", "cvar"}, {"value", "1"}}));
  }
}

TEST(ConsoleMenus, TheTopMenuIsTheLastTextOfTheOpenList) {
  struct Case {
    Json open;
    std::optional<std::string> top;
  };
  // Braces build a list and parentheses a single value, so the cases cover a good list, an empty
  // one, one ending in a number, a bare text and null.
  const Case cases[] = {
      {Json{"main_text", "quickmessage"}, "quickmessage"},
      {Json::array(), std::nullopt},
      {Json{"main_text", 3}, std::nullopt},
      {Json("main_text"), std::nullopt},
      {Json(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.open.dump());
    EXPECT_EQ(top_menu(c.open), c.top);
  }
}

TEST(ConsoleBinds, BindAndTapTypesTheQuotedCommandThenTaps) {
  Fixture f({});
  ASSERT_TRUE(bind_and_tap(f.session, "f8", "seta zz_x"));
  // Taken before console_lines below, which sends a request of its own that would otherwise be the
  // last word.
  const auto words = control::testing::request_words(f.program.requests());
  const auto lines = console_lines(f.session);
  ASSERT_TRUE(lines);
  // The echo shows the quotes around the command, which keep its two words together in the bind.
  EXPECT_EQ(*lines, Lines{"] bind f8 \"seta zz_x\""});
  ASSERT_GE(words.size(), 2u);
  // Pins the order: the frames are stepped after the bind was typed and before the key is tapped.
  EXPECT_EQ(words[words.size() - 2], "step");
  EXPECT_EQ(words.back(), "key f8 tap");
}

}  // namespace
}  // namespace harness::client_commands

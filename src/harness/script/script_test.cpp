/*
 * Checks the script reader, the duration words and the run loop, mostly through tables of cases.
 * Recorded stands in for standard output and sleeping, and ListHost for a console, so a test can
 * compare what was printed, slept and executed with the reports. The last test alone uses a real
 * server, to show that `wait` moves the server's clock and leaves the sleep effect untouched.
 */
#include "harness/script/script.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/core/testing/server_fixture.h"

namespace harness {
namespace {

using namespace std::chrono_literals;

// What echo printed and how long the run slept, instead of standard output and the clock.
struct Recorded {
  std::vector<std::string> printed;
  std::vector<std::chrono::nanoseconds> slept;
  // The lambdas hold this object's address, so a copy's effects would still write into the
  // original's lists. Use it in place and don't copy or move it.
  ScriptEffects effects{.print = [this](std::string_view line) { printed.emplace_back(line); },
                        .sleep = [this](std::chrono::nanoseconds d) { slept.push_back(d); }};
};

// A console that knows some words and fails one of them.
class ListHost final : public ConsoleHost {
 public:
  // Commands in the order they reached the console, in command_text form. A `bad` command is
  // entered before it fails, so the list shows attempts, not successes.
  std::vector<std::string> executed;
  bool accepts(std::string_view command) override { return command == "map" || command == "status" || command == "waitfor" || command == "bad"; }
  std::expected<void, std::string> execute(const ScriptCommand& command) override {
    executed.push_back(script::command_text(command));
    if (command.command == "bad") return std::unexpected(std::string("it went wrong"));
    return {};
  }
};

// For texts that should be readable. A failed parse is noted against the test and gives an empty
// list, so the test goes on instead of reading a missing value.
std::vector<ScriptCommand> parsed(std::string_view text) {
  auto commands = script::parse_text(text);
  EXPECT_TRUE(commands.has_value()) << text;
  return commands.value_or(std::vector<ScriptCommand>{});
}

TEST(ScriptReader, LinesBecomeNumberedCommands) {
  struct Case {
    std::string_view text;
    std::vector<ScriptCommand> commands;
  };
  const Case cases[] = {
      {"map mp_ruins; wait 5s # load", {{"map", {"mp_ruins"}, 1, "map"}, {"wait", {"5s"}, 1, "wait"}}},
      {"say \"hello world; # not a comment\"", {{"say", {"hello world; # not a comment"}, 1, "say"}}},
      {"Echo Hello   World", {{"echo", {"Hello", "World"}, 1, "Echo"}}},
      {"SET G_GameType \"war\"\r\n\r\n// comment\r\n# comment\r\nMap mp_ruins\r\n",
       {{"set", {"G_GameType", "war"}, 1, "SET"}, {"map", {"mp_ruins"}, 5, "Map"}}},
      {"a\"b c\"d \"\" x", {{"ab cd", {"", "x"}, 1, "ab cd"}}},
      {";;  ; set a;b c", {{"set", {"a"}, 1, "set"}, {"b", {"c"}, 1, "b"}}},
      {"say a/b c//d\nsay \"//x\" #", {{"say", {"a/b", "c"}, 1, "say"}, {"say", {"//x"}, 2, "say"}}},
      {"say\xe3\x80\x80wide\xc2\xa0space", {{"say", {"wide", "space"}, 1, "say"}}},
      {"", {}},
      // Only ASCII capitals are lowered, and only in the command word.
      {"Map_Restart Fast", {{"map_restart", {"Fast"}, 1, "Map_Restart"}}},
      {"\xc3\x84" "BC \xc3\x84" "X", {{"\xc3\x84" "bc", {"\xc3\x84" "X"}, 1, "\xc3\x84" "BC"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parsed(c.text), c.commands);
  }
}

TEST(ScriptReader, AnOpenQuoteAtALineEndFailsTheWholeScript) {
  EXPECT_EQ(script::parse_text("map mp_ruins\nstatus\nsay \"open\nquit\n"), std::unexpected(script::ParseError{3, "unterminated quote"}));
  EXPECT_EQ(script::parse_text("say \"a\" \"b"), std::unexpected(script::ParseError{1, "unterminated quote"}));
  EXPECT_EQ(script::parse_text("# say \"a"), std::vector<ScriptCommand>{});
}

TEST(ScriptDurations, WordsAndTheirLengths) {
  struct Case {
    std::string_view word;
    std::optional<std::chrono::nanoseconds> length;
  };
  // Covers a missing unit, which means seconds, and points at either end of the number. Units are
  // case-sensitive and must follow the number directly, so "5S" and "5 s" are refused. The last
  // row brackets the upper limit: 9200000000 seconds is too long and 9100000000 still fits.
  const Case cases[] = {
      {"250ms", 250ms}, {"2m", 120s}, {"3", 3s},       {"0", 0s},         {"1.5", 1500ms}, {".5s", 500ms},
      {"5.", 5s},       {"5s", 5s},   {"0.5m", 30s},   {"1.5h", std::nullopt}, {"abc", std::nullopt},
      {"-1", std::nullopt}, {"1e3", std::nullopt}, {"", std::nullopt}, {".", std::nullopt}, {"1.2.3", std::nullopt},
      {"5S", std::nullopt}, {"5MS", std::nullopt}, {"5 s", std::nullopt}, {"5sec", std::nullopt},
      {"9200000000", std::nullopt}, {"18446744073709551616", std::nullopt}, {"9100000000", 9'100'000'000s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(script::parse_duration(c.word), c.length);
  }
}

// Mixes good and bad lines to show that a failure doesn't stop the run: all sixteen commands get a
// report. `WAIT` works like `wait` because the reader lowers the command word, while `waitfor` is
// a different word and goes to the console.
TEST(ScriptRun, WaitAndEchoAreTheDriversOwn) {
  Recorded recorded;
  ListHost host;
  const std::vector<CommandReport> reports = script::run_without_server(
      parsed("Echo Hello   World\necho\nmap mp_ruins\nwait 250ms\nWAIT 2m\nwait 3\nwait 0\nwait 1.5h\nwait abc\nwait -1\n"
             "wait 1e3\nwait\nwait 1 2\nwait a\\b\nwaitfor x\nbad one\n"),
      host, recorded.effects);
  const std::vector<CommandReport> expected = {
      {1, "echo Hello World", {}},
      {2, "echo", {}},
      {3, "map mp_ruins", {}},
      {4, "wait 250ms", {}},
      {5, "wait 2m", {}},
      {6, "wait 3", {}},
      {7, "wait 0", {}},
      {8, "wait 1.5h", {OutcomeKind::Failed, "bad duration \"1.5h\""}},
      {9, "wait abc", {OutcomeKind::Failed, "bad duration \"abc\""}},
      {10, "wait -1", {OutcomeKind::Failed, "bad duration \"-1\""}},
      {11, "wait 1e3", {OutcomeKind::Failed, "bad duration \"1e3\""}},
      {12, "wait", {OutcomeKind::Failed, "usage: wait <duration>"}},
      {13, "wait 1 2", {OutcomeKind::Failed, "usage: wait <duration>"}},
      {14, "wait a\\b", {OutcomeKind::Failed, "bad duration \"a\\\\b\""}},
      {15, "waitfor x", {}},
      {16, "bad one", {OutcomeKind::Failed, "it went wrong"}},
  };
  EXPECT_EQ(reports, expected);
  // An `echo` without arguments still prints, giving the empty second line.
  EXPECT_EQ(recorded.printed, (std::vector<std::string>{"Hello World", ""}));
  // Only the four valid durations reach the sleep effect, `wait 0` among them as a sleep of zero
  // length.
  EXPECT_EQ(recorded.slept, (std::vector<std::chrono::nanoseconds>{250ms, 120s, 3s, 0s}));
  // No `echo` or `wait` appears here, as the driver doesn't pass them on.
  EXPECT_EQ(host.executed, (std::vector<std::string>{"map mp_ruins", "waitfor x", "bad one"}));
}

// Shows when a `wait` is skipped. After a refused `map` there is nothing to wait for, so no sleep
// is recorded; alone in a script, `wait 5` sleeps its five seconds. In the third case the bare
// `wait` fails on its usage, but `wait bad` is skipped before its duration is read.
TEST(ScriptRun, WithoutAServerConsoleCommandsAreRefused) {
  struct Case {
    std::string_view text;
    std::vector<CommandReport> reports;
    std::vector<std::chrono::nanoseconds> slept;
  };
  const Case cases[] = {
      {"map mp_ruins\nwait 5\n",
       {{1, "map mp_ruins", {OutcomeKind::Failed, "unknown command \"map\": the console does not accept it"}},
        {2, "wait 5", {OutcomeKind::Skipped, "nothing to wait for"}}},
       {}},
      {"wait 5", {{1, "wait 5", {}}}, {5s}},
      {"MAP x\nwait\nwait bad", {{1, "map x", {OutcomeKind::Failed, "unknown command \"map\": the console does not accept it"}},
                                 {2, "wait", {OutcomeKind::Failed, "usage: wait <duration>"}},
                                 {3, "wait bad", {OutcomeKind::Skipped, "nothing to wait for"}}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Made anew for every case, so that sleeps from one don't show up in the next.
    Recorded recorded;
    const StageReport report = script::check_script("script:x", c.text, recorded.effects);
    EXPECT_EQ(report.commands, c.reports);
    EXPECT_EQ(recorded.slept, c.slept);
  }
}

TEST(ScriptCheck, TheFirstFailedLineIsTheReason) {
  struct Case {
    std::string_view text;
    Status status;
    std::optional<std::string> reason;
    std::size_t commands;
  };
  const Case cases[] = {
      {"echo hi\n\nwait 1ms\n", Status::Passed, std::nullopt, 2},
      {"echo hi\n\\\nmap x\n", Status::Failed, "line 2: unknown command \"\\\\\": the console does not accept it", 3},
      {"echo hi\nsay \"open\n", Status::Failed, "line 2: unterminated quote", 0},
      {"wait x\nmap y", Status::Failed, "line 1: bad duration \"x\"", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Recorded recorded;
    const StageReport report = script::check_script("script:x", c.text, recorded.effects);
    EXPECT_EQ(report.name, "script:x");
    EXPECT_EQ(report.status, c.status);
    EXPECT_EQ(report.reason, c.reason);
    EXPECT_EQ(report.commands.size(), c.commands);
  }
}

// `status` succeeds first, so the bad duration that follows is Failed and not Skipped.
TEST(ScriptRun, InAServerWaitRunsTheServer) {
  server::testing::ServerFixture f;
  ListHost host;
  Recorded recorded;
  const auto before = f.clock.now();
  const std::vector<CommandReport> reports =
      script::run_in_server(parsed("status\nwait 250ms\nwait nope"), host, *f.server, recorded.effects);
  EXPECT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[1].outcome, Outcome{});
  EXPECT_EQ(reports[2].outcome, (Outcome{OutcomeKind::Failed, "bad duration \"nope\""}));
  // A lower bound on the fixture's clock: the server must have advanced by at least the length
  // asked for.
  EXPECT_GE(f.clock.now() - before, 250ms);
  EXPECT_TRUE(recorded.slept.empty());
}

}  // namespace
}  // namespace harness

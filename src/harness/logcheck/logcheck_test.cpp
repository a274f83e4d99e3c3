/*
 * Runs the log check on small log folders made for the purpose and compares events, counts, notes
 * and reasons word for word, so a changed wording shows up here. Many of the lines come from the
 * project's own log writer, which ties the parser and the allow-list patterns to the format really
 * written; hand-written lines add the odd forms. Some tests stop at scan_log() to see row numbers
 * and event order, others go through check_logs() to see the report. A fake environment decides
 * whether a test microphone exists, so the host's own setting plays no part.
 */
#include "harness/logcheck/logcheck.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logging/consumer.h"
#include "testkit/temp_dir.h"

namespace harness::logcheck {
namespace {

// A line exactly as the log writer writes it.
std::string written(logging::Level level, std::string_view target, std::string_view message,
                    std::initializer_list<logging::Field> fields = {}) {
  // The time is fixed, so the same arguments give the same line in each run.
  const logging::Event event(level, target, message, std::span<const logging::Field>(fields.begin(), fields.size()),
                             std::chrono::system_clock::time_point(std::chrono::seconds(1798000000)));
  // Copied into a string because the event ends with this function. The line brings its own line
  // feed, which the tests below count on when they join several lines.
  return std::string(event.line());
}

// Adds no separator: the line has to end in a line feed, or the copies would run together into one
// event.
std::string repeated(std::string_view line, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line;
  return text;
}

// Owns a temporary folder of its own, so one case does not see the logs of another. The `logs/`
// folder is there only once something has been put into it, which one test uses to check a missing
// folder.
struct Stage {
  testkit::TempDir dir;
  void log(std::string_view file, std::string_view text) const { dir.write(std::string("logs/") + std::string(file), text); }
};

// The default environment is empty, so ORVIK_TEST_MIC counts as unset and the microphone row is in
// play. The default status is Passed, the one status check_logs() may change.
StageReport checked(const Stage& stage, std::string_view name, const platform::Environment& env = platform::FakeEnvironment{},
                    Status status = Status::Passed) {
  StageReport report = StageReport::make(std::string(name), status);
  check_logs(report, stage.dir.path(), name, env);
  return report;
}

TEST(LogCheckLines, OnlyWarnAndErrorLinesAreEvents) {
  struct Case {
    // A string and not a view, since written() returns a temporary that would be gone before the
    // loop runs.
    std::string line;
    std::optional<LogEvent> event;
  };
  // The info, debug and trace lines carry ERROR or WARN in their text to show that the word counts
  // only in the level's place. The hand-written ones vary the blanks: in `server::server:  rcon`
  // the inner pair is kept while the tab at the end is trimmed.
  const Case cases[] = {
      {written(logging::Level::Warn, "server::netsv", "dropped packet", {{"reason", "short"}}),
       LogEvent{LogLevel::Warn, "server::netsv: dropped packet reason=\"short\""}},
      {written(logging::Level::Error, "harness::child", "cannot write"), LogEvent{LogLevel::Error, "harness::child: cannot write"}},
      {written(logging::Level::Info, "net::client", "ERROR in the text"), std::nullopt},
      {written(logging::Level::Debug, "net::client", "WARN"), std::nullopt},
      {written(logging::Level::Trace, "net::client", "WARN"), std::nullopt},
      // One hand-written line per level, as another writer of the format would put it.
      {"2026-12-27T10:00:00.000001Z  WARN orvik::voice: microphone cannot be opened",
       LogEvent{LogLevel::Warn, "orvik::voice: microphone cannot be opened"}},
      {"2026-12-27T10:00:00Z ERROR   server::server:  rcon\t", LogEvent{LogLevel::Error, "server::server:  rcon"}},
      {"2026-12-27T10:00:00Z  INFO server: ERROR later", std::nullopt},
      {"2026-12-27T10:00:00Z DEBUG server: x", std::nullopt},
      {"2026-12-27T10:00:00Z TRACE server: x", std::nullopt},
      {"2026-12-27T10:00:00  WARN no zone mark", std::nullopt},
      {"2026-12-27 10:00:00Z WARN no T in the stamp", std::nullopt},
      {"2026-12-27T10:00:00Z warn lower case", std::nullopt},
      {"2026-12-27T10:00:00Z WARNING longer word", std::nullopt},
      {"    continuation WARN line", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string_view line = c.line;
    // scan_text() hands over lines without their line feed, so the writer's is taken off here to
    // give the parser the same input.
    if (line.ends_with('\n')) line.remove_suffix(1);
    EXPECT_EQ(parse_line(line), c.event);
  }
}

// Each row allows an event made of its own patterns, in its first stage, and no earlier row takes it.
TEST(LogCheckAllowList, EveryRowAllowsWhatItNames) {
  // The sizes are written out as numbers, so adding or removing a row means changing this test
  // along with the constants in the header.
  ASSERT_EQ(allow_list().size(), 31u);
  ASSERT_EQ(general_rows().size(), 30u);
  for (std::size_t index = 0; index < allow_list().size(); ++index) {
    SCOPED_TRACE(index);
    const AllowEntry& row = allow_list()[index];
    std::string text;
    // Row 5, for example, gives the text `net::connect Server is full `. The patterns are joined
    // in table order with blanks between them, which is enough because matching looks for each one
    // separately.
    for (const std::string_view pattern : row.patterns) {
      if (!pattern.empty()) text += std::string(pattern) + " ";
    }
    // `any-stage` stands in no row's list, so a row without stages is shown to accept a stage the
    // table does not know.
    const std::string_view stage = row.stages[0].empty() ? "any-stage" : row.stages[0];
    Stage dir;
    dir.log("a.log", "2026-12-27T10:00:00Z  WARN " + text + "\n");
    // The last index is not among the rows passed in. Its event is allowed by the separate
    // microphone check, which needs the `false` here, and is still counted under 30.
    const LogScan scan = scan_log(dir.dir.path(), stage, general_rows(), false);
    EXPECT_TRUE(scan.unexpected.empty());
    // Comparing the whole map shows both that this row took the event and that no other row was
    // charged.
    EXPECT_EQ(scan.counts, (std::map<std::size_t, std::uint64_t>{{index, 1}}));
  }
}

// The patterns hold field values as the writer quotes and escapes them.
TEST(LogCheckAllowList, PatternsMatchTheWrittenFields) {
  struct Case {
    std::string line;
    std::string_view stage;
    // The row's fixed position in the table; inserting a row ahead of it means raising the number
    // here.
    std::size_t row;
  };
  // Row 0 needs an empty value written as `key=""`. The two script error cases have backslashes in
  // the `at` value, so they match only if field() doubles them in the same way as the writer.
  // Their row numbers also show that the two similar errors are told apart.
  const Case cases[] = {
      {written(logging::Level::Warn, "orvik::ui::assets", "localized string is missing", {{"key", ""}}), "client-ui", 0},
      {written(logging::Level::Warn, "orvik::input", "a menu's dvar write was refused", {{"cvar", "monkeytoy"}}),
       "client-frontend", 1},
      {written(logging::Level::Warn, "orvik::console", "unknown command", {{"command", "devgui"}}), "client-commands", 19},
      {written(logging::Level::Error, "server::server", "script runtime error: cannot cast undefined to bool",
               {{"seen", 1}, {"at", "maps\\mp\\gametypes\\_missions::ch_kills line 545"}}),
       "client-match", 28},
      {written(logging::Level::Error, "orvik::listen", "script error on the listen server",
               {{"cause", "cannot cast undefined to bool"}, {"at", "maps\\mp\\gametypes\\_missions::ch_kills line 545"}}),
       "client-gfx", 29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Stage dir;
    dir.log("a.log", c.line);
    const LogScan scan = scan_log(dir.dir.path(), c.stage, general_rows(), false);
    EXPECT_TRUE(scan.unexpected.empty());
    EXPECT_EQ(scan.counts, (std::map<std::size_t, std::uint64_t>{{c.row, 1}}));
  }
}

TEST(LogCheck, AFolderWithoutLogFilesFailsAPassingStage) {
  // Neither file counts as a log: one has another extension, and the other has it in upper case.
  // The second holds a proper WARN line, which would appear in the notes if the file were read.
  Stage dir;
  dir.log("trace.json", "{}");
  dir.log("notes.LOG", "2026-12-27T10:00:00Z  WARN x: y\n");
  const StageReport report = checked(dir, "net-match");
  EXPECT_EQ(report.status, Status::Failed);
  EXPECT_EQ(report.reason,
            "1 unexpected warn/error log events in 1 distinct lines (allow-list: src/harness/logcheck); first: ERROR logs/ "
            "holds no log file, so no warn or error line was checked");
  EXPECT_EQ(report.notes, std::vector<std::string>{
                              "unexpected log event (1x): ERROR logs/ holds no log file, so no warn or error line was checked"});

  // Nothing is written to this stage, so `logs/` does not exist. That takes the error path of
  // log_files() and gives another message than a folder that is there but holds no logs.
  Stage missing;
  const std::vector<LogEvent> unreadable = {
      {LogLevel::Error, "logs/ cannot be read (No such file or directory), so no warn or error line was checked"}};
  EXPECT_EQ(scan_log(missing.dir.path(), "net-match", general_rows(), false).unexpected, unreadable);
}

TEST(LogCheck, ARowOverItsLimitFailsTheStage) {
  const std::string line =
      written(logging::Level::Warn, "server::netsv", "packet from an address with no client", {{"from", "127.0.0.1:5"}});
  const std::string reason = "a client's packet before it connected or after the server dropped it";
  Stage at_limit;
  // Exactly the row's limit of 16, which is still allowed; the next stage has one more.
  at_limit.log("server.log", repeated(line, 16));
  const StageReport passed = checked(at_limit, "net-match");
  EXPECT_EQ(passed.status, Status::Passed);
  EXPECT_EQ(passed.notes, std::vector<std::string>{"allowed log events: 16 x " + reason});

  Stage over;
  over.log("server.log", repeated(line, 17));
  const StageReport failed = checked(over, "net-match");
  const std::string event = "WARN allow-list entry fired 17 times, more than its max 16: " + reason;
  EXPECT_EQ(failed.status, Status::Failed);
  // The row's note gives the full count of 17, and going over the limit adds one event of its own.
  // The reason therefore speaks of 1 unexpected event, not 17.
  EXPECT_EQ(failed.notes,
            (std::vector<std::string>{"allowed log events: 17 x " + reason, "unexpected log event (1x): " + event}));
  EXPECT_EQ(failed.reason,
            "1 unexpected warn/error log events in 1 distinct lines (allow-list: src/harness/logcheck); first: " + event);
}

TEST(LogCheck, EqualLinesAreGroupedAndCountedEach) {
  Stage dir;
  const std::string odd = written(logging::Level::Error, "net::client", "odd");
  // Four different lines, 40 + 1 + 1 + 1 = 43 events. The error sits between the warnings to show
  // that groups keep the order of first appearance and are not sorted by level or count.
  dir.log("a.log", repeated(written(logging::Level::Warn, "net::client", "same"), 40) + odd +
                       written(logging::Level::Warn, "net::client", "third") + written(logging::Level::Warn, "net::client", "fourth"));
  const StageReport report = checked(dir, "net-match");
  EXPECT_EQ(report.notes, (std::vector<std::string>{"unexpected log event (40x): WARN net::client: same",
                                                    "unexpected log event (1x): ERROR net::client: odd",
                                                    "unexpected log event (1x): WARN net::client: third",
                                                    "unexpected log event (1x): WARN net::client: fourth"}));
  // The first number counts events, the second groups. Three groups are quoted, so the fourth line
  // appears in the notes alone.
  EXPECT_EQ(report.reason,
            "43 unexpected warn/error log events in 4 distinct lines (allow-list: src/harness/logcheck); first: WARN "
            "net::client: same | ERROR net::client: odd | WARN net::client: third");
}

TEST(LogCheck, AStageThatDidNotPassOnlyGetsNotes) {
  Stage dir;
  dir.log("a.log", written(logging::Level::Warn, "net::client", "same"));
  // Starts from a status other than Passed: the unexpected event is noted, but the status stays
  // and no reason is filled in.
  const StageReport report = checked(dir, "net-match", platform::FakeEnvironment{}, Status::Hung);
  EXPECT_EQ(report.status, Status::Hung);
  EXPECT_EQ(report.reason, std::nullopt);
  EXPECT_EQ(report.notes, std::vector<std::string>{"unexpected log event (1x): WARN net::client: same"});
}

TEST(LogCheck, LongLinesAreCutOnACharacterBoundary) {
  Stage dir;
  // "WARN x: " is 8 bytes; 191 more ASCII bytes put the two-byte "é" across byte 200.
  const std::string text = "x: " + std::string(191, 'a') + "\xc3\xa9" + "tail";
  dir.log("a.log", "2026-12-27T10:00:00Z  WARN " + text + "\n");
  const StageReport report = checked(dir, "net-match");
  // 8 + 191 = 199 bytes come before the two-byte character, which would take bytes 200 and 201. A
  // cut at 200 would split it, so the whole character goes and the note keeps 199 bytes plus the
  // dots.
  EXPECT_EQ(report.notes, std::vector<std::string>{"unexpected log event (1x): WARN x: " + std::string(191, 'a') + "..."});
}

TEST(LogCheck, TheMicrophoneRowTakesPartOnlyWithoutATestMicrophone) {
  // Written as an error, though the rows name no level: matching looks at the text alone, so the
  // row allows it all the same.
  const std::string line = written(logging::Level::Error, "orvik::voice", "microphone cannot be opened", {{"device", "default"}});
  const std::string allowed_note =
      "allowed log events: 1 x client-hud holds +talk and shows the record meter, and client-frontend opens Options > "
      "Voice Chat (the record meter), on a host with no capture device and no test microphone (#488)";
  const std::string refused =
      "unexpected log event (1x): ERROR orvik::voice: microphone cannot be opened device=\"default\"";
  const std::string mic_note =
      "voice checks not run: no test microphone (ORVIK_TEST_MIC unset), so the missing microphone was allowed (#488)";
  struct Case {
    std::string_view name;
    platform::FakeEnvironment env;
    std::string_view stage;
    Status status;
    std::vector<std::string> notes;
  };
  // The last two cases use stages the microphone row names, so it is the variable that makes them
  // fail, and an empty value counts as set. The second case leaves the variable unset and fails by
  // its stage.
  const Case cases[] = {
      {"unset", {}, "client-hud", Status::Passed, {allowed_note, mic_note}},
      {"unset, other stage", {}, "client-ui", Status::Failed, {refused}},
      {"empty", {{"ORVIK_TEST_MIC", ""}}, "client-hud", Status::Failed, {refused}},
      {"set", {{"ORVIK_TEST_MIC", "1"}}, "client-frontend", Status::Failed, {refused}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stage dir;
    dir.log("client.log", line);
    const StageReport report = checked(dir, c.stage, c.env);
    EXPECT_EQ(report.status, c.status);
    EXPECT_EQ(report.notes, c.notes);
  }

  Stage many;
  // One more than the row's limit of 6. The row is not among the general rows passed to the scan,
  // so this also checks that its limit is found in the full list.
  many.log("client.log", repeated(line, 7));
  const StageReport over = checked(many, "client-hud");
  EXPECT_EQ(over.status, Status::Failed) << "the microphone row has its limit too";
}

TEST(LogCheck, FilesAreReadInPathOrderAndACapComesFirst) {
  Stage dir;
  // Written out of order on purpose: b.log comes before a.log here, but its event has to come
  // after.
  dir.log("b.log", written(logging::Level::Warn, "net::b", "second"));
  // The marker is the last line of the file, yet its event is expected ahead of the file's own
  // warning, because the marker is looked for before the lines are read.
  dir.log("a.log", written(logging::Level::Warn, "net::a", "first") + "[log file reached 64 MiB: the rest is dropped]\n");
  // The byte 0xff cannot occur in UTF-8. The event is kept, with the replacement character U+FFFD,
  // the bytes ef bf bd, in its place.
  dir.log("c.log", std::string("2026-12-27T10:00:00Z ERROR net::c: bad \xff byte\n"));
  const LogScan scan = scan_log(dir.dir.path(), "net-match", general_rows(), false);
  EXPECT_EQ(scan.unexpected, (std::vector<LogEvent>{{LogLevel::Error, "a.log stopped at its size cap, later events are lost"},
                                                    {LogLevel::Warn, "net::a: first"},
                                                    {LogLevel::Warn, "net::b: second"},
                                                    {LogLevel::Error, "net::c: bad \xef\xbf\xbd byte"}}));
}

TEST(LogCheck, AnUnreadableFileIsAnEventAndTheRestAreRead) {
  Stage dir;
  // A folder with a log's name passes the extension test in log_files() and then fails to open as
  // a file, which gives a read error without depending on file permissions.
  dir.dir.mkdir("logs/a.log");
  dir.log("b.log", written(logging::Level::Warn, "net::b", "second"));
  const LogScan scan = scan_log(dir.dir.path(), "net-match", general_rows(), false);
  // The failed entry sorts first, so the warning from b.log also shows that the scan goes on after
  // an error.
  EXPECT_EQ(scan.unexpected,
            (std::vector<LogEvent>{{LogLevel::Error, "a.log cannot be read (Is a directory), so its warn and error lines were not checked"},
                                   {LogLevel::Warn, "net::b: second"}}));
}

}  // namespace
}  // namespace harness::logcheck

/*
 * Pins how a stage report is written, read back and refused, down to the exact bytes of the text
 * and the exact wording of errors. Most tests go round trip: a report is made with the factories
 * or ReportBuilder, written as pretty text or as a JSON value, read again, and compared field by
 * field with the first one. The reader's rules sit in one table that expect_reads runs, each row
 * giving a document and either the record it reads as or its error. Expected texts are spelled out
 * because a parsed comparison would hide key order, omitted fields and number form. The tests
 * share no mutable state and can run in any order.
 */
#include "harness/report/stage_report.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness/report/testing/report_builder.h"
#include "testkit/golden.h"

namespace harness {
namespace {

using testing::ReadCase;
using testing::ReportBuilder;

// NaN is unequal to itself, so a report holding it can't be checked with ==; tests that use it
// compare the written text or ask std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(StageReport, FreshReportIsThreeKeysAndReadsBack) {
  const StageReport hung = StageReport::make("selftest-hang", Status::Hung);
  const std::string text = hung.to_pretty_json();
  // wall_ms appears even at zero because it is neither optional nor a collection; reason,
  // exit_code and the empty collections leave no key at all.
  EXPECT_EQ(text, "{\n  \"name\": \"selftest-hang\",\n  \"status\": \"hung\",\n  \"wall_ms\": 0.0\n}");
  const auto back = StageReport::from_json(text);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, hung);

  // The reason lands between status and wall_ms, following the order of the struct's fields.
  const StageReport failed = StageReport::failed("asset-load", "install not found");
  EXPECT_EQ(failed.to_pretty_json(),
            "{\n  \"name\": \"asset-load\",\n  \"status\": \"failed\",\n  \"reason\": \"install not found\",\n"
            "  \"wall_ms\": 0.0\n}");
}

// Failing a report that already says something keeps what it says and replaces only the verdict.
TEST(StageReport, FailReplacesTheReasonAndKeepsTheRest) {
  StageReport report = testing::every_field_report();
  // The sample report starts out Failed with a reason of its own, so both are changed first.
  // Otherwise a fail() that left the status alone would still pass.
  report.status = Status::Skipped;
  report.reason = "earlier";
  StageReport expected = report;
  expected.status = Status::Failed;
  expected.reason = "the model did not draw";
  // fail() can only be called on an rvalue, so a named report has to be moved into it and must not
  // be relied on afterwards; `expected` was copied before that.
  EXPECT_EQ(std::move(report).fail("the model did not draw"), expected);
  // An empty reason is still a present one: the optional holds "", which is not equal to a report
  // without a reason. The temporary from make() needs no std::move.
  EXPECT_EQ(StageReport::make("client-models", Status::Passed).fail(""), StageReport::failed("client-models", ""));
}

TEST(StageReport, EveryFieldInDeclaredOrder) {
  const StageReport report = testing::every_field_report();
  const std::string text = report.to_pretty_json();
  // The golden file is what checks field order here. The comparisons further down can't, since
  // Json objects keep their keys sorted and ignore the order in the text.
  EXPECT_TRUE(testkit::matches_golden(ORVIK_TESTDATA("every_field_report.json"), text));
  const auto from_text = StageReport::from_json(text);
  ASSERT_TRUE(from_text.has_value()) << from_text.error().message;
  EXPECT_EQ(*from_text, report);

  const Json value = report.to_json_value();
  // Ties the two written forms together: same keys, same omissions, same values. Json compares
  // integers and floats by value, so this would not notice 18 in place of 18.0; the golden text
  // does.
  EXPECT_EQ(value, Json::parse(text));
  const auto from_value = StageReport::from_json_value(value);
  ASSERT_TRUE(from_value.has_value()) << from_value.error().message;
  EXPECT_EQ(*from_value, report);
}

TEST(StageReport, FloatsInTheirShortestFormWithAPoint) {
  struct Case {
    double ms;
    std::string_view text;
  };
  // A whole number gets ".0", so 250 becomes 250.0, and 1e15 is still written out in full with its
  // fifteen zeros. At 1e16 the exponent form takes over, without a point. Negative zero keeps its
  // sign.
  const Case cases[] = {
      {250, "250.0"},    {0.1, "0.1"},       {-0.0, "-0.0"},    {181234.5, "181234.5"},
      {1e16, "1e16"},    {1.5e-7, "1.5e-7"}, {1e15, "1000000000000000.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = ReportBuilder("audio", Status::Passed).wall_ms(c.ms).text();
    // The newline in the pattern marks the end of the number, so "250.0" could not match the start
    // of a longer one. It works without a comma because wall_ms is the last key when nothing but
    // name, status and time is set.
    EXPECT_NE(text.find(fmt::format("\"wall_ms\": {}\n", c.text)), std::string::npos) << text;
    const auto back = StageReport::from_json(text);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(back->wall_ms, c.ms);
    // -0.0 == 0.0 holds, so the equality above would accept a lost sign; signbit tells them apart.
    EXPECT_EQ(std::signbit(back->wall_ms), std::signbit(c.ms));
  }
}

// One NaN must not lose the report that holds it: it is written as null and read back as NaN, in every
// float place and in both forms.
TEST(StageReport, NonFiniteFloatsAreNullAndReadBackAsNaN) {
  // Covers NaN and both infinities. The summary is filled by position: n 2, mean NaN, p50 1, p95
  // 2, p99 2, max minus infinity. As null stands for all three kinds, an infinity comes back as
  // NaN and its sign is gone.
  const StageReport report = ReportBuilder("client-flythrough", Status::Passed)
                                 .wall_ms(kNaN)
                                 .metric("fps", std::numeric_limits<double>::infinity())
                                 .series("frame.cpu_ms", {2, kNaN, 1, 2, 2, -std::numeric_limits<double>::infinity()})
                                 .build();
  const std::string text = report.to_pretty_json();
  EXPECT_EQ(text,
            "{\n  \"name\": \"client-flythrough\",\n  \"status\": \"passed\",\n  \"wall_ms\": null,\n"
            "  \"metrics\": {\n    \"fps\": null\n  },\n  \"series\": {\n    \"frame.cpu_ms\": {\n      \"n\": 2,\n"
            "      \"mean\": null,\n      \"p50\": 1.0,\n      \"p95\": 2.0,\n      \"p99\": 2.0,\n      \"max\": null\n"
            "    }\n  }\n}");
  // Both ways back are tried, through text and through the JSON value. Fields are checked singly
  // because a report with NaN in it never equals another.
  for (const auto& back : {StageReport::from_json(text), StageReport::from_json_value(report.to_json_value())}) {
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_TRUE(std::isnan(back->wall_ms));
    EXPECT_TRUE(std::isnan(back->metrics.at("fps")));
    const Percentiles& cpu = back->series.at("frame.cpu_ms");
    EXPECT_TRUE(std::isnan(cpu.mean));
    EXPECT_TRUE(std::isnan(cpu.max));
    // A finite neighbour in the same summary has to survive the nulls around it.
    EXPECT_EQ(cpu.p50, 1.0);
  }
}

TEST(StageReport, MapsAreWrittenInKeyOrder) {
  // The keys arrive as b, a and leave as a, b because the map sorts them. The integers 1 and 2
  // become floats on reading, so they are written as 1.0 and 2.0, and the absent wall_ms reads as
  // zero.
  const auto read = StageReport::from_json(R"({"name": "net-info", "status": "passed", "metrics": {"b": 1, "a": 2}})");
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(read->to_pretty_json(),
            "{\n  \"name\": \"net-info\",\n  \"status\": \"passed\",\n  \"wall_ms\": 0.0,\n"
            "  \"metrics\": {\n    \"a\": 2.0,\n    \"b\": 1.0\n  }\n}");
}

TEST(StageReport, ReadsLenientlyAndStrictly) {
  const StageReport canonical = ReportBuilder("net-rcon", Status::Passed).wall_ms(12.5).exit_code(-1).build();
  // One command per outcome. Files may give the outcome as a word or as 0, 1, 2 for done, skipped,
  // failed, the order of OutcomeKind. Skipped and failed require a detail, while done accepts a
  // missing or null one and refuses text.
  const StageReport with_commands = ReportBuilder("headless-bots", Status::Failed)
                                        .command(3, "map mp_ruins")
                                        .command(4, "bots 2", OutcomeKind::Failed, "no map")
                                        .command(5, "quit", OutcomeKind::Skipped, "stopped")
                                        .build();
  // Columns count from 1 and point at where the reader noticed the problem. A repeated field is
  // reported at the closing quote of its second key (column 40 for the second "name"), a missing
  // one at the closing brace of its object, since only there is it known to be absent, and a
  // number out of range at its last digit. Repeats are refused for fields of a report or command,
  // but a repeated metric name keeps the last value: x given as 3 and then 5 reads as 5. Changing
  // a document's spacing moves its column.
  const std::vector<ReadCase<StageReport>> cases = {
      {.label = "canonical", .text = canonical.to_pretty_json(), .record = canonical},
      {.label = "any order, unknown keys with nested values, null optionals",
       .text = R"({"extra": {"deep": [1, {"x": null}]}, "exit_code": -1, "wall_ms": 12.5, "reason": null,
                   "environment": null, "status": "passed", "more": [], "name": "net-rcon"})",
       .record = canonical},
      {.label = "status as a one-key object",
       .text = R"({"name": "net-rcon", "status": {"passed": null}, "wall_ms": 12.5, "exit_code": -1})",
       .record = canonical},
      {.label = "integers read as floats; absent floats are zero",
       .text = R"({"name": "a", "status": "hung", "metrics": {"x": 3, "y": -4, "x": 5}})",
       .record = ReportBuilder("a", Status::Hung).metric("x", 5).metric("y", -4).build()},
      {.label = "commands with and without detail",
       .text = R"({"name": "headless-bots", "status": "failed", "commands": [
                   {"line": 3, "command": "map mp_ruins", "outcome": "done", "detail": null},
                   {"detail": "no map", "outcome": "failed", "command": "bots 2", "line": 4, "spare": 1},
                   {"line": 5, "command": "quit", "outcome": "skipped", "detail": "stopped"}]})",
       .record = with_commands},
      {.label = "capitalised status",
       .text = R"({"name": "a", "status": "Passed"})",
       .error = "unknown variant `Passed`, expected one of `passed`, `failed`, `skipped`, `crashed`, `hung` at line 1 "
                "column 32"},
      {.label = "status object with a value",
       .text = R"({"name": "a", "status": {"passed": 1}})",
       .error = "invalid type: integer `1`, expected unit at line 1 column 36"},
      {.label = "status object with two keys",
       .text = R"({"name": "a", "status": {"passed": null, "hung": null}})",
       .error = "invalid value: map, expected map with a single key at line 1 column 25"},
      {.label = "status object with no key",
       .text = R"({"name": "a", "status": {}})",
       .error = "invalid value: map, expected map with a single key at line 1 column 25"},
      {.label = "status number",
       .text = R"({"name": "a", "status": 5})",
       .error = "invalid type: integer `5`, expected string or map at line 1 column 25"},
      {.label = "status null",
       .text = R"({"name": "a", "status": null})",
       .error = "invalid type: null, expected string or map at line 1 column 28"},
      {.label = "two names",
       .text = R"({"name": "a", "status": "passed", "name": "b"})",
       .error = "duplicate field `name` at line 1 column 40"},
      {.label = "no name",
       .text = R"({"status": "passed"})",
       .error = "missing field `name` at line 1 column 20"},
      {.label = "no status",
       .text = "{\n  \"name\": \"a\"\n}",
       .error = "missing field `status` at line 3 column 1"},
      {.label = "exit code beyond 32 bits",
       .text = R"({"name": "a", "status": "passed", "exit_code": 2147483648})",
       .error = "invalid value: integer `2147483648`, expected i32 at line 1 column 57"},
      {.label = "exit code below 32 bits",
       .text = R"({"name": "a", "status": "passed", "exit_code": -2147483649})",
       .error = "invalid value: integer `-2147483649`, expected i32 at line 1 column 58"},
      {.label = "exit code with a fraction",
       .text = R"({"name": "a", "status": "passed", "exit_code": 1.5})",
       .error = "invalid type: floating point `1.5`, expected i32 at line 1 column 50"},
      {.label = "wall time as text",
       .text = R"({"name": "a", "status": "passed", "wall_ms": "12"})",
       .error = "invalid type: string \"12\", expected f64 at line 1 column 49"},
      {.label = "name null",
       .text = R"({"name": null, "status": "passed"})",
       .error = "invalid type: null, expected a string at line 1 column 13"},
      {.label = "notes null",
       .text = R"({"name": "a", "status": "passed", "notes": null})",
       .error = "invalid type: null, expected a sequence at line 1 column 47"},
      {.label = "a file that is no text",
       .text = R"({"name": "a", "status": "passed", "files": ["a", 2]})",
       .error = "invalid type: integer `2`, expected a string at line 1 column 50"},
      {.label = "metrics as a list",
       .text = R"({"name": "a", "status": "passed", "metrics": [1]})",
       .error = "invalid type: sequence, expected a map at line 1 column 46"},
      {.label = "a failed command without detail",
       .text = R"({"name": "a", "status": "failed", "commands": [{"line": 1, "command": "x", "outcome": "failed"}]})",
       .error = "missing field `detail` at line 1 column 95"},
      {.label = "a command without outcome",
       .text = R"({"name": "a", "status": "failed", "commands": [{"line": 1, "command": "x"}]})",
       .error = "missing field `outcome` at line 1 column 74"},
      {.label = "a command without line",
       .text = R"({"name": "a", "status": "failed", "commands": [{"command": "x", "outcome": "done"}]})",
       .error = "missing field `line` at line 1 column 82"},
      {.label = "outcomes by their position",
       .text = R"({"name": "headless-bots", "status": "failed", "commands": [
                   {"line": 3, "command": "map mp_ruins", "outcome": 0},
                   {"detail": "no map", "outcome": 2, "command": "bots 2", "line": 4},
                   {"line": 5, "command": "quit", "outcome": 1, "detail": "stopped"}]})",
       .record = with_commands},
      {.label = "a done command with a detail",
       .text = R"({"name": "a", "status": "failed", "commands": [{"line": 1, "command": "x", "outcome": "done", "detail": "y"}]})",
       .error = "invalid type: string \"y\", expected unit variant at line 1 column 107"},
      {.label = "a skipped command without detail",
       .text = R"({"name": "a", "status": "failed", "commands": [{"line": 1, "command": "x", "outcome": "skipped"}]})",
       .error = "missing field `detail` at line 1 column 96"},
      {.label = "an outcome position beyond the three",
       .text = R"({"name": "a", "status": "failed", "commands": [{"line": 1, "command": "x", "outcome": 3}]})",
       .error = "invalid value: integer `3`, expected variant index 0 <= i < 3 at line 1 column 87"},
      {.label = "an unknown outcome",
       .text = R"({"name": "a", "status": "failed", "commands": [{"line": 1, "command": "x", "outcome": "ok"}]})",
       .error = "unknown variant `ok`, expected one of `done`, `skipped`, `failed` at line 1 column 90"},
      {.label = "a repeated outcome",
       .text = R"({"name": "a", "status": "failed", "commands": [{"outcome": "done", "outcome": "done", "line": 1}]})",
       .error = "duplicate field `outcome` at line 1 column 76"},
      {.label = "a negative line",
       .text = R"({"name": "a", "status": "failed", "commands": [{"line": -1, "command": "x", "outcome": "done"}]})",
       .error = "invalid value: integer `-1`, expected u64 at line 1 column 58"},
      {.label = "a command that is no object",
       .text = R"({"name": "a", "status": "failed", "commands": ["map"]})",
       .error = "invalid type: string \"map\", expected struct CommandReport at line 1 column 52"},
      {.label = "a summary without p99",
       .text = R"({"name": "a", "status": "passed", "series": {"s": {"n": 1, "mean": 1, "p50": 1, "p95": 1, "max": 1}}})",
       .error = "missing field `p99` at line 1 column 99"},
      {.label = "a summary with a negative count",
       .text = R"({"name": "a", "status": "passed", "series": {"s": {"n": -3}}})",
       .error = "invalid value: integer `-3`, expected u64 at line 1 column 58"},
      {.label = "a second document",
       .text = canonical.to_pretty_json() + "\n{}",
       .error = "trailing characters at line 7 column 1"},
      {.label = "a list", .text = "[]", .error = "invalid type: sequence, expected struct StageReport at line 1 column 1"},
      {.label = "a number", .text = "42", .error = "invalid type: integer `42`, expected struct StageReport at line 1 column 2"},
      {.label = "null", .text = "null", .error = "invalid type: null, expected struct StageReport at line 1 column 4"},
      {.label = "nothing",
       .text = "  ",
       .error = "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 "
                "column 2"},
  };
  // A row that reads when it should fail, or fails when it should read, ends the run there,
  // because ASSERT returns from expect_reads; a wrong record or message is noted and the next row
  // still runs.
  testing::expect_reads<StageReport>(cases, StageReport::from_json);
}

TEST(StageReport, ValueFormReadsByTheSameRulesWithoutPlaces) {
  Json value = ReportBuilder("a", Status::Passed).build().to_json_value();
  value["status"] = 5;
  // Same words as the text reader gives for a numeric status, but with no "at line … column …", as
  // a parsed value has no positions.
  EXPECT_EQ(StageReport::from_json_value(value).error().message, "invalid type: integer `5`, expected string or map");
  // This braced pair makes the object {"crashed": null}, the one-key form of a status, and not a
  // two-element array.
  value["status"] = Json{{"crashed", nullptr}};
  value["exit_code"] = -5;
  const auto read = StageReport::from_json_value(value);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(read->status, Status::Crashed);
  EXPECT_EQ(read->exit_code, -5);
  // The value has just been read successfully, so the missing name is the one thing wrong with it.
  value.erase("name");
  EXPECT_EQ(StageReport::from_json_value(value).error().message, "missing field `name`");
}

TEST(StageReport, ListOfReportsIsAnArrayInOrder) {
  // "b" comes before "a" so that sorting by name would show up as a failure.
  const std::vector<StageReport> reports = {StageReport::make("b", Status::Passed), StageReport::failed("a", "x")};
  const Json array = to_json_value(reports);
  // The size must be asserted first: indexing a const Json array past its end is undefined.
  ASSERT_EQ(array.size(), 2u);
  EXPECT_EQ(array[0]["name"], "b");
  EXPECT_EQ(array[1]["reason"], "x");
  EXPECT_EQ(display_text(Status::Crashed), "Crashed");
}

TEST(StageReport, StatusWordsAsFilesHoldThem) {
  const std::pair<Status, std::string_view> words[] = {{Status::Passed, "passed"}, {Status::Failed, "failed"},
                                                       {Status::Skipped, "skipped"}, {Status::Crashed, "crashed"},
                                                       {Status::Hung, "hung"}};
  for (const auto& [status, word] : words) {
    EXPECT_EQ(json_word(status), word);
    // The word is checked in a written report too, so json_word and the writer can't drift apart.
    // A status added to the enum needs a row here, as nothing makes this list complete by itself.
    EXPECT_EQ(StageReport::make("a", status).to_json_value()["status"], word);
  }
}

}  // namespace
}  // namespace harness

/*
 * Tests the self-test stage without starting a client. `FakeClient` supplies a runner with a fixed
 * answer and keeps the words of each call, so the tests can check both what the client is asked
 * and what its answer becomes. The effects tests start from `sound_fx_report`, change members of
 * it and send it through `run_fx`, so the JSON is written, parsed and prefixed before the checks
 * see it.
 */
#include "harness/stages/selftest/client_selftest.h"

#include <cmath>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace harness::client_selftest {
namespace {

// Both paths go into the words as text; nothing is opened at them in these tests. The audio folder
// name serves the effects runs as well.
const std::filesystem::path kInstall = "/games/q4";
const std::filesystem::path kStage = "/out/36-audio";

// A client that answers every run the same and records the words it was given.
struct FakeClient {
  stages::ProgramRun answer;
  std::vector<std::vector<std::string>> calls;

  // The runner holds `this`, so the fake must stay alive and in place while it is used; the answer
  // is copied for each call.
  Runner runner() {
    return [this](const std::vector<std::string>& args) -> util::Result<stages::ProgramRun> {
      calls.push_back(args);
      return answer;
    };
  }
};

// An effects report on which every check holds.
nlohmann::json sound_fx_report() {
  nlohmann::json report = {{"tracers_in_flight", 5},
                           {"unresolved_materials", 0},
                           {"unresolved_models", 0},
                           {"model_elements_drawn_max", 12},
                           {"simulation_only_model_elements", 3}};
  // Bounded rows sit at their maximum, such as 6 for bolted_reuse_events. Unbounded rows get the
  // minimum plus 2, so 3 becomes 5: infinity has no JSON number and would be written as null,
  // which gives no metric.
  for (const MetricRange& row : kBoltedRanges) {
    report[std::string(row.name)] = std::isinf(row.maximum) ? row.minimum + 2 : row.maximum;
  }
  return report;
}

StageReport run_fx(const nlohmann::json& report) {
  FakeClient client{.answer = {.out = report.dump(), .err = "", .exit_code = 0}, .calls = {}};
  return *run_selftest(client.runner(), kFx, kInstall, kStage);
}

TEST(ClientSelftestStage, RunsTheSelfTestWithItsMapAndTheStageFolder) {
  for (const SelfTest* test : {&kAudio, &kFx}) {
    // An empty object gives no metrics, so the effects run ends as Failed. The status is therefore
    // left out below, and the loop compares what both self-tests share.
    FakeClient client{.answer = {.out = "{}", .err = "", .exit_code = 0}, .calls = {}};
    const auto report = run_selftest(client.runner(), *test, kInstall, kStage);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->name, test->stage);
    EXPECT_EQ(report->exit_code, 0);
    EXPECT_EQ(report->files, std::vector<std::string>{std::string(test->report_file)});
    ASSERT_EQ(client.calls.size(), 1u);
    EXPECT_EQ(client.calls[0], (std::vector<std::string>{"--install", "/games/q4", std::string(test->option), "--map",
                                                         std::string(test->map), "--out", "/out/36-audio"}));
  }
  // The loop compares the map with the self-test's own field, so the names are pinned here.
  EXPECT_EQ(kAudio.map, "mp_junction");
  EXPECT_EQ(kFx.map, "mp_ruins");
}

TEST(ClientSelftestStage, OnlyTopLevelNumbersOfOneWholeObjectBecomeMetrics) {
  using Metrics = std::map<std::string, double, std::less<>>;
  struct Case {
    std::string_view name;
    std::string_view out;
    Metrics metrics;
  };
  // The largest unsigned 64-bit integer has no exact double: 18446744073709551615 rounds up to
  // 18446744073709551616 both in the metric and in the expected literal. White space may stand on
  // either side of the document, while other text on either side leaves no metrics.
  const Case cases[] = {
      {"numbers of every kind", R"({"a": 1, "b": -2, "c": 0.25, "d": 18446744073709551615})",
       {{"audio.a", 1}, {"audio.b", -2}, {"audio.c", 0.25}, {"audio.d", 18446744073709551615.0}}},
      {"other members are ignored", R"({"a": "1", "b": true, "c": null, "d": [1], "e": 7})", {{"audio.e", 7}}},
      {"nested numbers give nothing", R"({"inner": {"x": 1}})", {}},
      {"white space around the document", " \n{\"a\": 1}\r\n\t", {{"audio.a", 1}}},
      {"a log line ahead of the document", "loading mp_junction\n{\"a\": 1}", {}},
      {"something after the document", R"({"a": 1} {"b": 2})", {}},
      {"an array", "[1, 2]", {}},
      {"empty output", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(report_metrics(c.out, "audio."), c.metrics);
  }
}

TEST(ClientSelftestStage, ExitCodeDecidesTheAudioStage) {
  struct Case {
    std::string_view name;
    stages::ProgramRun run;
    Status status;
    std::optional<std::string> reason;
    std::size_t metric_count;
  };
  // The audio stage has no checks on its numbers, so exit code 0 passes whatever was printed. A
  // non-zero code leaves the metrics empty even when the output is a valid object, and a silent
  // failure has the reason "", which differs from no reason.
  const Case cases[] = {
      {"a pass reads its metrics", {.out = R"({"voices": 3})", .err = "noise", .exit_code = 0}, Status::Passed,
       std::nullopt, 1},
      {"output that is no object still passes", {.out = "not json", .err = "", .exit_code = 0}, Status::Passed,
       std::nullopt, 0},
      {"a failure gives the trimmed error output", {.out = R"({"voices": 3})", .err = "  falloff wrong\n", .exit_code = 3},
       Status::Failed, "falloff wrong", 0},
      {"silent failure, empty reason", {.out = "", .err = "", .exit_code = 1}, Status::Failed, "", 0},
      {"invalid UTF-8 is replaced", {.out = "", .err = "bad \xff byte", .exit_code = 2}, Status::Failed,
       "bad \xef\xbf\xbd byte", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClient client{.answer = c.run, .calls = {}};
    const auto report = run_selftest(client.runner(), kAudio, kInstall, kStage);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->status, c.status);
    EXPECT_EQ(report->reason, c.reason);
    EXPECT_EQ(report->exit_code, c.run.exit_code);
    EXPECT_EQ(report->metrics.size(), c.metric_count);
    EXPECT_EQ(report->files, std::vector<std::string>{"audio.json"});
  }
}

TEST(ClientSelftestStage, AClientThatCannotStartEndsTheStageWithItsError) {
  // A runner's error does not become a Failed report: it leaves `run_selftest` as the error,
  // message unchanged.
  const Runner broken = [](const std::vector<std::string>&) -> util::Result<stages::ProgramRun> {
    return util::fail("orvik: No such file or directory");
  };
  EXPECT_EQ(run_selftest(broken, kFx, kInstall, kStage).error().message, "orvik: No such file or directory");
}

TEST(ClientFxChecks, ASoundReportPasses) {
  const StageReport report = run_fx(sound_fx_report());
  EXPECT_EQ(report.status, Status::Passed);
  EXPECT_FALSE(report.reason.has_value());
  EXPECT_EQ(report.metrics.at("fx.tracers_in_flight"), 5);
}

TEST(ClientFxChecks, EachBrokenCounterNamesItsCheck) {
  struct Case {
    std::string_view member;
    nlohmann::json value;  // null removes the member
    std::string_view reason;
  };
  // Each case changes one member of a sound report, so a single check can fail and its text is the
  // reason. An empty reason means the report still passes. Several values test the limits: 5.0
  // equals the integer 5 but 4.999 does not, 1e308 is still finite under an open maximum, and -1
  // is not zero yet not positive either.
  const Case cases[] = {
      {"tracers_in_flight", 5.0, ""},
      {"tracers_in_flight", 4.999,
       "a burst of five tracer rounds should draw five beams, the report says Some(4.999)"},
      {"tracers_in_flight", 6, "a burst of five tracer rounds should draw five beams, the report says Some(6.0)"},
      {"tracers_in_flight", nullptr, "a burst of five tracer rounds should draw five beams, the report says None"},
      {"unresolved_materials", 2,
       "every effect material should be defined in full, the report says Some(2.0) are not (see fx.json "
       "unresolved_material_names)"},
      {"bolted_tag_displacement", 1e308, ""},
      {"bolted_tag_displacement", 2.5, "fx.bolted_tag_displacement must be in 3..=inf, observed Some(2.5)"},
      {"bolted_follow_error", 0.25, ""},
      {"bolted_follow_error", 1.5, "fx.bolted_follow_error must be in 0..=1, observed Some(1.5)"},
      {"bolted_reuse_events", 5, "fx.bolted_reuse_events must be in 6..=6, observed Some(5.0)"},
      {"bolted_reuse_warnings", nullptr, "fx.bolted_reuse_warnings must be in 0..=0, observed None"},
      {"unresolved_models", 1, "fx.unresolved_models must be zero, report says Some(1.0) (see fx.json model names)"},
      {"model_elements_drawn_max", 0,
       "fx.model_elements_drawn_max must be positive, report says Some(0.0) (see fx.json model names)"},
      {"simulation_only_model_elements", -1,
       "fx.simulation_only_model_elements must be positive, report says Some(-1.0) (see fx.json model names)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} = {}", c.member, c.value.dump()));
    nlohmann::json document = sound_fx_report();
    // Null stands for absence, so the member is erased and its check observes None.
    if (c.value.is_null()) {
      document.erase(std::string(c.member));
    } else {
      document[std::string(c.member)] = c.value;
    }
    const StageReport report = run_fx(document);
    if (c.reason.empty()) {
      EXPECT_EQ(report.status, Status::Passed);
      EXPECT_FALSE(report.reason.has_value());
    } else {
      EXPECT_EQ(report.status, Status::Failed);
      EXPECT_EQ(report.reason, std::string(c.reason));
    }
  }
}

TEST(ClientFxChecks, TheLastFailingCheckNamesTheReason) {
  nlohmann::json two_broken = sound_fx_report();
  // Four tracers fail the first check, then two bolted events fall outside 1..=1 in the range loop
  // that runs later, and its text replaces the first.
  two_broken["tracers_in_flight"] = 4;
  two_broken["bolted_events"] = 2;
  EXPECT_EQ(run_fx(two_broken).reason, "fx.bolted_events must be in 1..=1, observed Some(2.0)");

  // A report without any expected member fails every check; the last is the third model counter.
  FakeClient empty{.answer = {.out = "not a document", .err = "", .exit_code = 0}, .calls = {}};
  const auto report = run_selftest(empty.runner(), kFx, kInstall, kStage);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->status, Status::Failed);
  EXPECT_EQ(report->reason,
            "fx.simulation_only_model_elements must be positive, report says None (see fx.json model names)");
}

TEST(ClientFxChecks, AFailedRunIsNotChecked) {
  FakeClient client{.answer = {.out = "", .err = "no GPU\n", .exit_code = 1}, .calls = {}};
  const auto report = run_selftest(client.runner(), kFx, kInstall, kStage);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->status, Status::Failed);
  // Had the checks run on these empty metrics, the reason would be the text about the last model
  // counter.
  EXPECT_EQ(report->reason, "no GPU");
  EXPECT_TRUE(report->metrics.empty());
}

}  // namespace
}  // namespace harness::client_selftest

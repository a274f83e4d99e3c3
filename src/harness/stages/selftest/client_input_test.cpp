/*
 * Checks how a self-test's output becomes a stage report, at two levels. The judging tests hand
 * `judge` and `raw_mouse_lines` literal text in this process and compare status, reason, counts
 * and notes. The stage tests go through `stage_output`, which runs the stage in a child process
 * under a chosen environment and brings its result back as text; `run_stage` parses that text into
 * a report again. The temporary folder of a test must live until its child has ended.
 */
#include "harness/stages/selftest/client_input.h"

#include <string>

#include <gtest/gtest.h>

#include "testkit/child.h"
#include "testkit/fake_orvik.h"
#include "testkit/temp_dir.h"
#include <vector>

namespace harness::client_input {
namespace {

// Each line ends in a line feed, so a case can append its own text: pass_lines(9) + "pass last"
// holds ten lines, the tenth unterminated.
std::string pass_lines(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += "pass check " + std::to_string(i) + "\n";
  return lines;
}

TEST(ClientInput, PassLinesAgainstTheMinimumAndTheExitCode) {
  struct Case {
    std::string label;
    stages::ProgramRun run;
    Status status;
    std::optional<std::string> reason;
    double passed;
    double failed;
  };
  // Ten is the boundary, so ten lines pass and nine fail. "FAILED x" is not counted as a failure
  // line, which leaves two in that case. The reason joins the failure lines with "; " and adds the
  // trimmed error output in brackets, so with neither there remains " ()". The crash code
  // 0xc0000005 is -1073741819 as a signed 32-bit exit code.
  const Case cases[] = {
      {"ten pass lines", {pass_lines(10), "", 0}, Status::Passed, std::nullopt, 10, 0},
      {"nine", {pass_lines(9), "", 0}, Status::Failed, "the selftest passed only 9 of the 10+ checks it has", 9, 0},
      {"passive and a bare pass are no pass lines", {pass_lines(9) + "passive check\npass\npass", "", 0}, Status::Failed,
       "the selftest passed only 9 of the 10+ checks it has", 9, 0},
      {"a pass line without its line feed", {pass_lines(9) + "pass last", "", 0}, Status::Passed, std::nullopt, 10, 0},
      {"failure lines and error output",
       {pass_lines(10) + "FAIL binds\nFAILED x\nFAIL mouse look\n", "\n  input selftest failed: 2 checks \n", 1},
       Status::Failed, "FAIL binds; FAIL mouse look (input selftest failed: 2 checks)", 10, 2},
      {"exit 1 without failure lines", {pass_lines(12), " bad\n", 1}, Status::Failed, " (bad)", 12, 0},
      {"a crash", {pass_lines(12), "", static_cast<std::int32_t>(0xc0000005u)}, Status::Failed, " ()", 12, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const StageReport report = judge(c.run);
    EXPECT_EQ(report.name, "client-input");
    EXPECT_EQ(report.status, c.status);
    EXPECT_EQ(report.reason, c.reason);
    EXPECT_EQ(report.exit_code, c.run.exit_code);
    EXPECT_EQ(report.metrics.at("checks_passed"), c.passed);
    EXPECT_EQ(report.metrics.at("checks_failed"), c.failed);
    EXPECT_TRUE(report.notes.empty());
  }
}

TEST(ClientInput, MouseLinesAreNotedWholeInOrder) {
  // Notes keep a carriage return that `raw_mouse_lines` would drop. "raw mous" is too short and
  // "\xff raw mouse" does not begin with the words, so three of the five candidates are noted.
  const StageReport report =
      judge({"raw mouse source: evdev (informational)\r\n" + pass_lines(10) + "raw mouse\nraw mous\n\xff raw mouse\n"
             "raw mouse \xff\n",
             "", 0});
  EXPECT_EQ(report.status, Status::Passed);
  // Bytes that are not UTF-8 read as replacement characters.
  EXPECT_EQ(report.notes, (std::vector<std::string>{"raw mouse source: evdev (informational)\r", "raw mouse",
                                                    "raw mouse \xef\xbf\xbd"}));
}

// The stage in a child process whose environment points it at the fake client; its report (or "error: "
// and its error) comes back as the child's standard output.
std::string stage_output(const testkit::ChildEnv& env) {
  // The stage is given no install and a folder that does not exist, and still has to give its
  // normal result.
  const testkit::ChildResult child = testkit::run_in_child(
      [] {
        const auto report = run(StageCtx{.stage_dir = "/nonexistent", .install = std::nullopt});
        const std::string text = report ? report->to_pretty_json() : "error: " + report.error().message;
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
      },
      env);
  EXPECT_EQ(child.exit_code, 0) << child.err;
  return child.out;
}

StageReport run_stage(const testkit::ChildEnv& env) {
  const std::string out = stage_output(env);
  auto report = StageReport::from_json(out);
  // EXPECT rather than ASSERT, since ASSERT returns without a value and needs a void function; the
  // Failed report below keeps the callers' comparisons going.
  EXPECT_TRUE(report.has_value()) << out;
  return report.value_or(StageReport::failed("none", out));
}

TEST(ClientInput, RunsTheClientsSelftest) {
  testkit::TempDir dir;
  const StageReport passed =
      run_stage(testkit::fake_orvik_env(dir, ORVIK_FAKE_CLIENT, {.out = pass_lines(11), .err = "", .exit_code = 0}));
  EXPECT_EQ(passed.status, Status::Passed);
  EXPECT_EQ(passed.metrics.at("checks_passed"), 11);

  const StageReport failed = run_stage(testkit::fake_orvik_env(
      dir, ORVIK_FAKE_CLIENT, {.out = "FAIL chat binds\n", .err = "1 check failed\n", .exit_code = 4}));
  EXPECT_EQ(failed.status, Status::Failed);
  EXPECT_EQ(failed.exit_code, 4);
  EXPECT_EQ(failed.reason, "FAIL chat binds (1 check failed)");
}

// A client that is there but cannot be started is the stage's error, which the child makes a Failed report.
TEST(ClientInput, AClientThatCannotStartIsAnError) {
  testkit::TempDir dir;
  testkit::ChildEnv env;
  env.set = {{"ORVIK_CLIENT", dir.write("orvik", "not a program").string()}};
  // The text is read directly because an error is no JSON that `run_stage` could parse. What
  // follows the path and colon is left open.
  const std::string out = stage_output(env);
  EXPECT_TRUE(out.starts_with("error: " + (dir / "orvik").string() + ": ")) << out;
}

TEST(ClientInput, NoClientIsSkipped) {
  testkit::TempDir dir;
  testkit::ChildEnv env;
  env.set = {{"ORVIK_CLIENT", (dir / "missing").string()}};
  const StageReport report = run_stage(env);
  EXPECT_EQ(report.status, Status::Skipped);
  EXPECT_EQ(report.reason, "orvik client binary not found next to the harness");
  EXPECT_EQ(report.exit_code, std::nullopt);
}

}  // namespace
}  // namespace harness::client_input

namespace harness {
namespace {

using Texts = std::vector<std::string>;

// " raw mouse" is left out for its leading space; the last line counts without a line feed.
TEST(ListHelpers, RawMouseLinesWithoutTheirLineEnds) {
  EXPECT_EQ(client_input::raw_mouse_lines("pass a\r\nraw mouse source: x11 (informational)\r\n raw mouse\nraw mouse"),
            (Texts{"raw mouse source: x11 (informational)", "raw mouse"}));
  EXPECT_TRUE(client_input::raw_mouse_lines("").empty());
}

}  // namespace
}  // namespace harness

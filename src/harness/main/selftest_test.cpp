// The driver's self-test stages through the real program: the watchdog starts orvik-harness as the stage
// child, with the run's crash-dump server, and reads back what happened.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "harness/crash/crash.h"
#include "harness/crash/minidump.h"
#include "harness/logcheck/logcheck.h"
#include "harness/report/stage_report.h"
#include "harness/stages/table.h"
#include "harness/watchdog/watchdog.h"
#include "testkit/running_child.h"
#include "testkit/temp_dir.h"

namespace harness {
namespace {

using namespace std::chrono_literals;

struct SelfTestRun {
  testkit::TempDir scratch;
  // Declared after scratch, so it is destroyed first: the server is gone before the folder it was
  // started with is removed.
  std::unique_ptr<CrashServer> server;
  // Built from scratch, which must therefore stay declared above it.
  std::filesystem::path stage_dir = scratch / "bundle/stages/01-stage";

  // Runs one stage the way a suite does: a crash server, then a child under the watchdog with the
  // time-out of the stage's own table row. The name must be in the table, since the selection and
  // the time-out are read from its row.
  StageReport run(std::string_view name) {
    auto started = crash::start_server(scratch.path());
    EXPECT_TRUE(started.has_value());
    if (started) server = std::move(*started);
    const StageDef* row = suite::find_stage(name);
    EXPECT_NE(row, nullptr);
    // stage_dir is where the child's files are on disk, while rel_dir is the prefix under which
    // the report lists them. The two must name the same folder, because lists() looks for the
    // prefix and the tests open files through stage_dir.
    return watchdog::run_child({.install = std::nullopt,
                                .program = ORVIK_HARNESS_BINARY,
                                .name = std::string(name),
                                .stage_dir = stage_dir,
                                .rel_dir = "stages/01-stage",
                                .crash_server = server.get(),
                                .selection = Selection::of_stage(row->name),
                                .timeout = row->timeout});
  }
  bool lists(const StageReport& report, std::string_view file) const {
    return std::ranges::find(report.files, "stages/01-stage/" + std::string(file)) != report.files.end();
  }
};

TEST(SelfTestStages, HangIsKilledAtItsTimeOut) {
  SelfTestRun run;
  const auto before = std::chrono::steady_clock::now();
  const StageReport report = run.run("selftest-hang");
  // The lower bound is the stage's 3 s time-out, so an early end of the child fails here. The
  // upper bound leaves 4 s for starting, killing and collecting it.
  EXPECT_GE(std::chrono::steady_clock::now() - before, 3s);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 7s) << "no dump is awaited from a child the watchdog killed";
  EXPECT_EQ(report.status, Status::Hung);
  EXPECT_EQ(report.reason, "no result after 3 s; killed");
  EXPECT_TRUE(report.exit_code.has_value());
}

// A panic counts as a failure and not as a crash: the child ends with code 101 and the report
// keeps that code. The message itself is looked for in stderr.log, where the reason sends the
// reader.
TEST(SelfTestStages, PanicIsAnInternalFailure) {
  SelfTestRun run;
  const StageReport report = run.run("selftest-panic");
  EXPECT_EQ(report.status, Status::Failed);
  EXPECT_EQ(report.reason, "child panicked (exit code 101); see stderr.log");
  EXPECT_EQ(report.exit_code, 101);
  EXPECT_TRUE(run.lists(report, "stderr.log"));
  EXPECT_NE(testkit::read_text(run.stage_dir / "stderr.log").find("selftest panic"), std::string::npos);
}

TEST(SelfTestStages, CrashLeavesADump) {
  SelfTestRun run;
  const StageReport report = run.run("selftest-crash");
  EXPECT_EQ(report.status, Status::Crashed);
  EXPECT_EQ(report.reason, "exception 0xc0000005");
  // The report holds the exit code as a signed 32-bit number, so 0xc0000005 (3221225477) is stored
  // as 3221225477 - 4294967296 = -1073741819. Without the cast the comparison would be against the
  // unsigned value.
  EXPECT_EQ(report.exit_code, static_cast<std::int32_t>(0xc0000005u));
  EXPECT_NE(std::ranges::find(report.notes, "minidump captured: crash.dmp"), report.notes.end());
  EXPECT_TRUE(run.lists(report, "crash.dmp"));
  // A listed file could still be empty or cut short, so the dump is parsed too: it must hold the
  // same exception code as the reason, with modules and memory.
  const auto dump = minidump::read(testkit::read_text(run.stage_dir / "crash.dmp"));
  ASSERT_TRUE(dump.has_value()) << dump.error();
  EXPECT_EQ(dump->exception.exception.code, 0xc0000005u);
  EXPECT_FALSE(dump->modules.empty());
  EXPECT_FALSE(dump->memory.empty());
}

// The child ends with code 0 and leaves its result.json; the stage fails only because its log
// holds a warning that no allow-list entry covers. That is why a Failed status stands beside exit
// code 0 here.
TEST(SelfTestStages, WarnIsFailedByTheLogCheck) {
  SelfTestRun run;
  const StageReport report = run.run("selftest-warn");
  EXPECT_EQ(report.status, Status::Failed);
  ASSERT_TRUE(report.reason.has_value());
  // The event's text carries the span it was logged in.
  EXPECT_TRUE(report.reason->starts_with("1 unexpected warn/error log events in 1 distinct lines (allow-list: "
                                         "src/harness/logcheck); first: WARN stage{name=\"selftest-warn\"}: "
                                         "harness::stages::selftest: selftest injected an unexpected warning"))
      << *report.reason;
  EXPECT_EQ(report.exit_code, 0);
  EXPECT_TRUE(run.lists(report, "result.json"));
  EXPECT_TRUE(run.lists(report, "trace.json"));
  EXPECT_TRUE(testkit::read_text(run.stage_dir / "trace.json").starts_with(R"({"displayTimeUnit":"ms","traceEvents":[)"));
}

// The warning is built only when the filter lets warnings through: with them filtered out the stage passes
// and the log check finds nothing to refuse.
TEST(SelfTestStages, WarnWithWarningsFilteredOutPasses) {
  // The child is started directly and not through the watchdog, so the test picks its log filter
  // and must call the log check itself.
  testkit::TempDir dir;
  testkit::RunningChild child({.program = ORVIK_HARNESS_BINARY,
                               .args = {"__child", "--stage", "selftest-warn", "--dir", dir.path().string()},
                               .folder = dir.path(),
                               .env = {.set = {{"ORVIK_LOG", "error"}, {"ORVIK_LOG_DIR", (dir / "logs").string()}},
                                       .unset = {"LOG_FILTER"}, .clear = false},
                               .in = testkit::ChildStdin::Null});
  ASSERT_EQ(child.wait_exit()->code, 0);
  // Not const, since check_logs works on this report and the status is read again afterwards.
  auto report = StageReport::from_json(testkit::read_text(dir / "result.json"));
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->status, Status::Passed);
  EXPECT_EQ(report->reason, std::nullopt);
  EXPECT_EQ(child.err().find("selftest injected"), std::string::npos) << child.err();
  // The child's own verdict was tested above; this second look shows that the log check leaves it
  // as it was.
  logcheck::check_logs(*report, dir.path(), "selftest-warn");
  EXPECT_EQ(report->status, Status::Passed) << report->reason.value_or("");
}

// No --dir is passed, so result.json turns up in the child's working folder. The exit code is 0
// although the report says Failed: the verdict is in the report, and the code doesn't repeat it.
TEST(SelfTestStages, ABareChildSaysNoStageWasGiven) {
  testkit::TempDir dir;
  testkit::RunningChild child({.program = ORVIK_HARNESS_BINARY, .args = {"__child"}, .folder = dir.path(),
                               .env = {.set = {{"ORVIK_LOG_DIR", (dir / "logs").string()}}, .unset = {}, .clear = false},
                               .in = testkit::ChildStdin::Null});
  const auto exit = child.wait_exit();
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->code, 0);
  const auto report = StageReport::from_json(testkit::read_text(dir / "result.json"));
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->status, Status::Failed);
  EXPECT_EQ(report->reason, "no stage given");
}

// With both options given the stage wins, whatever their order. Had the script run, the report
// would be named "script:x" after x.cfg, as the next test shows for my_match.cfg; here it carries
// the stage's name and the reason for an unknown stage.
TEST(SelfTestStages, AChildGivenAStageAndAScriptRunsTheStage) {
  testkit::TempDir dir;
  dir.write("x.cfg", "map mp_ruins\n");
  testkit::RunningChild child({.program = ORVIK_HARNESS_BINARY,
                               .args = {"__child", "--script", (dir / "x.cfg").string(), "--stage", "nope", "--dir", dir.path().string()},
                               .folder = dir.path(),
                               .env = {.set = {{"ORVIK_LOG_DIR", (dir / "logs").string()}}, .unset = {}, .clear = false},
                               .in = testkit::ChildStdin::Null});
  ASSERT_EQ(child.wait_exit()->code, 0);
  const auto report = StageReport::from_json(testkit::read_text(dir / "result.json"));
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->name, "nope");
  EXPECT_EQ(report->reason, "unknown stage");
}

TEST(SelfTestStages, AScriptWithoutAnInstallIsChecked) {
  testkit::TempDir dir;
  dir.write("my_match.cfg", "echo starting\nmap mp_ruins\nwait 5\n");
  testkit::RunningChild child({.program = ORVIK_HARNESS_BINARY,
                               .args = {"__child", "--script", (dir / "my_match.cfg").string(), "--dir", dir.path().string()},
                               .folder = dir.path(),
                               .env = {.set = {{"ORVIK_LOG_DIR", (dir / "logs").string()}}, .unset = {}, .clear = false},
                               .in = testkit::ChildStdin::Null});
  ASSERT_EQ(child.wait_exit()->code, 0);
  EXPECT_NE(child.out().find("starting\n"), std::string::npos);
  const auto report = StageReport::from_json(testkit::read_text(dir / "result.json"));
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->name, "script:my_match");
  EXPECT_EQ(report->reason, "line 2: unknown command \"map\": the console does not accept it");
  // An ASSERT and not an EXPECT, because the next line indexes the third command.
  ASSERT_EQ(report->commands.size(), 3u);
  EXPECT_EQ(report->commands[2].outcome, (Outcome{OutcomeKind::Skipped, "nothing to wait for"}));
}

}  // namespace
}  // namespace harness

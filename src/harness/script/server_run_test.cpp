/*
 * Plays console scripts against a game server in this process and checks the report, the recorded
 * map loads and ticks.csv. The first tests move a fixture's server into a shared cell and drive it
 * through a ServerConsole and run_with_server; the InstalledStage tests go through run_stage
 * against a synthetic install on disk. Copies of a cell share one state, so a test sees what the
 * console or the hook wrote through its own copy. A borrow must be over before other code borrows
 * the same cell, or the check in the cell throws.
 */
#include "harness/script/server_run.h"

#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/whole_file.h"
#include "server/core/server.h"
#include "server/core/testing/server_fixture.h"
#include "testkit/clipmap/map_fixture.h"
#include "testkit/install/main_job.h"
#include "testkit/temp_dir.h"
#include "util/check.h"

namespace harness::script {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Both effects do nothing: echoed text is dropped and a sleep returns at once.
const ScriptEffects kQuiet{.print = [](std::string_view) {}, .sleep = [](std::chrono::nanoseconds) {}};

// The content callback captures nothing, so the options can outlive this function. The stock
// configs are stored by path beside the map, and a path already present would be overwritten.
server::testing::ServerFixtureOptions with_ruins() {
  return {.startup_commands = {},
          .install = "inst",
          .content = [](server::testing::FakeContent& content) {
            content.add_map(testkit::map_fixture("mp_ruins"));
            for (const auto& [path, text] : testkit::stock_configs()) content.search_path_files[path] = text;
          }};
}

// A failed read gives a marker text instead of an empty optional, so the comparison in the test
// fails and shows why.
std::string file_text(const std::filesystem::path& path) {
  const auto bytes = platform::read_whole_file(path, 1 << 20);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<unreadable>");
}

TEST(ServerConsole, TakesServerWordsAndCvarsAndRecordsOnlyMapAndDevmapAsWritten) {
  server::testing::ServerFixture f(with_ruins());
  // The cell owns the server from here on and f.server is empty; the fixture itself stays alive
  // until the test ends.
  const ServerCell server(std::move(f.server));
  // The console gets a copy of this cell, but both copies point at one vector, so the loads it
  // records can be read here.
  const SharedCell<std::vector<MapLoad>> loads;
  ServerConsole console(server, loads);
  // Cvar names match in any case, as sv_fps and SV_FPS show. A near miss such as "mapp" and the
  // empty word are refused.
  for (const std::string_view word : {"map", "devmap", "status", "sv_fps", "SV_FPS"}) EXPECT_TRUE(console.accepts(word)) << word;
  for (const std::string_view word : {"mapp", "nosuchcvar", ""}) EXPECT_FALSE(console.accepts(word)) << word;

  const StageReport report = run_with_server(
      "s", "map mp_ruins\r\nMap mp_ruins\r\nmsp mp_ruins\r\ndevmap mp_ruins\r\nstatus\r\n", console, server, kQuiet);
  EXPECT_EQ(report.status, Status::Failed);
  EXPECT_EQ(report.reason, "line 3: unknown command \"msp\": the console does not accept it");
  ASSERT_EQ(report.commands.size(), 5u);
  EXPECT_EQ(report.commands[1].outcome, Outcome{}) << "the server runs the word in any case";
  EXPECT_EQ(report.commands[4].outcome, Outcome{}) << "commands after a failed one still run";
  // Taken only after the run: the console records loads through the same state, and a borrow held
  // across the run would make its own borrow throw.
  const auto recorded = loads.borrow();
  ASSERT_EQ(recorded->size(), 2u);
  EXPECT_EQ((*recorded)[0].map, "mp_ruins");
  EXPECT_EQ((*recorded)[1].map, "mp_ruins");
}

TEST(ServerRun, AParseErrorRunsNothingAndWaitRunsTheServer) {
  server::testing::ServerFixture f(with_ruins());
  // Fetched before the move. Moving the unique_ptr does not move the server, so the pointer stays
  // valid while the cell lives and reads the server without a borrow.
  server::Server* raw = f.server.get();
  const ServerCell server(std::move(f.server));
  const SharedCell<std::vector<MapLoad>> loads;
  ServerConsole console(server, loads);
  const StageReport broken = run_with_server("s", "map mp_ruins\nsay \"open\n", console, server, kQuiet);
  EXPECT_EQ(broken.reason, "line 2: unterminated quote");
  EXPECT_TRUE(broken.commands.empty());
  EXPECT_FALSE(raw->map_name.has_value());

  // The same console and server serve again, which also shows that the parse error left nothing
  // behind. The map comes first because a wait without one runs no frame.
  const StageReport run = run_with_server("s", "map mp_ruins\nwait 1s\n", console, server, kQuiet);
  EXPECT_EQ(run.status, Status::Passed);
  EXPECT_EQ(run.reason, std::nullopt);
  EXPECT_GT(raw->frames_run, 0u);
}

// The check throws inside the constructor of the second Borrow, so no destructor runs for it and
// the first borrow still holds the cell.
TEST(ServerRun, ASecondBorrowOfASharedCellIsAnInternalFailure) {
  const SharedCell<int> cell(1);
  const auto held = cell.borrow();
  EXPECT_THROW((void)cell.borrow(), util::InternalFailure);
}

TEST(TickHook, OneRowAFrameAndTheResidentSizeEveryThirtiethFrame) {
  testkit::TempDir dir;
  auto csv = perf::write_ticks_csv(dir / "ticks.csv", tick_phases());
  ASSERT_TRUE(csv.has_value());
  std::uint64_t reads = 0;
  // The log and samples cells are shared with every copy of the hook, and the reader counts its
  // calls in the local `reads` by reference.
  TickHook hook{.log = SharedCell<std::optional<perf::TickCsv>>(std::move(*csv)),
                .samples = {},
                // The second read fails: the row keeps the last size read.
                .read_rss = [&]() -> std::optional<std::uint64_t> {
                  ++reads;
                  if (reads == 2) return std::nullopt;
                  return 1000 * reads;
                }};
  // std::function stores a copy of the hook. The copy's count and last_rss advance while those of
  // `hook` stay at 0, so the checks below look only at the shared cells and at `reads`.
  std::function<void(const server::FrameTiming&)> observer = hook;
  // Frames 0 to 60: the resident size is read at frames 0, 30 and 60. Each time differs from the
  // others, so a swapped column would show in the rows.
  for (int frame = 0; frame < 61; ++frame) observer({.total_ms = 2.5, .world_ms = 1, .bot_ms = 0.5, .think_ms = 0.25, .net_ms = 0.125, .rest_ms = 0.0625});
  EXPECT_EQ(reads, 3u);
  // Read 2 gave nothing and adds no sample, so the list goes from 1000 straight to 3000.
  EXPECT_THAT(*hook.samples.borrow(), ElementsAre(1000.0, 3000.0));
  // The log is moved out of the cell, so this has to follow the last frame. The temporary borrow
  // ends with the statement.
  auto series = perf::tick_series(std::move(**hook.log.borrow()));
  ASSERT_TRUE(series.has_value());
  EXPECT_EQ(series->at("tick.ms").n, 61u);
  EXPECT_EQ(series->at("tick.bot_ms").mean, 0.5);
  const std::string text = file_text(dir / "ticks.csv");
  // The timing fields land under other column names: world_ms under gsc_ms, think_ms under
  // client_ms and rest_ms under game_ms.
  EXPECT_THAT(text, StartsWith("tick,tick_ms,gsc_ms,bot_ms,client_ms,net_ms,game_ms,rss_bytes\n"
                               "0,2.5000,1.0000,0.5000,0.2500,0.1250,0.0625,1000\n"));
  // Frame 30 is the failed read and repeats the 1000 of frame 0; frame 60 shows the third read, 3
  // × 1000.
  EXPECT_THAT(text, HasSubstr("\n30,2.5000,1.0000,0.5000,0.2500,0.1250,0.0625,1000\n"));
  EXPECT_THAT(text, HasSubstr("\n60,2.5000,1.0000,0.5000,0.2500,0.1250,0.0625,3000\n"));
}

// With a memory query that always answers, 61 ticks are sampled at the 1st, 31st and 61st, and no log is
// written to when none is open.
TEST(TickHook, SixtyOneTicksAreSampledAtTheFirstTheThirtyFirstAndTheSixtyFirst) {
  std::uint64_t tick = 0;
  // The reader returns the loop variable by reference, so each sample names the tick at which it
  // was taken.
  TickHook hook{.log = {}, .samples = {}, .read_rss = [&]() -> std::optional<std::uint64_t> { return tick; }};
  // The hook is called directly, not through a std::function copy, so its own count and last_rss
  // can be checked afterwards.
  for (tick = 1; tick <= 61; ++tick) hook({.total_ms = 1});
  EXPECT_THAT(*hook.samples.borrow(), ElementsAre(1.0, 31.0, 61.0));
  EXPECT_EQ(hook.last_rss, 61u);
  EXPECT_EQ(hook.count, 61u);
  EXPECT_FALSE(hook.log.borrow()->has_value());
}

TEST(ServerRun, SteadyResidentSizeAndCounterSlack) {
  struct Case {
    std::vector<double> samples;
    std::optional<double> steady;
  };
  // Three samples drop 3/2 = 1 and keep {7, 6}; four drop 2 and keep {7, 6} as well. The p50 of
  // such a pair is the lower value, 6. A single sample is kept, since 1/2 = 0.
  const Case cases[] = {{{}, std::nullopt}, {{5}, 5}, {{5, 7}, 7}, {{5, 7, 6}, 6}, {{9, 1, 7, 6}, 6}};
  for (const Case& c : cases) EXPECT_EQ(steady_rss(c.samples), c.steady) << c.samples.size();
  // With pages of 4096 bytes: 8 processors give max(16, 32) × 8 = 256 pages, 32 give 64 × 32 =
  // 2048 pages, and 1 gives 32 pages. The first and last take the floor of 32.
  EXPECT_EQ(counter_slack_bytes(8), 1'048'576.0);
  EXPECT_EQ(counter_slack_bytes(32), 8'388'608.0);
  EXPECT_EQ(counter_slack_bytes(1), 131'072.0);
}

TEST(ServerRun, ScriptRuntimeErrorsFailOnlyAPassingReport) {
  server::testing::ServerFixture f;
  // Two more errors than are noted: the reason must count all 7 while the notes stop after error
  // 4.
  for (int i = 0; i < 7; ++i) f.server->script_error_log.emplace_back("mp_ruins", fmt::format("error {}", i));
  StageReport passing = StageReport::make("s", Status::Passed);
  add_script_findings(passing, *f.server);
  EXPECT_EQ(passing.status, Status::Failed);
  EXPECT_EQ(passing.reason, "7 script runtime errors");
  // The match is exact, so a server that has run no script must add no notes about builtins.
  EXPECT_THAT(passing.notes, ElementsAre("mp_ruins: error 0", "mp_ruins: error 1", "mp_ruins: error 2",
                                         "mp_ruins: error 3", "mp_ruins: error 4"));
  // A report that has already failed keeps its first reason, yet still receives the five notes.
  StageReport failed = StageReport::failed("s", "line 11: expect kills 1: only 0");
  add_script_findings(failed, *f.server);
  EXPECT_EQ(failed.reason, "line 11: expect kills 1: only 0");
  EXPECT_EQ(failed.notes.size(), 5u);
}

// The missing install ends the stage before the tick log is created, so the stage folder gets no
// ticks.csv.
TEST(ServerStage, WithoutAnInstallItIsSkippedAndWritesNothing) {
  testkit::TempDir dir;
  const StageReport report = run_stage(dir.path(), std::nullopt, "headless-bots", "map mp_ruins\r\n", kQuiet);
  EXPECT_EQ(report.status, Status::Skipped);
  EXPECT_EQ(report.reason, "install not found");
  EXPECT_FALSE(std::filesystem::exists(dir / "ticks.csv"));
}

// The synthetic install is built once and shared by the tests of the suite, while dir_ is new for
// each test, so one test's ticks.csv cannot be mistaken for another's.
class InstalledStage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    install_ = new testkit::TempDir;
    testkit::synthetic_install(install_->path());
  }
  static void TearDownTestSuite() {
    delete install_;
    install_ = nullptr;
  }
  static testkit::TempDir* install_;
  testkit::TempDir dir_;
};
testkit::TempDir* InstalledStage::install_ = nullptr;

TEST_F(InstalledStage, AMapAndASecondOfWaitingFillTicksAndMetrics) {
  const StageReport report =
      run_stage(dir_.path(), install_->path(), "s", "map mp_ruins\r\ndevmap mp_ruins\r\nwait 1s\r\n", kQuiet);
  EXPECT_EQ(report.status, Status::Passed) << report.reason.value_or("");
  EXPECT_EQ(report.name, "s");
  EXPECT_GT(report.metrics.at("server.ticks"), 0.0);
  EXPECT_TRUE(report.metrics.contains("map_load_ms.mp_ruins"));
  // Needs at least one sample; the hook reads the size on its first frame, so even a short wait
  // provides one.
  EXPECT_TRUE(report.metrics.contains("rss.steady_bytes"));
  EXPECT_TRUE(report.metrics.contains("rss.counter_slack_bytes"));
  EXPECT_TRUE(report.metrics.contains("match.kills"));
  EXPECT_TRUE(report.series.contains("tick.ms"));
  EXPECT_TRUE(report.series.contains("tick.gsc_ms"));
  EXPECT_THAT(report.files, ElementsAre("ticks.csv"));
  const std::string text = file_text(dir_ / "ticks.csv");
  // Only the header and the first tick number are fixed; the times and sizes after them are real
  // measurements.
  EXPECT_THAT(text, StartsWith("tick,tick_ms,gsc_ms,bot_ms,client_ms,net_ms,game_ms,rss_bytes\n0,"));
  // Each line ends in a newline, so taking one off for the header leaves the number of frames.
  const auto rows = static_cast<double>(std::ranges::count(text, '\n') - 1);
  EXPECT_EQ(rows, report.series.at("tick.ms").n);
  ASSERT_TRUE(report.environment.has_value());
  EXPECT_EQ((*report.environment)["cvars"]["sv_maxclients"], "24");
}

TEST_F(InstalledStage, AFailedLineIsTheReasonAndTheLinesAfterItRun) {
  const StageReport report = run_stage(dir_.path(), install_->path(), "s",
                                       "// misspelt, then a map the install lacks\r\nmapp mp_ruins\r\nmap mp_nowhere\r\n"
                                       "map mp_yard\r\nexpect kills 1\r\nwait 100ms\r\n",
                                       kQuiet);
  EXPECT_EQ(report.status, Status::Failed);
  // Three commands fail, and the reason names the first; the others keep their messages in their
  // own outcomes.
  EXPECT_EQ(report.reason, "line 2: unknown command \"mapp\": the console does not accept it");
  ASSERT_EQ(report.commands.size(), 5u);
  EXPECT_EQ(report.commands[1].outcome, (Outcome{OutcomeKind::Failed, "Can't find map \"mp_nowhere\"."}));
  EXPECT_EQ(report.commands[3].outcome, (Outcome{OutcomeKind::Failed, "expect kills 1: only 0"}));
  EXPECT_EQ(report.commands[4].outcome, Outcome{});
  EXPECT_TRUE(report.metrics.contains("map_load_ms.mp_yard"));
  // A refused map leaves no load record and therefore no metric.
  EXPECT_FALSE(report.metrics.contains("map_load_ms.mp_nowhere"));
  EXPECT_GT(report.metrics.at("server.ticks"), 0.0);
}

// Without a map the server runs no frame, so there is no tick, no size sample and no steady value,
// and the log holds its header alone.
TEST_F(InstalledStage, WaitsAloneRunNoFrameAndPass) {
  const StageReport report = run_stage(dir_.path(), install_->path(), "s", "wait 10ms\r\nwait 10ms\r\n", kQuiet);
  EXPECT_EQ(report.status, Status::Passed) << report.reason.value_or("");
  EXPECT_EQ(report.metrics.at("server.ticks"), 0.0);
  EXPECT_FALSE(report.metrics.contains("rss.steady_bytes"));
  EXPECT_EQ(file_text(dir_ / "ticks.csv"), "tick,tick_ms,gsc_ms,bot_ms,client_ms,net_ms,game_ms,rss_bytes\n");
}

TEST_F(InstalledStage, PasswordCvarsReadAsAStar) {
  const StageReport report = run_stage(dir_.path(), install_->path(), "s", "set rcon_password hunter2\r\n", kQuiet);
  ASSERT_TRUE(report.environment.has_value());
  EXPECT_EQ((*report.environment)["cvars"]["rcon_password"], "*");
  // Searching the whole dump also catches the value if it were kept under any other key.
  EXPECT_EQ(report.environment->dump().find("hunter2"), std::string::npos);
}

}  // namespace
}  // namespace harness::script

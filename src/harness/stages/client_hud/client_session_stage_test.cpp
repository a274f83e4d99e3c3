// The client-session stage's judgement of each run (its steps, its report and the client's exit) and its
// command-line run: the launch line, the files it lays out and what the server must list after it.
#include "harness/stages/client_hud/client_session_stage.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "harness/stages/common/testing/run_document.h"
#include "testkit/temp_dir.h"

namespace harness::client_session {
namespace {

using control::Json;
using stage_testing::good_run_document;

TEST(ClientSessionStage, ARunIsJudgedByItsStepsReportAndExit) {
  struct Case {
    std::string_view run;
    util::Result<void> steps;
    util::Result<Json> document;
    control::ExitOutcome exit;
    std::vector<std::string> failures;
    std::optional<double> snapshots;
  };
  Json no_marks = good_run_document();
  no_marks["hud"].erase("objective_marks");
  Json no_players = good_run_document();
  no_players["net"]["players_seen"] = Json::array();
  const Case cases[] = {
      {"direct", {}, good_run_document(), {true, 0}, {}, 900},
      {"objectives", {}, good_run_document(), {true, 0}, {}, 900},
      {"objectives", {}, no_marks, {true, 0}, {"objectives: the minimap drew no objective marks"}, 900},
      {"menus", {}, no_players, {true, 0}, {"menus: the server announced no other player to draw"}, 900},
      {"menus", util::fail("stock menu spawn: the player did not spawn"), good_run_document(), {true, 0},
       {"menus: stock menu spawn: the player did not spawn"}, 900},
      {"direct", {}, util::fail("the state document has no client.gpu_health: {}"), {false, 0},
       {"direct: the run's report failed: the state document has no client.gpu_health: {}",
        "direct: the client did not exit successfully: None"},
       std::nullopt},
      {"direct", {}, good_run_document(), {true, 3}, {"direct: the client did not exit successfully: Some(3)"}, 900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.run, fmt::join(c.failures, "|")));
    testkit::TempDir dir;
    std::filesystem::create_directories(dir.path() / c.run);
    std::ofstream(dir.path() / c.run / (std::string(c.run) + ".png")) << "png";
    StageReport report = StageReport::make("client-session", Status::Passed);
    std::vector<std::string> failures;
    judge_run(report, failures, c.run, dir.path(), c.steps, c.document, c.exit);
    EXPECT_EQ(failures, c.failures);
    const std::string metric = fmt::format("{}.snapshots", c.run);
    if (c.snapshots) {
      EXPECT_EQ(report.metrics[metric], *c.snapshots);
    } else {
      EXPECT_FALSE(report.metrics.contains(metric));
    }
    // The record always, then the screenshots on disk: direct_menu.png was never written.
    EXPECT_EQ(report.files, (std::vector<std::string>{fmt::format("{}/control-run.json", c.run),
                                                      fmt::format("{}/{}.png", c.run, c.run)}));
  }
}

TEST(ClientSessionStage, TheLaunchLineMustListThePerson) {
  struct Case {
    util::Result<void> check;
    std::optional<std::vector<std::string>> status;
    std::optional<std::string> problem;
  };
  const Case cases[] = {
      {{}, std::vector<std::string>{"num score ping name", "  0     0   12 CmdLineTest  127.0.0.1:5"}, std::nullopt},
      {util::fail("+connect did not join the server"), std::nullopt, "+connect did not join the server"},
      {{}, std::nullopt, "the server did not answer status"},
      {{}, std::vector<std::string>{"  1 0 0 bot CmdLineTest", "map: mp_ruins"},
       R"(the server does not list CmdLineTest after +connect: ["  1 0 0 bot CmdLineTest", "map: mp_ruins"])"},
      {{}, std::vector<std::string>{"  0 0 0 CmdLineTester"}, R"(the server does not list CmdLineTest after +connect: ["  0 0 0 CmdLineTester"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem.value_or("passes"));
    EXPECT_EQ(launch_line_problem(c.check, c.status), c.problem);
  }
}

// The client reads an exec script only by a name that stays inside its config folder: the launch line
// names the script it wrote there by the file name alone.
TEST(ClientSessionStage, TheLaunchLineExecsItsScriptByNameFromTheConfigFolder) {
  const std::filesystem::path folder = "/runs/client-session/cmdline";
  const std::vector<std::string> args = launch_line_args("127.0.0.1:28960");
  EXPECT_EQ(args, (std::vector<std::string>{"+set", "cg_fov", "75", "+exec", "cmdline.cfg", "+name", "CmdLineTest",
                                            "+connect", "127.0.0.1:28960"}));
  const auto exec = std::ranges::find(args, "+exec");
  ASSERT_NE(exec, args.end());
  ASSERT_NE(exec + 1, args.end());
  const std::filesystem::path name = *(exec + 1);
  EXPECT_EQ(name, name.filename()) << "a name with a folder could leave the config folder";

  const auto files = launch_line_files(folder);
  const auto script = std::ranges::find(files, control::config_folder(folder) / name,
                                        [](const auto& file) { return file.first; });
  ASSERT_NE(script, files.end()) << "the script the line names is not written into the config folder";
  EXPECT_EQ(script->second, "set zz_cmdline_exec ran\n");
  const auto profile = std::ranges::find(
      files, control::config_folder(folder) / "players" / "profiles" / "harness" / "config_mp.cfg",
      [](const auto& file) { return file.first; });
  ASSERT_NE(profile, files.end());
  EXPECT_EQ(profile->second, "seta cg_fov 65\n");
}

}  // namespace
}  // namespace harness::client_session

// The client-session stage's judgement of each run (its steps, its report and the client's exit) and its
// command-line run: the launch line, the files it lays out and what the server must list after it.
#include "harness/stages/client_hud/client_session_stage.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "harness/stages/common/client_session.h"
#include "harness/stages/common/testing/run_document.h"
#include "harness/stages/common/testing/stage_child.h"
#include "testkit/child.h"
#include "testkit/fake_orvik.h"
#include "testkit/temp_dir.h"

namespace harness::client_session {
namespace {

using control::Json;
using stage_testing::good_run_document;

// Feeds judge_run hand-made results, so no client is started. The expected failures are compared
// as a whole list, which checks their order and that nothing extra is reported; a snapshots value
// of nullopt means that the metric must be absent.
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
  // The key is removed instead of being set to 0, which pins down that an absent count is a
  // failure and not something to overlook.
  no_marks["hud"].erase("objective_marks");
  Json no_players = good_run_document();
  no_players["net"]["players_seen"] = Json::array();
  // Every good document carries 900 snapshots, and all rows with a document expect that metric,
  // even the one whose steps failed. The row without a document also has a client that did not
  // exit, so it expects two failures, the report's before the exit's.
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
    // Only the screenshot named after the run is written. It is the first one that each run may
    // leave, so all the cases can share one expected file list.
    std::ofstream(dir.path() / c.run / (std::string(c.run) + ".png")) << "png";
    StageReport report = StageReport::make("client-session", Status::Passed);
    std::vector<std::string> failures;
    judge_run(report, failures, c.run, dir.path(), c.steps, c.document, c.exit);
    EXPECT_EQ(failures, c.failures);
    const std::string metric = fmt::format("{}.snapshots", c.run);
    if (c.snapshots) {
      // Indexing adds a missing key with the value 0, so a lost metric shows up here as 0 against
      // 900. The other branch asks with contains, which adds nothing.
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
  // In the second row both inputs are bad and the client's text wins. The last two rows guard the
  // name match: a bot called CmdLineTest does not count as the person, and neither does the longer
  // name CmdLineTester.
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
  // This folder serves only as a prefix for the paths being compared; the test itself writes
  // nothing there.
  const std::filesystem::path folder = "/runs/client-session/cmdline";
  const std::vector<std::string> args = launch_line_args("127.0.0.1:28960");
  EXPECT_EQ(args, (std::vector<std::string>{"+set", "cg_fov", "75", "+exec", "cmdline.cfg", "+name", "CmdLineTest",
                                            "+connect", "127.0.0.1:28960"}));
  const auto exec = std::ranges::find(args, "+exec");
  ASSERT_NE(exec, args.end());
  // The script's name is read from the argument after "+exec", so that argument has to exist
  // before it is dereferenced.
  ASSERT_NE(exec + 1, args.end());
  const std::filesystem::path name = *(exec + 1);
  // A path equals its own filename only when it has no folder part: "sub/cmdline.cfg" would be
  // compared with "cmdline.cfg" and fail.
  EXPECT_EQ(name, name.filename()) << "a name with a folder could leave the config folder";

  const auto files = launch_line_files(folder);
  // The wanted path is built from the name found on the launch line, which ties the two functions
  // together: renaming the script in only one of them fails here. The lambda makes the search
  // compare the path of each pair.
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

// The stage whole, its client the fake program: it answers the state sections of a run in which all went
// well, the launch line's cvars and captures; its server a script that loads the map and lists the person.
struct WholeStage {
  // Has to stay the first member: members are initialised in the order of declaration, and the
  // default of server builds its path from this folder.
  testkit::TempDir dir;
  testkit::FakeControl control;
  std::optional<std::string> server = (dir / "orvik-server").string();  // ORVIK_SERVER; none: unset

  WholeStage() {
    dir.mkdir("install");
    // The script prints its map-loaded line at once and then answers its standard input line by
    // line. "status" lists the player under the name the launch line uses, "echo done" prints
    // "done", and "quit" ends it; other lines get no answer.
    dir.write("orvik-server",
              "#!/bin/sh\n"
              "echo 'map mp_ruins loaded in 5 ms, 0 script errors'\n"
              "while read -r line; do\n"
              "  case \"$line\" in\n"
              "    status) echo 'num score ping name'; echo '  0     0   12 CmdLineTest  127.0.0.1:5' ;;\n"
              "    echo\\ *) echo \"${line#echo }\" ;;\n"
              "    quit) exit 0 ;;\n"
              "  esac\n"
              "done\n");
    // A freshly written file is not executable, and the stage has to start this one as a program.
    std::filesystem::permissions(dir / "orvik-server", std::filesystem::perms::owner_all);
    const Json good = good_run_document();
    // The good document is taken apart into the sections the fake client serves, and their names
    // do not match its keys: "net" is served as "report", while "hud" lies under a "report" key
    // inside its own section.
    control.sections["client"] = Json{{"gpu_health", good["gpu_health"]}}.dump();
    control.sections["report"] = good["net"].dump();
    control.sections["hud"] = Json{{"report", good["hud"]}}.dump();
    control.sections["render"] = good["render"].dump();
    Json items = Json::array();
    // All the texts are visible at once in a single open menu, so one fixed section can serve the
    // whole walk through the menus.
    for (const char* text : {"RUINS", "Start New Server", "Start", "auto_assign", "Assault"}) {
      items.push_back(Json{{"menu", "main"}, {"visible", true}, {"text", text}, {"rect", {10, 10, 100, 20}}});
    }
    control.sections["menu"] = Json{{"open", {"main"}}, {"items", items}}.dump();
    // These are the values a working launch line leaves: 75 from "+set" and not the profile's 65,
    // and the mark set by the script. Each value carries its own quotes because it is stored as
    // JSON text.
    control.cvars = {{"cg_fov", R"("75")"}, {"zz_cmdline_exec", R"("ran")"}};
    control.capture_bytes = 2048;
  }

  StageReport run() {
    // The environment is prepared for a child process that runs the stage, so the changes do not
    // reach the test process or the tests after it.
    testkit::ChildEnv env = testkit::fake_orvik_control_env(dir, ORVIK_FAKE_CLIENT, control);
    if (server) {
      env.set["ORVIK_SERVER"] = *server;
    } else {
      // Unsetting the variable, and not merely leaving it alone, keeps a value from the tester's
      // own environment out of the child.
      env.unset.push_back("ORVIK_SERVER");
    }
    return stage_testing::run_stage_in_child(client_session::run, env,
                                             StageCtx{.stage_dir = dir / "stage", .install = dir / "install"});
  }
};

// The order matters, since whole lists are compared: runs as they stand in the stage's table, and
// within a run the record before its screenshots.
const std::vector<std::string> kRunFiles = {
    "direct/control-run.json", "direct/direct.png",  "direct/direct_menu.png",      "menus/control-run.json",
    "menus/menus.png",         "objectives/control-run.json", "objectives/objectives.png"};

TEST(ClientSessionWholeStage, EveryRunPassingAndTheLaunchLineJoiningPass) {
  WholeStage stage;
  const StageReport report = stage.run();
  EXPECT_EQ(report.status, Status::Passed) << report.reason.value_or("");
  EXPECT_EQ(report.metrics, (decltype(report.metrics){
                                {"direct.snapshots", 900}, {"menus.snapshots", 900}, {"objectives.snapshots", 900}}));
  // The launch line comes last in the stage, so its two logs follow the files of the three runs.
  std::vector<std::string> files = kRunFiles;
  files.insert(files.end(), {"cmdline/client.log", "cmdline/server.log"});
  EXPECT_EQ(report.files, files);
  ASSERT_EQ(report.notes.size(), 2u) << fmt::format("{}", fmt::join(report.notes, "\n"));
  // Only the beginning is compared because the port after the colon is known only at run time.
  EXPECT_TRUE(report.notes[0].starts_with("+set cg_fov 75 +exec cmdline.cfg +name CmdLineTest +connect 127.0.0.1:"))
      << report.notes[0];
  EXPECT_EQ(report.notes[1], kClosingNote);
  // The launch line reached the client as the stage wrote it.
  const std::string args = testkit::read_text(testkit::fake_orvik_dir(stage.dir) / "args.txt");
  EXPECT_NE(args.find("+set\ncg_fov\n75\n+exec\ncmdline.cfg\n+name\nCmdLineTest\n+connect\n127.0.0.1:"),
            std::string::npos)
      << args;
}

TEST(ClientSessionWholeStage, TheStageFailsOnWhatARunOrTheLaunchLineLacks) {
  struct Case {
    std::string_view label;
    // Spoils one thing in an otherwise passing stage before it runs, so the failure that follows
    // comes from that change alone.
    std::function<void(WholeStage&)> change;
    std::string reason;
    std::vector<std::string> files;
  };
  std::vector<std::string> with_launch_line = kRunFiles;
  with_launch_line.insert(with_launch_line.end(), {"cmdline/client.log", "cmdline/server.log"});
  // The first two rows break one check each while the clients still run, so all three metrics
  // remain; a missing server program only costs the launch line's logs. An empty reason marks the
  // row in which no client answers, where the text is checked in pieces.
  const Case cases[] = {
      {"no objective marks",
       [](WholeStage& s) {
         Json hud = good_run_document()["hud"];
         hud.erase("objective_marks");
         s.control.sections["hud"] = Json{{"report", hud}}.dump();
       },
       "objectives: the minimap drew no objective marks", with_launch_line},
      {"no server program", [](WholeStage& s) { s.server = (s.dir / "no-such-server").string(); },
       "command line: orvik-server binary not found next to the harness", kRunFiles},
      {"no channel", [](WholeStage& s) { s.control.mode = "exit 3"; }, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WholeStage stage;
    c.change(stage);
    const StageReport report = stage.run();
    EXPECT_EQ(report.status, Status::Failed);
    ASSERT_TRUE(report.reason.has_value());
    if (c.reason.empty()) {
      // Each run names its launch error; no files or metrics appear for a client that never answered.
      for (const std::string_view run : {"direct: ", "; menus: ", "; objectives: ", "; command line: "}) {
        // The leading "; " shows that the text follows an earlier failure, so a failed launch did
        // not end the stage.
        EXPECT_NE(report.reason->find(run), std::string::npos) << *report.reason;
      }
      EXPECT_TRUE(report.metrics.empty());
    } else {
      EXPECT_EQ(report.reason, c.reason);
      EXPECT_EQ(report.metrics.size(), 3u);
    }
    EXPECT_EQ(report.files, c.files);
    // Calling back() on an empty vector is undefined, so an empty list has to stop the test here.
    ASSERT_FALSE(report.notes.empty());
    EXPECT_EQ(report.notes.back(), kClosingNote);
  }
}

}  // namespace
}  // namespace harness::client_session

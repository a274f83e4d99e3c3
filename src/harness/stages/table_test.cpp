#include "harness/stages/table.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace harness {
namespace {

// The table as the driver's documentation gives it: row, name, kind, time-out in seconds, default suite.
constexpr std::string_view kRows = R"(0 asset-load function 1800 yes
1 headless-bots script 600 yes
2 net-loopback function 300 yes
3 net-match function 600 yes
4 net-mantle function 600 yes
5 net-objective function 600 yes
6 net-hardening function 600 yes
7 net-rcon function 600 yes
8 net-master function 600 yes
9 net-info function 600 yes
10 net-items function 600 yes
11 net-turret function 600 yes
12 net-triggers function 600 yes
13 net-vote function 600 yes
14 script-pool function 1200 yes
15 net-ui function 600 yes
16 script-builtins function 600 yes
17 net-killcam function 600 yes
18 net-perks function 600 yes
19 net-antilag function 600 yes
20 net-mover function 360 yes
21 headless-bots-sd script 300 yes
22 headless-sd-objective script 300 yes
23 headless-sab-objective script 300 yes
24 client-objective function 360 yes
25 headless-hardpoint script 300 yes
26 headless-airstrike script 300 yes
27 headless-helicopter script 300 yes
28 client-hardpoint function 360 yes
29 client-heli function 420 yes
30 client-brush function 360 yes
31 client-missile function 420 yes
32 client-flythrough function 1200 yes
33 client-models function 480 yes
34 client-garage function 480 yes
35 client-viewmodel function 480 yes
36 audio function 180 yes
37 client-ui function 480 yes
38 client-session function 600 yes
39 client-gfx function 480 yes
40 client-clear function 480 yes
41 client-smoke function 480 yes
42 client-foliage function 240 yes
43 client-hud function 600 yes
44 client-commands function 480 yes
45 client-ingame-menu function 480 yes
46 client-frontend function 240 yes
47 client-leave function 480 yes
48 client-error function 720 yes
49 client-custom-class function 480 yes
50 client-equipment function 480 yes
51 client-menu-match function 480 yes
52 client-sd-rounds function 720 yes
53 client-fx function 300 yes
54 client-load function 600 yes
55 client-input function 120 yes
56 client-match function 600 yes
57 client-dedicated function 900 yes
58 web-client function 720 yes
59 web-join function 720 yes
60 web-download function 1200 yes
61 web-match function 1500 yes
62 control-channel function 480 yes
63 server-control function 480 yes
64 client-host-console function 720 yes
65 headless-bots-32 script 600 no
66 selftest-crash function 60 no
67 selftest-hang function 3 no
68 selftest-warn function 60 no
69 selftest-panic function 60 no
)";

TEST(StageTable, RowsAsDocumented) {
  std::string rows;
  for (std::size_t i = 0; i < stage_table().size(); ++i) {
    const StageDef& row = stage_table()[i];
    ASSERT_NE(row.kind, StageKind::CheckedScript) << row.name;
    fmt::format_to(std::back_inserter(rows), "{} {} {} {} {}\n", i, row.name,
                   row.kind == StageKind::Script ? "script" : "function", row.timeout.count(),
                   row.in_default_suite ? "yes" : "no");
    EXPECT_EQ(row.needs_install, row.name == "asset-load") << row.name;
    EXPECT_EQ(row.kind == StageKind::Script, !row.script.empty()) << row.name;
    EXPECT_FALSE(row.description.empty()) << row.name;
    EXPECT_EQ(row.description.find('\n'), std::string_view::npos) << row.name;
    for (const char c : row.name) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') << row.name;
  }
  EXPECT_EQ(rows, kRows);
  EXPECT_EQ(stage_table().size(), kStageCount);
}

TEST(StageTable, FindStageComparesWholeNamesExactly) {
  ASSERT_NE(suite::find_stage("net-match"), nullptr);
  EXPECT_EQ(suite::find_stage("net-match")->name, "net-match");
  EXPECT_EQ(suite::find_stage("selftest-panic"), &stage_table().back());
  for (const std::string_view miss : {"Net-Match", "NET-MATCH", "net-match ", " net-match", "net", "", "net-match\n"}) {
    EXPECT_EQ(suite::find_stage(miss), nullptr) << '"' << miss << '"';
  }
}

TEST(StageTable, DefaultSuiteIsTheFirst65Rows) {
  const std::vector<Selection> suite = suite::default_stages();
  ASSERT_EQ(suite.size(), 65u);
  for (std::size_t i = 0; i < suite.size(); ++i) {
    EXPECT_EQ(suite[i], Selection::of_stage(stage_table()[i].name));
  }
  EXPECT_EQ(suite.front().stage, "asset-load");
  EXPECT_EQ(suite.back().stage, "client-host-console");
}

// The command lines of each embedded script, in order; comment lines and line ends aside.
std::vector<std::string> command_lines(std::string_view script) {
  std::vector<std::string> lines;
  while (!script.empty()) {
    const auto end = script.find("\r\n");
    EXPECT_NE(end, std::string_view::npos) << "the last line ends in CR LF";
    if (end == std::string_view::npos) break;
    const std::string_view line = script.substr(0, end);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string_view::npos) << "a bare CR or LF in " << line;
    if (!line.starts_with("//") && !line.starts_with("#")) lines.emplace_back(line);
    script.remove_prefix(end + 2);
  }
  return lines;
}

TEST(StageTable, EmbeddedScripts) {
  const std::map<std::string_view, std::vector<std::string>> expected = {
      {"headless-bots",
       {"set g_gametype war", "set scr_war_timelimit 2", "set scr_war_scorelimit 0",
        "set sv_mapRotation \"gametype war map mp_ruins gametype war map mp_ruins\"", "map mp_ruins", "bots 18",
        "wait 100s", "status", "expect kills 1", "expect respawns 1", "wait 80s", "status", "expect rounds 1", "quit"}},
      {"headless-bots-sd",
       {"set g_gametype sd", "set scr_sd_timelimit 0", "set scr_sd_scorelimit 0", "set scr_sd_roundlimit 0",
        "map mp_ruins", "bots 20", "wait 45s", "status", "expect kills 1", "expect respawns 1", "quit"}},
      {"headless-sd-objective",
       {"set g_gametype sd", "set scr_sd_timelimit 2", "set scr_sd_scorelimit 0", "set scr_sd_roundlimit 0",
        "map mp_ruins", "bots 8", "until plants 1 600", "until defuses 1 2000", "expect plants 1", "expect defuses 1",
        "quit"}},
      {"headless-sab-objective",
       {"set g_gametype sab", "set scr_sab_timelimit 0", "set scr_sab_scorelimit 0", "map mp_ruins", "bots 8",
        "until playing 8 60", "set bot_idle 1", "devrun 3", "devtele axis sab_bomb_pickup", "devrun 2",
        "devtele axis sab_bomb_allies", "until plants 1 30", "expect plants 1", "devtele allies sab_bomb_allies",
        "until defuses 1 60", "expect defuses 1", "quit"}},
      {"headless-hardpoint",
       {"set g_gametype war", "set scr_war_timelimit 0", "set scr_war_scorelimit 0", "map mp_ruins", "bots 12",
        "until hardpoints 1 300", "expect hardpoints 1", "quit"}},
      {"headless-airstrike",
       {"set g_gametype war", "set scr_war_timelimit 0", "set scr_war_scorelimit 0", "map mp_ruins", "bots 12",
        "until playing 12 60", "devhardpoint 0 airstrike_mp", "until airstrikes 1 600", "expect airstrikes 1", "quit"}},
      {"headless-helicopter",
       {"set g_gametype war", "set scr_war_timelimit 0", "set scr_war_scorelimit 0", "set scr_heli_maxhealth 400",
        "set scr_heli_armor 20", "map mp_ruins", "bots 12", "until playing 12 60", "devhardpoint 0 helicopter_mp",
        "until helicopters 1 200", "until heli_shots 1 300", "expect heli_shots 1", "until heli_crashes 1 600",
        "expect heli_crashes 1", "quit"}},
      {"headless-bots-32",
       {"set sv_maxclients 32", "set g_gametype war", "set scr_war_timelimit 10", "map mp_ruins", "bots 32",
        "until playing 32 90", "wait 90s", "status", "expect kills 1", "quit"}},
  };
  std::set<std::string_view> seen;
  for (const StageDef& row : stage_table()) {
    if (row.kind != StageKind::Script) continue;
    SCOPED_TRACE(row.name);
    seen.insert(row.name);
    ASSERT_TRUE(expected.contains(row.name));
    EXPECT_EQ(command_lines(row.script), expected.at(row.name));
    EXPECT_TRUE(row.script.starts_with("//")) << "each script says what it plays";
  }
  EXPECT_EQ(seen.size(), expected.size());
}

// Until each stage's own code is there, its row reads Skipped with a reason that says so: never Passed, so
// a run that reaches it fails unless --allow-skip names it.
TEST(StageTable, UnbuiltRowsReadSkippedNeverPassed) {
  const StageCtx ctx{.stage_dir = "/nonexistent/stage", .install = std::nullopt};
  for (const StageDef& row : stage_table()) {
    SCOPED_TRACE(row.name);
    // The built ones (the self-tests crash, hang and panic on purpose) are run by the program's own tests.
    if (row.function != nullptr) continue;
    const StageReport report = stages::run_row(row, ctx);
    EXPECT_EQ(report.name, row.name);
    EXPECT_EQ(report.status, Status::Skipped);
    EXPECT_EQ(report.reason, fmt::format("stage {} is not built yet", row.name));
  }
}

util::Result<StageReport> passes(const StageCtx& ctx) {
  StageReport report = StageReport::make("from-function", Status::Passed);
  report.notes.push_back(ctx.stage_dir.string());
  return report;
}
util::Result<StageReport> errs(const StageCtx&) { return util::fail("cannot open the stage folder"); }

TEST(StageTable, FunctionRowsRunTheirFunction) {
  const StageCtx ctx{.stage_dir = "/runs/01-x", .install = std::nullopt};
  StageDef row{.kind = StageKind::Function, .function = passes, .script = {}, .timeout = WholeSeconds(1), .name = "x",
               .description = "x", .needs_install = false, .in_default_suite = true};
  const StageReport passed = stages::run_row(row, ctx);
  EXPECT_EQ(passed.status, Status::Passed);
  EXPECT_EQ(passed.notes, std::vector<std::string>{"/runs/01-x"});
  row.function = errs;
  EXPECT_EQ(stages::run_row(row, ctx), StageReport::failed("x", "cannot open the stage folder"));
}

TEST(StageTable, CheckedScriptRowsAreCheckedWithoutAServer) {
  const StageCtx ctx{.stage_dir = "/runs/01-x", .install = std::nullopt};
  const StageDef row{.kind = StageKind::CheckedScript, .function = nullptr, .script = "// a script\r\nwait 0\r\nstatus\r\n",
                     .timeout = WholeSeconds(1), .name = "x", .description = "x", .needs_install = false,
                     .in_default_suite = true};
  const StageReport report = stages::run_row(row, ctx);
  EXPECT_EQ(report.status, Status::Failed);
  EXPECT_EQ(report.reason, "line 3: unknown command \"status\": the console does not accept it");
  EXPECT_EQ(report.commands.size(), 2u);
}

TEST(StageTable, TheSelfTestsAreTheDriversOwnFunctions) {
  for (const std::string_view name : {"selftest-crash", "selftest-hang", "selftest-warn", "selftest-panic"}) {
    SCOPED_TRACE(name);
    const StageDef* row = suite::find_stage(name);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->kind, StageKind::Function);
    EXPECT_NE(row->function, nullptr);
    EXPECT_FALSE(row->in_default_suite);
  }
  EXPECT_EQ(suite::find_stage("selftest-warn")->function(StageCtx{.stage_dir = "/x", .install = std::nullopt})->status,
            Status::Passed);
}

}  // namespace
}  // namespace harness

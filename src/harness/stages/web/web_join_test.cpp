// The web-join and web-download stages: the page address, the server's set-up, the judgement of the
// visits from the page's report and the server's counts, and the custom-map install.
#include "harness/stages/web/web_join.h"

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "testkit/temp_dir.h"

namespace harness::web_join {
namespace {

using Json = nlohmann::json;

// The hash "ab%2Bc" comes out unchanged: page_address does no encoding of its own, and encoding it
// again would turn the percent sign into %25.
TEST(WebJoinPage, AddressAndSetUp) {
  EXPECT_EQ(page_address(4433, "ab%2Bc"),
            "http://localhost:18091/?dev-install=/install&autostart&debug&backend=webgl&seed=%7B%22players%2Fprofiles%2F"
            "default%2Fconfig_mp.cfg%22%3A%22seta%20cg_fov%20%5C%2275%5C%22%5Cn%22%7D&connect=127.0.0.1:4433&cert=ab%2Bc"
            "&report=15&args=--autoplay%20--duration%20100000%20--no-sound");
  EXPECT_EQ(setup_lines(map_of(kDownload)),
            (std::vector<std::string>{"set sv_mapRotation \"gametype war map mp_ruinscopy\"", "set g_gametype war",
                                      "set scr_war_timelimit 0", "set scr_war_scorelimit 0", "set sv_allowDownload 1",
                                      "map mp_ruinscopy"}));
  EXPECT_EQ(map_of(kJoin), "mp_ruins");
}

// Covers the ways a reader gives up: NaN for numbers and an empty list for "saved", never an
// error. "nothing received" ends in the searched word, so there is no following word to read.
TEST(WebJoinPage, ReportReaders) {
  const Json numbers = {{"n", 3.5}, {"t", "7"}, {"bad", "x"}, {"flag", true}};
  EXPECT_EQ(report_number(&numbers["n"]), 3.5);
  EXPECT_EQ(report_number(&numbers["t"]), 7);
  EXPECT_TRUE(std::isnan(report_number(&numbers["bad"])));
  EXPECT_TRUE(std::isnan(report_number(&numbers["flag"])));
  EXPECT_TRUE(std::isnan(report_number(nullptr)));
  EXPECT_EQ(received_count("open, sent 10 received 42 datagrams"), 42);
  EXPECT_TRUE(std::isnan(received_count("open, nothing received")));
  EXPECT_TRUE(std::isnan(received_count("closed")));
  EXPECT_EQ(saved_paths(Json{{"saved", {"a.ff", 3, "b.ff"}}}), (std::vector<std::string>{"a.ff", "b.ff"}));
  // A lone string is not taken for a list of one.
  EXPECT_TRUE(saved_paths(Json{{"saved", "a.ff"}}).empty());
}

Json page(std::string_view canvas = "1280x720", double fov_x = 91.4) {
  return {{"overlay",
           {{"spawned at (ms)", 5200},
            {"net snapshots", 120},
            {"net", "open, received 300 datagrams"},
            {"CPU ms/frame (last 60)", "3.2"},
            {"wasm memory MiB", 128},
            {"frames", 900},
            {"surfaces drawn", 1500},
            {"backend", "webgl2"},
            {"canvas", canvas},
            {"fov_x", fov_x},
            {"net phase", "spawned"}}},
          {"saved", Json::array()}};
}

// The server's side of a good visit, whatever the page reported. Of the counters, judge_visits
// reads the first (500 snapshots out) and the fourth (10 joins).
web_match::BrowserRun visit(std::optional<Json> report) {
  return {.first_spawn_ms = 4800.25, .server_net = web_match::NetCounters{500, 1, 2, 10, 0, 0},
          .page_report = std::move(report), .peak_clients = 1, .final_clients = 1};
}

// 4800.25 must appear as 4800.250, since the note has three fixed decimals.
TEST(WebJoinVerdict, AGoodVisitPassesWithItsMetrics) {
  const StageReport report = judge_visits(kJoin, visit(page()), std::nullopt);
  EXPECT_EQ(report.status, Status::Passed) << report.reason.value_or("");
  EXPECT_EQ(report.metrics.at("connect_ms"), 5200);
  EXPECT_EQ(report.metrics.at("page_datagrams_in"), 300);
  EXPECT_EQ(report.metrics.at("cpu_ms"), 3.2);
  EXPECT_EQ(report.metrics.at("server_snapshots_out"), 500);
  EXPECT_EQ(report.metrics.at("server_joins"), 10);
  EXPECT_EQ(report.metrics.at("fov_x"), 91.4);
  EXPECT_EQ(report.notes,
            (std::vector<std::string>{"\"webgl2\"; page: open, received 300 datagrams; server saw a person playing at "
                                      "4800.250 ms"}));
}

// Reasons are compared as whole texts, so the order of the checks and the "; " between problems
// are part of what is tested.
TEST(WebJoinVerdict, EveryProblemInCheckOrder) {
  // The expected angle is about 91.31, so 91.1 misses it by 0.21, just over the 0.2 allowed.
  Json bad_page = page("1280x720", 91.1);
  bad_page["overlay"]["net phase"] = "connecting";
  bad_page["overlay"]["net"] = "closed";
  // One below the least count that passes.
  bad_page["overlay"]["net snapshots"] = 14;
  // A zero given as text: it has to be read as a number before it can count as no surfaces.
  bad_page["overlay"]["surfaces drawn"] = "0";
  web_match::BrowserRun lonely = visit(bad_page);
  lonely.first_spawn_ms.reset();
  lonely.final_clients = 0;
  lonely.server_net->at(0) = 0;
  // Differs from the final count of 0, so the "(2 connected)" in the reason shows that the peak is
  // reported.
  lonely.peak_clients = 2;
  struct Case {
    std::string_view label;
    WebJoinConfig config;
    web_match::BrowserRun first;
    std::optional<web_match::BrowserRun> second;
    std::string reason;
  };
  Json downloaded = page();
  // Braces around one string make a JSON array of one entry, which saved_paths needs; a bare
  // string would read as nothing saved.
  downloaded["saved"] = {"usermaps/mp_ruinscopy/mp_ruinscopy.ff"};
  Json second_unspawned = page();
  second_unspawned["overlay"]["net phase"] = "loading";
  // Spawned like a good visit, so the repeated download is its only problem.
  Json second_downloaded = page();
  second_downloaded["saved"] = {"usermaps/mp_ruinscopy/mp_ruinscopy.ff"};
  // The first case uses kDownload with no second visit, yet only the missing report is named,
  // because the judgement ends there. "everything wrong" runs as kJoin, so the download checks add
  // nothing to its list.
  const Case cases[] = {
      {"no page report", kDownload, visit(std::nullopt), std::nullopt,
       "no page report within 400 s; server saw 1 people, one playing: true"},
      {"everything wrong", kJoin, lonely, std::nullopt,
       "the field of view is 91.1, not the 91.3 the kept settings (cg_fov 75) give on a 1280x720 canvas; the page's net "
       "phase is \"connecting\"; the WebTransport state is `closed`; only 14 snapshots reached the page; the page drew "
       "no surfaces; the server never had a person playing (2 connected); the server lost the browser's client; the "
       "server sent no snapshots"},
      {"a canvas without x", kJoin, visit(page("1280*720")), std::nullopt,
       "the field of view is 91.4, not the NaN the kept settings (cg_fov 75) give on a NaNxNaN canvas"},
      {"the map never downloaded and no second visit", kDownload, visit(page()), std::nullopt,
       "the first visit did not download usermaps/mp_ruinscopy/mp_ruinscopy.ff (it kept []); the second visit gave no "
       "report"},
      {"a second visit that never spawned", kDownload, visit(downloaded), visit(second_unspawned),
       "the second visit's net phase is \"loading\""},
      {"a second visit that downloaded again", kDownload, visit(downloaded), visit(second_downloaded),
       "the second visit downloaded [\"usermaps/mp_ruinscopy/mp_ruinscopy.ff\"] instead of finding it kept in the browser"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const StageReport report = judge_visits(c.config, c.first, c.second);
    EXPECT_EQ(report.name, c.config.name);
    EXPECT_EQ(report.status, Status::Failed);
    EXPECT_EQ(report.reason, c.reason);
  }
  // The passing counterpart of the download cases: the map is saved on the first visit and nothing
  // on the second.
  EXPECT_EQ(judge_visits(kDownload, visit(downloaded), visit(page())).status, Status::Passed);
  // This visit fails, but its note is still written, with NaN in place of the spawn time.
  web_match::BrowserRun never_playing = visit(page());
  never_playing.first_spawn_ms.reset();
  EXPECT_EQ(judge_visits(kJoin, never_playing, std::nullopt).notes.back(),
            "\"webgl2\"; page: open, received 300 datagrams; server saw a person playing at NaN ms");
}

TEST(WebDownloadInstall, TheGameInstallIsLinkedAndTheMapCopied) {
  testkit::TempDir install;
  testkit::TempDir work;
  // An install without mp_ruins.ff gives a value holding nothing, not an error; run turns that
  // into Skipped.
  EXPECT_EQ(build_download_install(install.path(), work.path()).value(), std::nullopt);

  install.write("zone/english/mp_ruins.ff", std::string_view("zone bytes"));
  install.write("main/iw_00.zqd", std::string_view("archive"));
  install.write("usermaps/other/other.ff", std::string_view("theirs"));
  const auto built = build_download_install(install.path(), work.path());
  ASSERT_TRUE(built) << built.error().text();
  ASSERT_TRUE(*built);
  const auto root = **built;
  EXPECT_EQ(root, work / "install");
  EXPECT_EQ(testkit::read_text(root / "main" / "iw_00.zqd"), "archive");
  EXPECT_EQ(testkit::read_text(root / "usermaps" / "mp_ruinscopy" / "mp_ruinscopy.ff"), "zone bytes");
  // The install's own custom maps are left out of the server's copy.
  EXPECT_FALSE(std::filesystem::exists(root / "usermaps" / "other"));
  // The new map must appear only in the work folder; a linked usermaps would have put it here too.
  EXPECT_FALSE(std::filesystem::exists(install / "usermaps" / "mp_ruinscopy"));
  // Removing the work folder removes the links, never what they lead to.
  std::filesystem::remove_all(work / "install");
  // Still readable through its original path, so only the link was removed.
  EXPECT_EQ(testkit::read_text(install / "main" / "iw_00.zqd"), "archive");
}

// The paths in `both` are never created or started: each call here returns before the tools are
// used.
TEST(WebJoinStage, SkipsWithoutItsTools) {
  testkit::TempDir dir;
  const StageCtx ctx{.stage_dir = dir / "stage", .install = std::nullopt};
  const web_match::WebTools both{.web_dir = dir / "web", .browser = dir / "chromium"};
  // Tools and install are all missing, and the web build is named because it is checked first.
  const auto join = run(ctx, kJoin, {});
  ASSERT_TRUE(join);
  EXPECT_EQ(join->status, Status::Skipped);
  EXPECT_EQ(join->reason, std::string(web_match::kNoWebBuild));
  const auto download = run(ctx, kDownload, both);
  ASSERT_TRUE(download);
  EXPECT_EQ(download->name, "web-download");
  EXPECT_EQ(download->reason, std::string(web_match::kNoInstall));
  testkit::TempDir install;
  // The install exists but is empty, so this gets past the tool checks and stops at
  // build_download_install, before a server is made.
  const auto no_map = run({.stage_dir = dir / "stage", .install = install.path()}, kDownload, both);
  ASSERT_TRUE(no_map);
  EXPECT_EQ(no_map->status, Status::Skipped);
  EXPECT_EQ(no_map->reason, "the install has no zone/english/mp_ruins.ff to copy as a custom map");
}

}  // namespace
}  // namespace harness::web_join

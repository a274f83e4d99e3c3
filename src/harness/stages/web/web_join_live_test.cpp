// web-join and web-download whole, on the machine's Chromium and a stand-in browser build the test writes:
// its serve.py prints each report the page posts as a "REPORT {json}" line, and its page posts one made up
// of the overlay a joined page shows and the map it kept, which it keeps in its own storage so that a
// second visit in the same profile finds it and keeps nothing. The stand-in page plays no game: what the
// stages read from the page is checked, and the server's side fails as it must when no browser joined.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/stages/web/testing/stand_in_build.h"
#include "harness/stages/web/web_join.h"
#include "testkit/browser.h"
#include "testkit/gpu/gpu.h"
#include "testkit/install/main_job.h"
#include "testkit/temp_dir.h"

namespace harness::web_join {
namespace {

// The map is kept in IndexedDB, whose write is done once its transaction completes: the report goes after
// it, since the stage ends the browser as soon as the report is in.
constexpr std::string_view kJoinPage = R"html(<html><body><script>
const overlay = {"spawned at (ms)": 1500, "net snapshots": 40, "net": "open, received 212 datagrams",
                 "CPU ms/frame (last 60)": "6.5", "wasm memory MiB": 96, "frames": 300, "surfaces drawn": 57,
                 "backend": "webgl2", "canvas": "1280x720", "fov_x": 91.4, "net phase": "spawned"};
const map = "usermaps/mp_ruinscopy/mp_ruinscopy.ff";
const opened = indexedDB.open("install", 1);
opened.onupgradeneeded = () => opened.result.createObjectStore("files");
opened.onsuccess = () => {
  const files = opened.result.transaction("files", "readwrite").objectStore("files");
  const found = files.get(map);
  found.onsuccess = () => {
    const kept = found.result !== undefined;
    if (!kept) files.put("map bytes", map);
    files.transaction.oncomplete = () =>
      fetch("/report", {method: "POST", body: JSON.stringify({overlay, saved: kept ? [] : [map]})});
  };
};
</script></body></html>
)html";

// What the server side says when no browser joined it: the stand-in page never connects.
constexpr std::string_view kServerUnjoined =
    "the server never had a person playing (0 connected); the server lost the browser's client; the server sent no "
    "snapshots";

TEST(WebJoinLive, BothStagesReadThePagesReportsAndWebDownloadVisitsTwice) {
  const auto browser = testkit::find_chromium();
  if (!browser) {
    if (testkit::gpu::in_ci()) FAIL() << "no Chromium on this machine";
    GTEST_SKIP() << "no Chromium on this machine";
  }
  testkit::TempDir dir;
  web_testing::stand_in_build(dir, kJoinPage);
  testkit::synthetic_install(dir / "install");
  for (const WebJoinConfig& config : {kJoin, kDownload}) {
    const StageCtx ctx{.stage_dir = dir.mkdir(config.name), .install = dir / "install"};
    const auto report = run(ctx, config, {.web_dir = dir / "web", .browser = *browser});
    ASSERT_TRUE(report) << config.name << ": " << report.error().message;
    EXPECT_EQ(report->status, Status::Failed) << config.name;
    // web-download's first visit kept the map and its second found it: no problem of the page's.
    ASSERT_EQ(report->reason, std::string(kServerUnjoined)) << config.name;
    EXPECT_EQ(report->metrics.at("connect_ms"), 1500) << config.name;
    EXPECT_EQ(report->metrics.at("snapshots"), 40) << config.name;
    EXPECT_EQ(report->metrics.at("page_datagrams_in"), 212) << config.name;
    EXPECT_EQ(report->metrics.at("cpu_ms"), 6.5) << config.name;
    EXPECT_EQ(report->metrics.at("wasm_mib"), 96) << config.name;
    EXPECT_EQ(report->metrics.at("surfaces"), 57) << config.name;
    EXPECT_EQ(report->metrics.at("fov_x"), 91.4) << config.name;
    EXPECT_EQ(report->metrics.at("server_people"), 0) << config.name;
    ASSERT_FALSE(report->notes.empty()) << config.name;
    EXPECT_TRUE(report->notes[0].starts_with("\"webgl2\"; page: open, received 212 datagrams; server saw a person playing at "))
        << report->notes[0];
    EXPECT_TRUE(std::filesystem::exists(ctx.stage_dir / "wt-info.json")) << config.name;
  }
}

}  // namespace
}  // namespace harness::web_join

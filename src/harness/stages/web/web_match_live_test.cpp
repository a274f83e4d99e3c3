// The web-match stage whole, on the machine's Chromium, the real client and a stand-in browser build the test
// writes: a serve.py that serves one page and answers the control endpoint (each state path from a fixed
// table, every wait at once), a page with its canvas, and a placeholder wasm. The stage opens the page
// without and with the control flag, probes the browser's adapter over the DevTools pipe, plays its match
// steps, and runs the native client on the synthetic install for the HUD parity.
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "harness/control/json_member.h"
#include "harness/perf/perf.h"
#include "harness/stages/web/testing/stand_in_build.h"
#include "harness/stages/web/web_match.h"
#include "testkit/browser.h"
#include "testkit/child.h"
#include "testkit/gpu/gpu.h"
#include "testkit/install/main_job.h"
#include "testkit/temp_dir.h"
#include "testkit/xvfb.h"

namespace harness::web_match {
namespace {

constexpr std::string_view kCanvasPage = "<html><body><canvas width=\"64\" height=\"64\"></canvas></body></html>\n";

TEST(WebMatchLive, TheProbeTheMatchStepsAndTheNativeParityRun) {
  const auto browser = testkit::find_chromium();
  if (!browser) {
    if (testkit::gpu::in_ci()) FAIL() << "no Chromium on this machine";
    GTEST_SKIP() << "no Chromium on this machine";
  }
  if (const auto problem = testkit::gpu::unavailable()) {
    if (testkit::gpu::in_ci()) FAIL() << *problem;
    GTEST_SKIP() << *problem;
  }
  const testkit::XvfbDisplay display(1280, 720);
  if (!display.ready()) GTEST_SKIP() << display.problem();
  testkit::TempDir dir;
  const nlohmann::json state = {
      {"client", {{"frames", 3}, {"gpu", {{"backend", "webgl2"}, {"name", "stand-in"}}}, {"size", {1280, 720}}}},
      {"parity", {{"hud_drawn", {81, 119, 159}}, {"moved", 42.5}, {"fire_events", 3}}}};
  web_testing::stand_in_build(dir, kCanvasPage, state);
  testkit::synthetic_install(dir / "install");
  const testkit::ScopedEnv env({.set = {{"ORVIK_CLIENT", ORVIK_CLIENT_BINARY},
                                        {"HOME", (dir / "home").string()},
                                        {"XDG_CONFIG_HOME", (dir / "home/config").string()},
                                        {"SDL_VIDEODRIVER", "x11"},
                                        {"ASAN_OPTIONS", "detect_leaks=0"}},
                                .unset = {"ORVIK_LOG_DIR", "WAYLAND_DISPLAY"}});
  const StageCtx ctx{.stage_dir = dir / "stage", .install = dir / "install"};
  const auto report = run_with(ctx, {.web_dir = dir / "web", .browser = *browser});
  ASSERT_TRUE(report) << report.error().message;
  const std::filesystem::path folder = ctx.stage_dir / "web-match";
  EXPECT_NE(testkit::read_text(folder / "control-disabled.json").find("\"ready\": true"), std::string::npos);
  EXPECT_EQ(testkit::read_text(folder / "browser-parity.json"),
            "{\n  \"fire_events\": 3,\n  \"hud_drawn\": [\n    81,\n    119,\n    159\n  ],\n  \"moved\": 42.5\n}");
  // The frame wait, the client state, three match steps and the parity record at least: a wait the page
  // did not answer in time is asked again.
  EXPECT_GE(report->metrics.at("requests"), 6);
  EXPECT_TRUE(report->metrics.contains("first_frame_ms"));
  ASSERT_FALSE(report->notes.empty());
  EXPECT_EQ(report->notes[0], "gpu \"webgl2\" (\"stand-in\"), canvas [1280,720]");

  // The native client played its match to the end and left its report.
  const auto native = perf::read_json(folder / "native/client.json");
  ASSERT_TRUE(native) << native.error() << "; see " << folder / "native/client.log";
  const nlohmann::json& drawn = control::member_or_null(control::member_or_null(*native, "hud"), "drawn");
  std::vector<std::string> lacking;
  for (const std::int64_t item : kGameplayOwnerdraws) {
    const nlohmann::json& count = control::member_or_null(drawn, std::to_string(item));
    if (!count.is_number() || count.get<double>() <= 0) lacking.push_back(std::to_string(item));
  }
  // The gameplay items of the installed HUD menu, drawn while the native match was live.
  ASSERT_TRUE(lacking.empty()) << fmt::format("the native client never drew {}: ", fmt::join(lacking, ", ")) << drawn.dump();
  EXPECT_EQ(report->status, Status::Passed) << report->reason.value_or("") << "; see " << folder;
  for (const char* metric : {"seconds", "native_moved", "native_path", "native_shots", "native_hud_drawn",
                             "parity_hud_missing", "parity_hud_extra"}) {
    EXPECT_TRUE(report->metrics.contains(metric)) << metric;
  }
  // The stand-in page drew only the three gameplay items, all of which the native HUD drew among its others.
  EXPECT_EQ(report->metrics.at("parity_hud_extra"), 0);
  EXPECT_EQ(report->metrics.at("parity_hud_missing"), report->metrics.at("native_hud_drawn") - 3);
  EXPECT_GT(report->metrics.at("native_hud_drawn"), 3);
  ASSERT_EQ(report->notes.size(), 2u);
  EXPECT_TRUE(report->notes[1].starts_with("measured native/browser parity (mp_ruins war, 3 bots): native moved "))
      << report->notes[1];
  EXPECT_EQ(report->files, (std::vector<std::string>{"web-match/control-disabled.json", "web-match/control-disabled-browser.log",
                                                     "web-match/native/client.json", "web-match/native/client.log",
                                                     "web-match/browser.log"}));
}

}  // namespace
}  // namespace harness::web_match

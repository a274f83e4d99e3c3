// The web-client stage whole, on the machine's Chromium and a stand-in browser build the test writes: a
// serve.py that serves one page and prints the page's posted report as a "REPORT {json}" line, a page that
// posts the report its back end asks for, and a placeholder wasm. The stage starts the web server, probes
// each back end over the DevTools pipe and records what the page reported.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/stages/web/testing/stand_in_build.h"
#include "harness/stages/web/web_client.h"
#include "testkit/browser.h"
#include "testkit/gpu/gpu.h"
#include "testkit/temp_dir.h"

namespace harness::web_client {
namespace {

constexpr std::string_view kPage = R"html(<html><body><canvas width="64" height="64"></canvas><script>
const backend = new URLSearchParams(location.search).get("backend");
const report = backend === "webgpu"
    ? {adapter: null, unavailable: true}
    : {adapter: {vendor: "stand-in"}, overlay: {"load, play click to first frame (ms)": 900,
       "CPU ms/frame (last 60)": "4.5", "wasm memory MiB": 64, "surfaces drawn": "12", backend: "webgl2"}};
fetch("/report", {method: "POST", body: JSON.stringify(report)});
</script></body></html>
)html";

TEST(WebClientLive, BothBackEndsAreProbedAndTheWebGl2RunPasses) {
  const auto browser = testkit::find_chromium();
  if (!browser) {
    if (testkit::gpu::in_ci()) FAIL() << "no Chromium on this machine";
    GTEST_SKIP() << "no Chromium on this machine";
  }
  testkit::TempDir dir;
  ASSERT_TRUE(web_match::web_files(web_testing::stand_in_build(dir, kPage)));
  const StageCtx ctx{.stage_dir = dir / "stage", .install = dir.mkdir("install")};
  const auto report = run_with(ctx, {.web_dir = dir / "web", .browser = *browser});
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(report->status, Status::Passed) << report->reason.value_or("");
  EXPECT_EQ(report->metrics.at("webgl_surfaces"), 12);
  EXPECT_EQ(report->metrics.at("webgl_load_ms"), 900);
  EXPECT_EQ(report->metrics.at("webgl_cpu_ms"), 4.5);
  EXPECT_EQ(report->metrics.at("webgl_wasm_mib"), 64);
  EXPECT_FALSE(report->metrics.contains("webgpu_surfaces"));
  EXPECT_EQ(report->notes, (std::vector<std::string>{"webgl requestAdapter: {\"vendor\":\"stand-in\"}", "webgl: \"webgl2\"",
                                                     "webgpu requestAdapter: null",
                                                     "webgpu: requestAdapter returned no adapter"}));
  EXPECT_TRUE(std::filesystem::exists(ctx.stage_dir / "browser-webgl.log"));
  EXPECT_TRUE(std::filesystem::exists(ctx.stage_dir / "browser-webgpu.log"));
}

}  // namespace
}  // namespace harness::web_client

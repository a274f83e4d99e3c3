/*
 * Pins the report's wording and layout on bundles built in memory, then the helpers beneath it:
 * flattening, number and change texts, error keys and the line-by-line gathering of log errors.
 * One report is compared whole; the others are searched for fragments, several of which span
 * neighbouring lines, so that a stray line between them fails the test too.
 */
#include "harness/diff/diff.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace harness::diff {
namespace {

RunBundle bundle(std::string path, Json manifest, std::vector<StageReport> stages,
                 std::vector<std::pair<std::string, std::string>> logs = {}) {
  return {.path = std::move(path), .manifest = std::move(manifest), .stages = std::move(stages), .logs = std::move(logs)};
}

StageReport with_series(std::string name) {
  StageReport report = StageReport::make(std::move(name), Status::Passed);
  report.metrics = {{"fps", 60.0}};
  // The values take different forms in number_text: two decimals, a negative whole number, zero
  // and an exponent. The mean has no row in the report.
  report.series["frame_ms"] = {.n = 100, .mean = 1, .p50 = 16.5, .p95 = -2, .p99 = 0, .max = 1234567};
  return report;
}

const Json kManifest = Json::parse(R"({"build": {"hash": "abc123def456"}, "created": "2026-12-27T21:00:00Z",
    "install": {"tried": ["--vexa: not given"], "path": "/games/vexa"}, "cpu": {"logical_cores": 8}})");

// The equal fps metric is left out while the equal series is still printed in full. The "-0.0%"
// comes from a negative base: (-2 - -2) / -2 is negative zero, and the format always writes the
// sign.
TEST(DiffReport, ABundleAgainstItselfIsIdentical) {
  const RunBundle a = bundle("a.zip", kManifest, {with_series("net-match")}, {{"harness.log", "stage failed: 3\n"}});
  EXPECT_EQ(report(a, a),
            "a: a.zip  (build abc123def456, 2026-12-27T21:00:00Z)\n"
            "b: a.zip  (build abc123def456, 2026-12-27T21:00:00Z)\n"
            "\n"
            "environment\n"
            "  identical\n"
            "\n"
            "stage net-match\n"
            "  status: Passed\n"
            "  frame_ms (n 100 -> 100)\n"
            "    p50        16.50 -> 16.50        +0.0%\n"
            "    p95           -2 -> -2           -0.0%\n"
            "    p99            0 -> 0            0%\n"
            "    max      1.235e6 -> 1.235e6      +0.0%\n"
            "\n"
            "new log errors\n"
            "  none\n");
}

TEST(DiffReport, ChangesInEnvironmentStagesMetricsAndLogs) {
  Json manifest_b = kManifest;
  // This change and the next are run-specific and must not show. The empty gpu object flattens to
  // no key, so the core count remains the only environment line.
  manifest_b["created"] = "2026-12-28T08:00:00Z";
  manifest_b["install"]["tried"] = Json::array({"elsewhere"});
  manifest_b["cpu"]["logical_cores"] = 16;
  manifest_b["gpu"] = Json::object();
  StageReport passed = StageReport::make("net-match", Status::Passed);
  passed.metrics = {{"m", 0.0}, {"k", 200.0}, {"same", 1.0}};
  StageReport failed = StageReport::failed("net-match", "timed out");
  failed.metrics = {{"m", 5.0}, {"k", 150.0}, {"same", 1.0}, {"only_b", 5.0}};
  failed.series["s"] = {};
  const RunBundle a = bundle("a.zip", kManifest, {passed, StageReport::make("gone", Status::Passed)},
                             {{"x.log", "frame 1234 failed after 56 ms\r\nall fine\n"}});
  // The first line differs from a's only in digits and shares its key, "frame #### failed after ##
  // ms", once a's carriage return is stripped. The second has fewer digits and is new, as is the
  // unterminated last line, which sorts first because "P" precedes "f".
  const RunBundle b = bundle("b.zip", Json::object(), {failed}, {{"y.log", "frame 5678 failed after 12 ms\nframe 99 failed after 7 ms\nPanic: nonfatal"}});
  const RunBundle b_with_manifest = bundle("b.zip", manifest_b, b.stages, b.logs);

  const std::string text = report(a, b_with_manifest);
  // Stage "gone" comes before "net-match" by name, though the bundle lists it second.
  EXPECT_NE(text.find("environment\n  cpu.logical_cores: 8 -> 16\n\nstage gone\n  only in a\n"), std::string::npos) << text;
  EXPECT_NE(text.find("stage net-match\n  status: Passed -> Failed (timed out)\n  k: 200 -> 150 (-25.0%)\n"
                      "  m: 0 -> 5 (new)\n  only_b: - -> 5\n  s: only in b\n"),
            std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("new log errors\n  Panic: nonfatal\n  frame 99 failed after 7 ms\n")) << text;

  // With an empty manifest the heading falls back to question marks and a's environment keys have
  // no partner.
  const std::string headless = report(a, b);
  EXPECT_NE(headless.find("b: b.zip  (build ?, ?)\n"), std::string::npos) << headless;
  EXPECT_NE(headless.find("  build.hash: abc123def456 -> -\n"), std::string::npos) << headless;
}

// The broken log sits between two readable ones: its panic line must vanish without taking along
// what x.log gave before it. The expected value is y.log's, the last line under the shared key.
TEST(DiffLogErrors, LinesToldOneByOneCountLikeTheTextsOnceTheirLogEndsReadable) {
  const RunBundle texts = bundle("a.zip", kManifest, {}, {{"x.log", "frame 1 failed\r\nok\nframe 2 failed"}, {"y.log", "frame 3 failed\n"}});
  LogErrors told;
  for (const auto& [log, lines] : {std::pair<std::string_view, std::vector<std::string_view>>{"x.log", {"frame 1 failed\r\n", "ok\n", "frame 2 failed"}},
                                   {"broken.log", {"panic 9\n"}},
                                   {"y.log", {"frame 3 failed\n"}}}) {
    told.begin(log);
    for (const std::string_view line : lines) told.line(line);
    told.end(log != "broken.log");
  }
  EXPECT_EQ(told.map(), (TextMap{{"frame # failed", "frame 3 failed"}}));
  EXPECT_EQ(told.map(), log_errors(texts));
  EXPECT_EQ(report(texts, told.map(), texts, told.map()), report(texts, texts));
}

TEST(DiffFlatten, KeysForNestedValuesAndRunSpecificOnes) {
  TextMap flat;
  flatten(Json::parse(R"({"p": {"q": [1, {"r": true}]}, "e": [], "o": {}, "s": "text", "n": null, "f": 1.5})"), "", flat);
  EXPECT_EQ(flat, (TextMap{{"f", "1.5"}, {"n", "null"}, {"p.q[0]", "1"}, {"p.q[1].r", "true"}, {"s", "text"}}));
  // "created_by" starts with a root but goes on with an underscore instead of a bracket.
  for (const auto& [key, specific] : {std::pair<std::string_view, bool>{"created", true}, {"install.tried", true},
                                      {"install.tried[3]", true}, {"created_by", false}, {"install.path", false}}) {
    EXPECT_EQ(is_run_specific(key), specific) << key;
  }
}

TEST(DiffText, NumbersChangesAndErrorKeys) {
  struct Case {
    double value;
    std::string_view text;
  };
  // Several cases sit near the limits: 999999.5 is still below a million and keeps two decimals,
  // -1e6 is judged by its magnitude, and 0 is spared the exponent that 0.005 gets.
  for (const Case c : {Case{1234567, "1.235e6"}, Case{0.005, "5.000e-3"}, Case{12, "12"}, Case{0, "0"},
                       Case{12.345, "12.35"}, Case{-1e6, "-1.000e6"}, Case{std::nan(""), "NaN"}, Case{999999.5, "999999.50"}}) {
    EXPECT_EQ(number_text(c.value), c.text) << c.value;
  }
  EXPECT_EQ(change_text(200, 150), "-25.0%");
  EXPECT_EQ(change_text(100, 106.1), "+6.1%");
  EXPECT_EQ(change_text(0, 5), "new");
  EXPECT_EQ(change_text(0, 0), "0%");

  EXPECT_EQ(log_error_key("frame 1234 failed after 56 ms"), "frame #### failed after ## ms");
  for (const std::string_view line : {"ERROR x", "errors", "crashed", "nonfatal", "Panic"}) EXPECT_TRUE(log_error_key(line)) << line;
  EXPECT_FALSE(log_error_key("all good 42"));
}

}  // namespace
}  // namespace harness::diff

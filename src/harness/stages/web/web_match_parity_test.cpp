// web-match's end: the browser adapter probe's answer, the HUD parity of the native client and the page,
// and the native client's run, played here by stand-in programs the test writes.
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "harness/stages/web/web_match.h"
#include "testkit/temp_dir.h"

namespace harness::web_match {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Checks the verdicts that end the web-match stage without a browser or the real client. The
// adapter answer and the HUD comparison are fed hand-made JSON, and the native run is given shell
// scripts written to a temporary directory. One builder makes the native report for both parity
// tests, so the figures expected in the metrics, the note and the script's client.json come from
// one place. The failing cases also look at what stays out of the report, as a failed comparison
// must not leave half a record.
TEST(AdapterProbe, EitherGraphicsInterfaceWillDo) {
  EXPECT_EQ(probe_verdict(Json{{"webgl2", true}, {"webgpu", false}}), std::nullopt);
  EXPECT_EQ(probe_verdict(Json{{"webgl2", false}, {"webgpu", true}}), std::nullopt);
  EXPECT_EQ(probe_verdict(Json{{"webgl2", false}, {"webgpu", false}}),
            "the browser has no graphics adapter: {\"webgl2\":false,\"webgpu\":false}");
  EXPECT_EQ(probe_verdict(Json()), "the browser has no graphics adapter: null");
}

// The drawn value goes in untouched, so a case can pass a list of items or an object of counts.
// 412.25 and 980.5 are exact in binary, which lets the metrics be compared with plain equality.
Json native_report(Json drawn) {
  return {{"hud", {{"drawn", std::move(drawn)}}},
          {"net", {{"moved", 412.25}, {"path", 980.5}}},
          {"server", {{"person", {{"shots", 14}}}}}};
}

TEST(HudParity, TheGameplayItemsOfBothSidesThenTheMeasures) {
  struct Case {
    std::string_view name;
    Json native;
    Json browser;
    std::optional<std::string> error;
  };
  // The items are out of order and hold a 7 the native side lacks, so the note below shows both
  // the sorting and an extra item.
  const Json browser = {{"hud_drawn", {159, 81, 119, 7}}, {"moved", 88.04}, {"fire_events", 5}};
  // The lists of lacking items come out as 119, 81, 159, the order of the gameplay table and not
  // of the numbers. The native side is judged first, so a case about the browser needs a complete
  // native set.
  const Case cases[] = {
      {"native lacks 81", native_report({119, 159, 3}), browser,
       "native parity HUD lacks gameplay ownerdraws [81]"},
      {"native report without a HUD", Json::object(), browser,
       "native parity HUD lacks gameplay ownerdraws [119, 81, 159]"},
      {"native never drew 159", native_report({{"81", 9}, {"119", 9}, {"159", 0}}), browser,
       "native parity HUD lacks gameplay ownerdraws [159]"},
      {"browser lacks two", native_report({119, 81, 159}), Json{{"hud_drawn", {81}}},
       "browser parity HUD lacks gameplay ownerdraws [119, 159]"},
      {"browser set not an array", native_report({119, 81, 159}), Json{{"hud_drawn", "81"}},
       "browser parity HUD lacks gameplay ownerdraws [119, 81, 159]"},
  };
  for (const Case& c : cases) {
    StageReport report = StageReport::make("web-match", Status::Passed);
    EXPECT_EQ(record_parity(report, c.native, c.browser), c.error) << c.name;
    // The gap is returned before the first metric or note is written.
    EXPECT_TRUE(report.metrics.empty()) << c.name;
    EXPECT_TRUE(report.notes.empty()) << c.name;
  }

  StageReport report = StageReport::make("web-match", Status::Passed);
  ASSERT_EQ(record_parity(report, native_report({3, 159, 81, 119}), browser), std::nullopt);
  // The client records each ownerdraw with how often it drew it; one it never drew is not in its set.
  StageReport counted = StageReport::make("web-match", Status::Passed);
  // 160 drops out for its count of 0 and "x" for not being a number, which leaves {3, 81, 119,
  // 159}, the same set as the list above. The notes must therefore be equal.
  ASSERT_EQ(record_parity(counted, native_report({{"3", 2}, {"81", 40}, {"119", 40}, {"159", 1}, {"160", 0}, {"x", 5}}),
                          browser),
            std::nullopt);
  EXPECT_EQ(counted.notes, report.notes);
  // The native set has four items; 3 is missing from the browser's and 7 is extra in it, so both
  // differences count 1.
  EXPECT_EQ(report.metrics, (std::map<std::string, double, std::less<>>{{"native_moved", 412.25},
                                                          {"native_path", 980.5},
                                                          {"native_shots", 14},
                                                          {"native_hud_drawn", 4},
                                                          {"parity_hud_missing", 1},
                                                          {"parity_hud_extra", 1}}));
  ASSERT_EQ(report.notes.size(), 1u);
  // 412.25 lies halfway between two tenths and is printed as 412.2, to the even digit; 88.04
  // becomes 88.0.
  EXPECT_EQ(report.notes[0],
            "measured native/browser parity (mp_ruins war, 3 bots): native moved 412.2, path 980.5, shots 14; browser "
            "moved 88.0, fire events 5; HUD native {3, 81, 119, 159}, browser {7, 81, 119, 159}, missing [3], extra [7]");

  // A measure the native report lacks, or gives as no number, is no metric; the note says nan.
  Json partial = native_report({119, 81, 159});
  partial["net"].erase("path");
  // A string of digits is no JSON number, so the shots count as absent, just like the erased path.
  partial["server"]["person"]["shots"] = "14";
  StageReport sparse = StageReport::make("web-match", Status::Passed);
  ASSERT_EQ(record_parity(sparse, partial, Json{{"hud_drawn", {119, 81, 159}}}), std::nullopt);
  EXPECT_FALSE(sparse.metrics.contains("native_path"));
  EXPECT_FALSE(sparse.metrics.contains("native_shots"));
  EXPECT_EQ(sparse.metrics.at("native_moved"), 412.25);
  // The browser record here holds only its HUD list, so its two measures print as nan too.
  EXPECT_NE(sparse.notes.at(0).find("path nan, shots nan; browser moved nan, fire events nan"), std::string::npos)
      << sparse.notes[0];
}

// A stand-in client: it keeps its arguments, then plays the part the script body gives it.
std::filesystem::path stand_in(const testkit::TempDir& dir, std::string_view name, std::string_view body) {
  // The arguments land beside the script, joined by single spaces and ended by a newline. The
  // script must be made executable before it can be started as a program.
  const auto path = dir.write(name, "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/args.txt\"\n" + std::string(body));
  ::chmod(path.c_str(), 0755);
  return path;
}

TEST(NativeParity, TheClientsRunItsExitAndBothRecords) {
  testkit::TempDir dir;
  const auto folder = dir.mkdir("web-match");
  const Json browser = {{"hud_drawn", {119, 81, 159}}, {"moved", 10}, {"fire_events", 2}};
  // native_parity reads this file from the folder after the client has ended, so it has to exist
  // beforehand.
  dir.write("web-match/browser-parity.json", browser.dump());
  const std::string report_line = native_report({119, 81, 159}).dump();
  // The script walks its arguments to the one after --out and writes the report there, as the
  // client would. Its "playing" line shows that standard output reaches client.log.
  const auto good = stand_in(dir, "good", "out=\"\"; while [ $# -gt 0 ]; do [ \"$1\" = --out ] && out=\"$2\"; shift; done\n"
                                          "echo playing\necho '" + report_line + "' > \"$out/client.json\"\n");

  StageReport report = StageReport::make("web-match", Status::Passed);
  ASSERT_EQ(native_parity(report, good, dir / "install", folder), std::nullopt);
  EXPECT_EQ(testkit::read_text(dir / "args.txt"), fmt::format("--install {} --map mp_ruins --listen --bots 3 --autoplay --duration 30 "
                                              "--size 1280x720 --out {}\n",
                                              (dir / "install").string(), (folder / "native").string()));
  EXPECT_EQ(testkit::read_text(dir / "web-match/native/client.log"), "playing\n");
  EXPECT_EQ(report.metrics.at("native_shots"), 14);
  EXPECT_EQ(report.files, (std::vector<std::string>{"web-match/native/client.json", "web-match/native/client.log"}));

  struct Case {
    std::string_view name;
    std::string_view body;
    std::chrono::milliseconds limit;
    std::string error_start;
  };
  // 300 ms cut to whole seconds is 0, hence "within 0 s". With exec the sleep takes the shell's
  // place, so the limit meets a single process. The last error starts with the file's path, which
  // is why only beginnings are compared.
  const Case cases[] = {
      {"exits 3", "exit 3\n", 60s, "the native parity client exited with 3"},
      {"never ends", "exec sleep 30\n", 300ms, "the native parity client did not finish within 0 s"},
      {"writes no report", "exit 0\n", 60s, (folder / "native/client.json").string()},
  };
  for (const Case& c : cases) {
    // The good run left a report here; without the removal the case that writes none would read
    // the old one and succeed.
    std::filesystem::remove(folder / "native/client.json");
    StageReport failed = StageReport::make("web-match", Status::Passed);
    const auto error = native_parity(failed, stand_in(dir, "bad", c.body), dir / "install", folder, c.limit);
    ASSERT_TRUE(error) << c.name;
    EXPECT_TRUE(error->starts_with(c.error_start)) << c.name << ": " << *error;
    EXPECT_TRUE(failed.files.empty()) << c.name;
  }
}

}  // namespace
}  // namespace harness::web_match

/*
 * Tests the menu tour's verdict in two layers. The MenuTourReport cases hand JSON built by
 * all_menus straight to judge_tour and compare the status, reason, metrics and files. The
 * MenuTourStage cases go through run_tour with a shell script as the client, or with a runner of
 * their own, to check the command line, the log and the handling of exits. Reasons are mostly
 * compared as whole strings, so a change of wording in the stage has to be made here too.
 */
#include "harness/stages/client_menu/client_ui.h"

#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testkit/temp_dir.h"

namespace harness::client_ui {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A report's entries with nothing wrong as long as lit is at least kMinLit; the tests spoil single
// entries of it. The entries follow kExpectedMenus, so index 0 is main and the last is endofgame.
json all_menus(double lit) {
  json menus = json::array();
  for (const std::string_view name : kExpectedMenus) {
    menus.push_back({{"menu", name}, {"open", true}, {"lit_fraction", lit}, {"screenshot", std::string(name) + ".png"}});
  }
  return menus;
}

TEST(MenuTourReport, EveryExpectedMenuDrawnPasses) {
  const StageReport report = judge_tour({{"menus", all_menus(0.5)}, {"missing_images", json::array()}});
  EXPECT_EQ(report.status, Status::Passed);
  EXPECT_EQ(report.reason, std::nullopt);
  EXPECT_EQ(report.metrics.at("menus"), 14);
  EXPECT_EQ(report.metrics.at("lit_min"), 0.5);
  EXPECT_EQ(report.metrics.at("missing_images"), 0);
  EXPECT_EQ(report.notes, (std::vector<std::string>{"14 menus drawn, 0 UI images missing"}));
  // One capture for each of the 14 menus, then ui.json, which judge_tour adds last.
  ASSERT_EQ(report.files.size(), 15u);
  EXPECT_EQ(report.files.front(), "ui/main.png");
  EXPECT_EQ(report.files.back(), "ui/ui.json");
}

// Each case replaces one entry of an otherwise good tour, so the reason holds that entry's text
// and nothing else.
TEST(MenuTourReport, EachEntryFaultHasItsText) {
  struct Case {
    std::string label;
    json entry;
    std::string failure;  // empty: the entry passes
  };
  const Case cases[] = {
      {"dim", {{"menu", "main"}, {"open", true}, {"lit_fraction", 0.019}}, "main (open true, lit 1.9%)"},
      {"just lit enough", {{"menu", "main"}, {"open", true}, {"lit_fraction", 0.02}}, ""},
      {"no open member", {{"menu", "main"}, {"lit_fraction", 0.5}}, "main (open null, lit 50.0%)"},
      {"closed", {{"menu", "main"}, {"open", false}, {"lit_fraction", 0.5}}, "main (open false, lit 50.0%)"},
      {"open is no boolean", {{"menu", "main"}, {"open", 1}, {"lit_fraction", 0.5}}, "main (open 1, lit 50.0%)"},
      {"an error", {{"menu", "main"}, {"open", true}, {"lit_fraction", 1.0}, {"error", "x"}}, "main (open true, lit 100.0%)"},
      {"lit is no number", {{"menu", "main"}, {"open", true}, {"lit_fraction", "0.5"}}, "main (open true, lit 0.0%)"},
      {"unnamed", {{"menu", 7}, {"open", true}, {"lit_fraction", 0.0}}, "? (open true, lit 0.0%)"},
      {"setitemcolor refused",
       {{"menu", "main"}, {"open", true}, {"lit_fraction", 0.5}, {"setitemcolor", false}},
       "main (setitemcolor backcolor not applied)"},
      {"setitemcolor applied", {{"menu", "main"}, {"open", true}, {"lit_fraction", 0.5}, {"setitemcolor", true}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    json menus = all_menus(0.5);
    menus[0] = c.entry;
    menus.push_back({{"menu", "main"}, {"open", true}, {"lit_fraction", 0.5}});  // keeps main named when the entry is not
    // With no missing_images member the count is 0, which does not fail the tour, and the reason
    // prints the member as null.
    const StageReport report = judge_tour({{"menus", menus}});
    if (c.failure.empty()) {
      EXPECT_EQ(report.status, Status::Passed);
    } else {
      EXPECT_EQ(report.status, Status::Failed);
      EXPECT_EQ(report.reason, fmt::format("menus that did not draw: {}; missing images: null", c.failure));
    }
  }
}

// Three tours: failures of both kinds in their order, missing images with all menus drawn, and a
// report with no members at all.
TEST(MenuTourReport, MissingMenusComeAfterTheEntriesAndImagesAloneFail) {
  json menus = all_menus(0.5);
  menus.erase(menus.end() - 1);  // endofgame
  menus[0]["open"] = false;
  const StageReport missing = judge_tour({{"menus", menus}});
  EXPECT_EQ(missing.reason,
            "menus that did not draw: main (open false, lit 50.0%), endofgame missing from the report; missing images: null");

  // Every menu passes here, so the list of failures is empty and the two images alone turn the
  // status to Failed.
  const StageReport images = judge_tour({{"menus", all_menus(0.5)}, {"missing_images", {"ui/a", "ui/b"}}});
  EXPECT_EQ(images.status, Status::Failed);
  EXPECT_EQ(images.reason, R"(menus that did not draw: ; missing images: ["ui/a","ui/b"])");
  EXPECT_EQ(images.metrics.at("missing_images"), 2);
  EXPECT_EQ(images.notes, (std::vector<std::string>{"14 menus drawn, 2 UI images missing"}));

  // No entry was measured, so lit_min falls back to 0, and ui.json is listed though there are no
  // captures.
  const StageReport empty = judge_tour(json::object());
  EXPECT_EQ(empty.metrics.at("menus"), 0);
  EXPECT_EQ(empty.metrics.at("lit_min"), 0);
  EXPECT_EQ(empty.files, (std::vector<std::string>{"ui/ui.json"}));
  ASSERT_TRUE(empty.reason.has_value());
  for (const std::string_view name : kExpectedMenus) EXPECT_NE(empty.reason->find(fmt::format("{} missing", name)), std::string::npos);
}

// Entry 2 has no fraction and is judged as 0.0, but the minimum stays at 0.25 from entry 1 because
// only real numbers are compared.
TEST(MenuTourReport, LitMinimumSkipsEntriesWithoutANumber) {
  json menus = all_menus(0.5);
  menus[1]["lit_fraction"] = 0.25;
  menus[2].erase("lit_fraction");
  EXPECT_EQ(judge_tour({{"menus", menus}}).metrics.at("lit_min"), 0.25);
}

// A client program made of a shell script: what the real client would do on its tour, reduced to what the
// stage looks at.
std::filesystem::path script_client(const testkit::TempDir& dir, std::string_view body) {
  // The body runs under /bin/sh with the tour's words as its arguments, so it can use "$9" for the
  // ui folder.
  const auto path = dir.write("client.sh", fmt::format("#!/bin/sh\n{}\n", body));
  ::chmod(path.c_str(), 0755);
  return path;
}

TEST(MenuTourStage, TheClientsExitAndReportDecide) {
  // The JSON is put between single quotes in the script, which works because no menu name holds a
  // single quote; printf with '%s' then writes it unchanged.
  const std::string tour = json{{"menus", all_menus(0.5)}}.dump();
  struct Case {
    std::string label;
    std::string body;
    Status status;
    std::string reason;
  };
  // The reasons are prefixes. The one for broken JSON stops after "no ui.json: " because the
  // parser's own message follows it.
  const Case cases[] = {
      {"a full tour", fmt::format("echo tour on stdout; echo tour on stderr >&2; printf '%s' '{}' > \"$9/ui.json\"", tour),
       Status::Passed, ""},
      {"exit 1", "exit 1", Status::Failed, "client exited with exit code: 1 (see ui/client.log)"},
      {"no report", "exit 0", Status::Failed, "no ui.json: No such file or directory"},
      {"a report that is no JSON", "echo '{' > \"$9/ui.json\"", Status::Failed, "no ui.json: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const testkit::TempDir dir;
    const auto client = script_client(dir, c.body);
    // No runner is passed, so the default one really starts the script, and run_tour has to create
    // the stage's ui folder itself.
    const auto report = run_tour(StageCtx{.stage_dir = dir / "stage", .install = dir / "install"}, client);
    ASSERT_TRUE(report.has_value()) << report.error().message;
    EXPECT_EQ(report->name, "client-ui");
    EXPECT_EQ(report->status, c.status);
    EXPECT_TRUE(report->reason.value_or("").starts_with(c.reason)) << report->reason.value_or("");
    if (c.status == Status::Passed) {
      // Both streams end up in the one log, in the order the script wrote them.
      EXPECT_EQ(testkit::read_text(dir / "stage/ui/client.log"), "tour on stdout\ntour on stderr\n");
    }
  }
}

TEST(MenuTourStage, TheClientGetsTheTourWords) {
  const testkit::TempDir dir;
  // The script prints each argument on its own line, so the log shows the words and where one
  // ends. It writes no ui.json, so the report itself is of no use here and is dropped.
  const auto client = script_client(dir, "for word in \"$@\"; do echo \"$word\"; done");
  (void)run_tour(StageCtx{.stage_dir = dir / "stage", .install = dir / "install"}, client);
  EXPECT_EQ(testkit::read_text(dir / "stage/ui/client.log"),
            fmt::format("--install\n{}\n--size\n1280x720\n--config-dir\n{}\n--harness-profile\n--ui-tour\n{}\n",
                        (dir / "install").string(), (dir / "stage/config").string(), (dir / "stage/ui").string()));
}

TEST(MenuTourStage, AClientThatOutlivesTheLimitFailsAsHung) {
  const testkit::TempDir dir;
  std::chrono::milliseconds limit{};
  // This runner starts nothing: it notes the limit it was given and answers with the empty
  // optional that stands for a client killed at its time-out. The test therefore takes no 240
  // seconds, and the program path passed below is not run.
  const stages::LoggedRunner hung = [&](const std::filesystem::path&, const std::vector<std::string>&,
                                        const std::filesystem::path&, std::chrono::milliseconds given)
      -> util::Result<std::optional<platform::ExitStatus>> {
    limit = given;
    return std::nullopt;
  };
  const auto report = run_tour(StageCtx{.stage_dir = dir / "stage", .install = dir / "install"}, "/bin/false", hung);
  ASSERT_TRUE(report.has_value()) << report.error().message;
  EXPECT_EQ(report->status, Status::Failed);
  EXPECT_EQ(report->reason, "client hung (killed after 240 s)");
  // The stage's limit is in seconds and the runner takes milliseconds; chrono converts, so 240000
  // ms compares equal to 240 s.
  EXPECT_EQ(limit, 240s);
  // A hung client ends the stage before judge_tour, which is what fills in the metrics.
  EXPECT_TRUE(report->metrics.empty());
}

}  // namespace
}  // namespace harness::client_ui

/*
 * Tests the tours through a fake client, with no process started. The fake looks up the map among
 * the words it receives, so a test states an outcome for some maps and leaves the rest to a
 * default run. The tests then compare the report's status, reason and files, and the number of
 * calls shows whether the stage went on or stopped.
 */
#include "harness/stages/selftest/client_viewmodel.h"

#include <map>

#include <gtest/gtest.h>

namespace harness::client_viewmodel {
namespace {

// A client that answers each map's tour as the table says and records the words it was given.
struct FakeClient {
  std::map<std::string, stages::ProgramRun, std::less<>> by_map;
  std::vector<std::vector<std::string>> calls;

  // The runner uses `this`, so the fake must outlive it.
  Runner runner() {
    return [this](const std::vector<std::string>& args) -> util::Result<stages::ProgramRun> {
      calls.push_back(args);
      // Word 5 is the map: --install, its path, --viewmodel-tour, the count and --map take 0 to 4.
      // A change in the order of `tour_args` must be followed here.
      const auto it = by_map.find(args.at(5));
      // The tests count on a default ProgramRun having exit code 0, so an unlisted map passes.
      return it == by_map.end() ? stages::ProgramRun{} : it->second;
    };
  }
};

const std::filesystem::path kInstall = "/games/q4";
const std::filesystem::path kStage = "/out/05-client-viewmodel";

TEST(ClientViewmodelStage, ToursTheThreeMapsInOrderWithTheirOwnFolders) {
  FakeClient client;
  const auto report = run_tours(client.runner(), kInstall, kStage);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->status, Status::Passed);
  EXPECT_FALSE(report->reason.has_value());
  EXPECT_EQ(report->files, (std::vector<std::string>{"mp_yard/viewmodel.json", "mp_ruins/viewmodel.json",
                                                     "mp_plaza/viewmodel.json"}));
  ASSERT_EQ(client.calls.size(), 3u);
  EXPECT_EQ(client.calls[1], (std::vector<std::string>{"--install", "/games/q4", "--viewmodel-tour", "20", "--map",
                                                       "mp_ruins", "--out", "/out/05-client-viewmodel/mp_ruins"}));
}

TEST(ClientViewmodelStage, FailedToursGiveTheirErrorTextsOneALine) {
  struct Case {
    std::string_view name;
    std::map<std::string, stages::ProgramRun, std::less<>> runs;
    Status status;
    std::optional<std::string> reason;
    std::size_t files;
    std::size_t calls;
  };
  // Three files and three calls show that a failure does not stop the other tours. The skip comes
  // back with no files after one call. The adapter text counts only with a non-zero exit code, and
  // the silent second failure leaves its mark as the trailing line feed.
  const Case cases[] = {
      {"one map fails", {{"mp_yard", {.out = "", .err = "  the weapon is one colour (red)\n", .exit_code = 1}}},
       Status::Failed, "the weapon is one colour (red)", 3, 3},
      {"two fail, one silently",
       {{"mp_yard", {.out = "", .err = "no spawn points\n", .exit_code = 1}}, {"mp_plaza", {.out = "", .err = "", .exit_code = 2}}},
       Status::Failed, "no spawn points\n", 3, 3},
      {"no GPU skips at the first map",
       {{"mp_yard", {.out = "", .err = "no suitable GPU adapter: none\n", .exit_code = 1}}},
       Status::Skipped, "no GPU adapter", 0, 1},
      {"the adapter text on a passing run is no skip",
       {{"mp_yard", {.out = "", .err = "no suitable GPU adapter was needed twice\n", .exit_code = 0}}},
       Status::Passed, std::nullopt, 3, 3},
  };
  for (const Case& c : cases) {
    FakeClient client{.by_map = c.runs, .calls = {}};
    const auto report = run_tours(client.runner(), kInstall, kStage);
    ASSERT_TRUE(report.has_value()) << c.name;
    EXPECT_EQ(report->status, c.status) << c.name;
    EXPECT_EQ(report->reason, c.reason) << c.name;
    EXPECT_EQ(report->files.size(), c.files) << c.name;
    EXPECT_EQ(client.calls.size(), c.calls) << c.name;
  }
}

TEST(ClientViewmodelStage, AClientThatCannotStartEndsTheStageWithItsError) {
  const Runner broken = [](const std::vector<std::string>&) -> util::Result<stages::ProgramRun> {
    return util::fail("orvik: No such file or directory");
  };
  EXPECT_EQ(run_tours(broken, kInstall, kStage).error().message, "orvik: No such file or directory");
}

}  // namespace
}  // namespace harness::client_viewmodel

/*
 * Pins the names the suite gives to stamps, folders and scripts, and the order of its list of
 * skipped stages. The functions under test work on their arguments alone, so no run, install or
 * folder is needed.
 */
#include "harness/suite/suite.h"

#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace harness::suite {
namespace {

TEST(SuiteNames, StampsFoldersAndScripts) {
  EXPECT_EQ(stamp_text(0), "19700101-000000");
  // 1798419600 is 361 days and 3600 seconds after the start of 2026, so 28 December at one o'clock
  // UTC.
  EXPECT_EQ(stamp_text(1798419600), "20261228-010000");

  struct Case {
    std::size_t position;
    std::string_view name;
    std::string_view folder;
  };
  // The same name at positions 1 and 2 gives two folders, and position 100 is not cut to two
  // digits.
  for (const Case c : {Case{1, "selftest-warn", "01-selftest-warn"}, Case{2, "selftest-warn", "02-selftest-warn"},
                       Case{100, "net-match", "100-net-match"}, Case{7, "script:my_test.v2", "07-script-my-test-v2"},
                       Case{3, "script:", "03-script-"}}) {
    EXPECT_EQ(stage_folder_name(c.position, c.name), c.folder);
  }

  // The space, the slash and the two-byte letter give one dash each, hence the two dashes at the
  // end.
  for (const auto& [name, slug] : {std::pair{"net-mantle", "net-mantle"}, std::pair{"client ui/\xc3\xa9", "client-ui--"},
                                   std::pair{"A_9", "A-9"}, std::pair{"", ""}}) {
    EXPECT_EQ(folder_slug(name), slug) << name;
  }

  EXPECT_EQ(script_name("dir/smoke.cfg"), "script:smoke");
  // Only the last extension goes; a path that ends in a slash has no file name, which leaves the
  // bare prefix.
  EXPECT_EQ(script_name("dir/a.b.cfg"), "script:a.b");
  EXPECT_EQ(script_name("dir/"), "script:");
}

TEST(SuiteNames, SkippedStagesInListOrder) {
  std::vector<StageReport> reports;
  for (const auto& [name, status] : {std::pair{"a", Status::Skipped}, std::pair{"b", Status::Failed},
                                     std::pair{"c", Status::Passed}, std::pair{"d", Status::Skipped},
                                     std::pair{"e", Status::Hung}}) {
    reports.push_back(StageReport::make(name, status));
  }
  // Hung and Failed are not skips, so only "a" and "d" remain.
  EXPECT_EQ(skipped_stage_names(reports), (std::vector<std::string>{"a", "d"}));
  EXPECT_TRUE(skipped_stage_names({}).empty());
}

}  // namespace
}  // namespace harness::suite

#include "client/profile/stat_changes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "client/profile/mpdata.h"

namespace profile {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(StatChanges, OnlyNewAndChangedEntriesAreReported) {
  StatTable remembered;
  StatTable server;
  EXPECT_THAT(take_stat_changes(remembered, server), IsEmpty());
  EXPECT_TRUE(remembered.empty());

  server = {{5, 1}, {7, 2}};
  EXPECT_THAT(take_stat_changes(remembered, server), ElementsAre(StatChange{5, 1}, StatChange{7, 2}));
  EXPECT_THAT(take_stat_changes(remembered, server), IsEmpty());
  server[7] = 3;
  EXPECT_THAT(take_stat_changes(remembered, server), ElementsAre(StatChange{7, 3}));
  server[7] = 2;  // back to a value reported before, but not the last one
  EXPECT_THAT(take_stat_changes(remembered, server), ElementsAre(StatChange{7, 2}));
  EXPECT_THAT(take_stat_changes(remembered, server), IsEmpty());

  // Entries the server no longer lists stay remembered: a later return of the same value is no change.
  remembered[9] = 4;
  server = {{9, 4}};
  EXPECT_THAT(take_stat_changes(remembered, server), IsEmpty());
  EXPECT_EQ(remembered.size(), 3u);
}

TEST(StatChanges, OnlyIndicesOfTheLiveStatsAreWritten) {
  std::vector<std::int32_t> live(kStatCount, 0);
  const std::vector<StatChange> changes = {{-1, 8}, {0, 1}, {3999, 2}, {4000, 9}, {INT32_MIN, 5}, {INT32_MAX, 6}};
  write_stat_changes(live, changes);
  EXPECT_EQ(live[0], 1);
  EXPECT_EQ(live[3999], 2);
  EXPECT_EQ(std::count(live.begin(), live.end(), 0), static_cast<std::ptrdiff_t>(kStatCount - 2));
}

}  // namespace
}  // namespace profile

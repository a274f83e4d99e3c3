/*
 * Runs the name filter over a short file list and checks order, case, separators and empty input.
 */
#include "client/shell/fdir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace shell {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(Fdir, KeepsMatchingNamesInOrderWithBackslashes) {
  const std::vector<std::string> files = {"maps/mp/x.map", "maps/mp/x.MAP", "a.map", "maps/mp/y.gsc", "b/c.map"};
  EXPECT_THAT(fdir_names(files, "*.map"), ElementsAre("maps\\mp\\x.map", "a.map", "b\\c.map"));
  EXPECT_THAT(fdir_names(files, "*"),
              ElementsAre("maps\\mp\\x.map", "maps\\mp\\x.MAP", "a.map", "maps\\mp\\y.gsc", "b\\c.map"));
  // `?` takes exactly one byte, so "a.map" fits and "b/c.map" does not.
  EXPECT_THAT(fdir_names(files, "?.map"), ElementsAre("a.map"));
  // An empty pattern matches the empty name only.
  EXPECT_THAT(fdir_names(files, ""), IsEmpty());
  EXPECT_THAT(fdir_names({""}, ""), ElementsAre(""));
  EXPECT_THAT(fdir_names({}, "*"), IsEmpty());
}

}  // namespace
}  // namespace shell

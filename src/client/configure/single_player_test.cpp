/*
 * Runs `launch_single_player` on temporary install folders and compares the whole result, path or
 * message, with what the player should get.
 */
#include "client/configure/single_player.h"

#include <gtest/gtest.h>

#include "testkit/temp_dir.h"

namespace configure {
namespace {

TEST(SinglePlayerLaunch, OnlyAProgramFileInTheInstallGoesThrough) {
  // The lengths pin the wording, so an accidental edit to either text fails here.
  EXPECT_EQ(kSinglePlayerNotWindows.size(), 46u);
  EXPECT_EQ(kSinglePlayerMissing.size(), 81u);

  testkit::TempDir empty;
  EXPECT_EQ(launch_single_player(empty.path(), true), std::unexpected(std::string(kSinglePlayerMissing)));
  EXPECT_EQ(launch_single_player(empty / "no such install", true),
            std::unexpected(std::string(kSinglePlayerMissing)));

  testkit::TempDir folder_in_the_way;
  // The name exists but is no regular file, which a mere existence check would let through.
  folder_in_the_way.mkdir("da3ru.exe");
  EXPECT_EQ(launch_single_player(folder_in_the_way.path(), true), std::unexpected(std::string(kSinglePlayerMissing)));

  testkit::TempDir install;
  // The content does not matter; being a regular file is enough.
  const auto program = install.write("da3ru.exe", "not a real program: nothing here runs it");
  EXPECT_EQ(launch_single_player(install.path(), true), program);

  // This client is not on Windows, and there the answer never depends on the install.
  EXPECT_EQ(launch_single_player(install.path(), false), std::unexpected(std::string(kSinglePlayerNotWindows)));
}

}  // namespace
}  // namespace configure

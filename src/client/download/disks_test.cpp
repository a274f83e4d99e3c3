/*
 * Checks the choice of mount point against a made-up mount table, and then that the machine's own
 * table holds a disk for the root folder.
 */
#include "client/download/disks.h"

#include <gtest/gtest.h>

#include <vector>

namespace client::download {
namespace {

TEST(Disks, TheLongestWholeMountPointWins) {
  // Two rows share "/home", so free_bytes tells which row was picked. "/home/player/gam" is a
  // prefix of the games path as text but not by whole components, and "/srv/" has a trailing
  // slash.
  const std::vector<Disk> disks = {
      {"/", 1}, {"/home", 2}, {"/home/player/games", 3}, {"/home/player/gam", 4}, {"/home", 5}, {"/srv/", 6},
  };
  struct Case {
    std::string_view folder;
    std::optional<std::uint64_t> free_bytes;
  };
  const Case cases[] = {
      {"/home/player/games/qm4", 3},
      {"/home/player/gamesx", 5},  // not below /home/player/games; the later /home wins the tie
      {"/home", 5},
      {"/srv/game", 6},
      {"/var/tmp", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const auto disk = disk_of(c.folder, disks);
    ASSERT_EQ(disk.has_value(), c.free_bytes.has_value());
    if (disk) {
      EXPECT_EQ(disk->free_bytes, *c.free_bytes);
    }
  }
  EXPECT_FALSE(disk_of("/home/x", std::vector<Disk>{{"/srv", 1}}));
}

TEST(Disks, TheMachineHasADiskForTheRoot) {
  const std::vector<Disk> disks = list_disks();
  const auto root = disk_of("/", disks);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->mount_point, "/");
}

}  // namespace
}  // namespace client::download

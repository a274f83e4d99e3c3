/*
 * Opens and remounts the game file system over a synthetic install that each test writes for
 * itself. Remounts are detected by comparing the address of the mount list before and after a
 * call, and the recorded map name is checked alongside the mounts, since the two have to change
 * together.
 */
#include "content/game_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testkit/install/synthetic_install.h"

namespace content {
namespace {

// Writes the standard install in the given language into `tree` and keeps the mod folder that the
// write returns, ready to pass as the mod name.
struct Install {
  explicit Install(std::string_view language = "english") {
    testkit::SyntheticInstall install = testkit::standard_install();
    install.language = language;
    fs_game = install.write(tree);
  }
  testkit::InstallTree tree;
  std::string fs_game;
};

// The first mount's archive object: a new one after every mount.
const void* mount_identity(const Vfs& files) { return files.mounts.mounts.data(); }

// The generic form has forward slashes on every platform, so one pattern serves. It is a substring
// test: "mp_bravo" would also match a folder named "mp_bravo2".
bool mounts_usermap(const Vfs& files, std::string_view map) {
  for (const auto& mount : files.mounts.mounts) {
    if (mount.path.generic_string().find("usermaps/" + std::string(map)) != std::string::npos) return true;
  }
  return false;
}

TEST(OpenGameFiles, RecordsTheInstallModAndLanguage) {
  Install install("czech");
  auto files = open_game_files(install.tree.root(), install.fs_game);
  ASSERT_TRUE(files.has_value()) << files.error().text();
  EXPECT_EQ(files->root, install.tree.root());
  EXPECT_EQ(files->mod_name, "mods/orvikmod");
  EXPECT_EQ(files->language, "czech");
  // The mounts carry the language as a number and the record as a name; a remount converts the
  // name back, so both have to mean the same language.
  EXPECT_EQ(files->mounts.language, 14);
  EXPECT_FALSE(files->mounted_map.has_value());
  EXPECT_TRUE(fastfile_exists(*files, "common_mp"));
  EXPECT_TRUE(find_fastfile(*files, "mp_bravo").has_value());
  EXPECT_FALSE(fastfile_exists(*files, "mp_nowhere"));
  EXPECT_EQ(language_zone_dir(install.tree.root()), install.tree.root() / "zone/czech");
  // An absent mod folder is an error; the open does not fall back to the game without a mod.
  EXPECT_EQ(open_game_files(install.tree.root(), "mods/absent").error().kind, assets::IoErrorKind::NotFound);
  EXPECT_EQ(open_game_files_default(install.tree.root())->mod_name, "");
}

TEST(SetMapSearchPaths, MountsOnlyWhenTheMapFolderChanges) {
  Install install("czech");
  Vfs files = *open_game_files(install.tree.root(), {});
  const void* opened = mount_identity(files);
  // A map without a fastfile and nothing mounted: nothing changes.
  ASSERT_TRUE(set_map_search_paths(files, "mp_nowhere").has_value());
  // A remount builds the new list while the old one is still alive, so it cannot land on the same
  // address: equal addresses mean no remount.
  EXPECT_EQ(mount_identity(files), opened);

  ASSERT_TRUE(set_map_search_paths(files, "mp_bravo_load").has_value());
  EXPECT_EQ(files.mounted_map, "mp_bravo");
  EXPECT_TRUE(mounts_usermap(files, "mp_bravo"));
  EXPECT_EQ(files.mounts.language, 14);
  const void* bravo = mount_identity(files);
  const std::size_t mount_count = files.mounts.mounts.size();
  // The suffix was removed before the name was recorded, so the plain name compares equal and
  // returns early.
  ASSERT_TRUE(set_map_search_paths(files, "mp_bravo").has_value());
  EXPECT_EQ(mount_identity(files), bravo);
  EXPECT_EQ(files.mounts.mounts.size(), mount_count);

  // A stock map has no user-map folder but a fastfile: it replaces the user map.
  ASSERT_TRUE(set_map_search_paths(files, "mp_alpha").has_value());
  EXPECT_EQ(files.mounted_map, "mp_alpha");
  EXPECT_FALSE(mounts_usermap(files, "mp_bravo"));
  // A name without a fastfile drops the map.
  ASSERT_TRUE(set_map_search_paths(files, "mp_nowhere").has_value());
  EXPECT_FALSE(files.mounted_map.has_value());
}

TEST(SetMapSearchPaths, LoadSuffixRules) {
  Install install;
  install.tree.usermap("_load");  // a folder named as the suffix itself is no map
  Vfs files = *open_game_files(install.tree.root(), {});
  struct Case {
    const char* name;
    std::optional<std::string> mounted;
  };
  // The rows share `files`, so order matters: the second has to drop the map that the first
  // mounted, and the third then starts with none.
  for (const Case& c : {Case{"mp_bravo_load", "mp_bravo"}, Case{"mp_bravo_LOAD", std::nullopt},
                        Case{"_load", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(set_map_search_paths(files, c.name).has_value());
    EXPECT_EQ(files.mounted_map, c.mounted);
  }
}

TEST(SetMapSearchPaths, AFailedMountLeavesTheRecordAsItWas) {
  Install install;
  Vfs files = *open_game_files(install.tree.root(), {});
  ASSERT_TRUE(set_map_search_paths(files, "mp_bravo").has_value());
  // The main folder loses its archives: mounting again fails.
  std::filesystem::remove(install.tree / "main/zq_00.zqd");
  // "mp_alpha" has a fastfile and differs from the mounted map, so the call passes both early
  // returns and really tries to mount.
  EXPECT_FALSE(set_map_search_paths(files, "mp_alpha").has_value());
  EXPECT_EQ(files.mounted_map, "mp_bravo");
  EXPECT_TRUE(mounts_usermap(files, "mp_bravo"));
}

}  // namespace
}  // namespace content

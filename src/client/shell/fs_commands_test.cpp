/*
 * Checks the exact console lines against a small install tree that mixes loose files with an
 * ordinary and a localized archive. Each test builds its own Install, whose constructor lays down
 * the content before open() mounts it, so the tests share no state. The expected names and counts
 * follow from that constructor, so a file added there can change several tests.
 */
#include "client/shell/fs_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/install_tree.h"

namespace shell {
namespace {

using ::testing::ElementsAre;
using Lines = std::vector<std::string>;

// Loose files in nested folders, an ordinary archive and an english-only archive.
struct Install {
  testkit::InstallTree tree;
  Install() {
    // These two entries end up in zq_00.zqd, which is where the later "(2 files)" for that archive
    // comes from.
    tree.minimal({{"maps/mp/mp_b.bsp", "b"}, {"mp/b.arena", "b"}});
    tree.file("main/maps/mp/mp_a.bsp");
    // The mixed-case folder must list together with the lowercase one, so a query for maps/mp
    // finds mp_a.gsc too.
    tree.file("main/Maps/MP/mp_a.gsc");
    tree.file("main/maps/mp/sub/deep.bsp");
    tree.file("main/maps/top.bsp");
    tree.file("main/mp/a.arena");
    // "abc" has neither folder nor extension, which gives the single-character wildcard a lone
    // match.
    tree.archive("main/localized_english_00.zqd", {{"mp/english.arena", "e"}, {"abc", "x"}});
  }
  assets::vfs::Vfs open(assets::vfs::Language language = 0) const {
    auto vfs = assets::vfs::open_base(tree.root(), language);
    EXPECT_TRUE(vfs) << vfs.error().text();
    return std::move(*vfs);
  }
};

TEST(FsCommands, DirListsOneFolder) {
  const Install install;
  const auto vfs = install.open();
  struct Case {
    std::vector<std::string> args;
    Lines lines;
  };
  // The cases cover loose and archived files merged in one sorted list, backslashes and upper
  // case, leading slashes, a parent folder that must not show its subfolders' files, and too few
  // or too many arguments.
  const Case cases[] = {
      {{"maps/mp"}, {"Directory of maps/mp ", "---------------", "mp_a.bsp", "mp_a.gsc", "mp_b.bsp"}},
      {{"MAPS\\MP", "BSP"}, {"Directory of MAPS\\MP BSP", "---------------", "mp_a.bsp", "mp_b.bsp"}},
      {{"//maps/mp", "gsc"}, {"Directory of //maps/mp gsc", "---------------", "mp_a.gsc"}},
      {{"maps", "bsp"}, {"Directory of maps bsp", "---------------", "top.bsp"}},
      {{}, {"usage: dir <directory> [extension]"}},
      {{"a", "b", "c"}, {"usage: dir <directory> [extension]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(dir_lines(vfs, c.args), c.lines);
  }
}

TEST(FsCommands, FdirFiltersTheWholeListing) {
  const Install install;
  const auto vfs = install.open();
  // The filter ignores case, and arguments after the first have no effect.
  EXPECT_THAT(fdir_lines(vfs, std::vector<std::string>{"*.ARENA", "ignored"}),
              ElementsAre("---------------", "mp\\a.arena", "mp\\b.arena", "mp\\english.arena", "3 files listed"));
  // The pattern needs one more separator below maps\mp, so mp_a.bsp fails and the file in sub is
  // the one match.
  EXPECT_THAT(fdir_lines(vfs, std::vector<std::string>{"maps\\mp\\*\\*"}),
              ElementsAre("---------------", "maps\\mp\\sub\\deep.bsp", "1 files listed"));
  EXPECT_THAT(fdir_lines(vfs, std::vector<std::string>{"a?c"}), ElementsAre("---------------", "abc", "1 files listed"));
  EXPECT_THAT(fdir_lines(vfs, std::vector<std::string>{"nothing*"}), ElementsAre("---------------", "0 files listed"));
  EXPECT_EQ(fdir_lines(vfs, {}).size(), 2u);
  EXPECT_EQ(fdir_lines(vfs, {}).front(), "usage: fdir <filter>");
}

TEST(FsCommands, PathHidesOtherLanguagesAndFullPathShowsThem) {
  const Install install;
  const auto vfs = install.open(1);  // french
  const std::string english = (install.tree / "main/localized_english_00.zqd").string();
  const Lines path = path_lines(vfs, true);
  const Lines full = path_lines(vfs, false);
  EXPECT_THAT(Lines(path.begin(), path.begin() + 2), ElementsAre("Current language: french", "Current search path:"));
  // The closing blank line and heading are present whatever the mounts are.
  EXPECT_THAT(Lines(path.end() - 2, path.end()), ElementsAre("", "File Handles:"));
  EXPECT_EQ(std::ranges::count(path, english + " (2 files)"), 0);
  const auto shown = std::ranges::find(full, english + " (2 files)");
  // Stops the test here if the archive is not listed, since the next line reads the element after
  // it.
  ASSERT_NE(shown, full.end());
  EXPECT_EQ(*(shown + 1), "    localized assets zqd file for english");
  EXPECT_EQ(std::ranges::count(full, (install.tree / "main/zq_00.zqd").string() + " (2 files)"), 1);
}

TEST(FsCommands, OpenedArchivesNameTheOrdinaryOnes) {
  const Install install;
  const auto vfs = install.open();
  // The english archive is mounted as well, but having a language keeps it out of this line.
  EXPECT_EQ(opened_archives_line(&vfs), "Opened ZQD Names: zq_00.zqd");
  EXPECT_EQ(opened_archives_line(nullptr), "Opened ZQD Names: ");
}

}  // namespace
}  // namespace shell

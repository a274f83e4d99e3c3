/*
 * Checks the name rules, lookups and listings of the game folders against small install trees that
 * the tests build for themselves, mostly with a table of cases per rule. Found paths go through
 * below(), which makes them relative to the install root and writes "-" for none, so hits and
 * misses share one expected column. Some trees hold names that differ only by case and therefore
 * need a case-sensitive file system.
 */
#include "assets/vfs/game_folders.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testkit/install_tree.h"

namespace assets::vfs {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The part of a found path below the install root, or "-" for none.
std::string below(const testkit::InstallTree& install, const std::optional<fs::path>& found) {
  if (!found) return "-";
  // The root itself comes out as ".", which the empty text in the join test expects.
  return fs::relative(*found, install.root()).generic_string();
}

TEST(GameFolders, ModNamesThatAreAccepted) {
  struct Case {
    std::string_view fs_game;
    bool valid;
  };
  // The empty text is valid because it means no mod. "MODS/x" fails since the prefix is compared
  // with its case, although the folder on disk may be spelled either way.
  const Case cases[] = {
      {"", true},           {"mods/x", true},        {"mods/My Mod", true}, {"mods/\xC3\xA9t\xC3\xA9", true},
      {"mods/", false},     {"mods/.hidden", false}, {"mods/a/b", false},   {"mods/a:b", false},
      {"mods/a\\b", false}, {"mods/a..b", false},    {"mods/..", false},    {"mod/x", false},
      {"x", false},         {"MODS/x", false},       {"/mods/x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fs_game);
    EXPECT_EQ(is_valid_dir_name(c.fs_game), c.valid);
  }
  // Map names have a narrower alphabet than mod names: capitals and '-' pass in a mod folder but
  // not here.
  EXPECT_TRUE(is_safe_name("mp_x_2"));
  EXPECT_FALSE(is_safe_name(""));
  EXPECT_FALSE(is_safe_name("mp_X"));
  EXPECT_FALSE(is_safe_name("mp-x"));
}

// The one rule for a mod folder below the install and below the download folder, and so for fs_game.
TEST(GameFolders, ModFolderNamesStayOneFolderDeep) {
  struct Case {
    std::string_view folder;
    bool valid;
  };
  // The entry with a NUL is given its length explicitly; built from the bare literal, the view
  // would stop at the NUL and test only "a", which is valid.
  const Case cases[] = {
      {"x", true},          {"My Mod", true},          {"MyMod", true},   {"\xC3\xA9t\xC3\xA9", true},
      {"", false},          {".", false},              {"..", false},     {".hidden", false},
      {"a..b", false},      {"/etc", false},           {"a/b", false},    {"C:", false},
      {"c:x", false},       {"a\\b", false},           {"..\\x", false},  {std::string_view("a\0b", 3), false},
      {"a\nb", false},      {"\x7F", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(is_mod_folder_name(c.folder), c.valid);
    // Both functions must agree on each folder name. This holds for the empty one too, as "mods/"
    // alone is not a valid fs_game.
    EXPECT_EQ(is_valid_dir_name("mods/" + std::string(c.folder)), c.valid);
  }
}

TEST(GameFolders, JoinResolvesEachPieceIgnoringCase) {
  testkit::InstallTree install;
  install.file("Main/Maps/MP/Level.GSC", "x");
  install.file("zone/english/mp_a.ff", "x");
  // Two files that differ only by case show that the exact spelling beats whatever the listing
  // gives first.
  install.file("exact/name.txt", "lower");
  install.file("exact/NAME.txt", "upper");
  struct Case {
    std::string_view relative;
    std::string_view found;
  };
  // Each miss from "zone/../main" down to "\\main" names something that would exist if the dots or
  // the leading separator were honoured, so "-" proves a refusal and not merely a missing file.
  const Case cases[] = {
      {"main/maps/mp/level.gsc", "Main/Maps/MP/Level.GSC"},
      {"MAIN\\maps\\Mp\\LEVEL.gsc", "Main/Maps/MP/Level.GSC"},
      {"main//maps/mp/", "Main/Maps/MP"},    // doubled and trailing separators change nothing
      {"exact/name.txt", "exact/name.txt"},  // the exact spelling first
      {"exact/NAME.txt", "exact/NAME.txt"},
      {"", "."},
      {"main/maps/missing.gsc", "-"},
      // Pieces that could leave the base, whatever the caller checked.
      {"zone/../main", "-"},
      {"zone/./english", "-"},
      {"..", "-"},
      {"/main", "-"},
      {"\\main", "-"},
      {"c:/main", "-"},
      {"main:stream", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relative);
    const auto found = join_nocase(install.root(), c.relative);
    EXPECT_EQ(below(install, found), c.found);
  }
}

TEST(GameFolders, FindFileTakesOnePlainName) {
  testkit::InstallTree install;
  install.file("folder/Mixed.Case", "x");
  install.file("folder/sub/inner", "x");
  EXPECT_EQ(below(install, find_file_nocase(install / "folder", "mixed.case")), "folder/Mixed.Case");
  // Folders are found as well as files; join_nocase depends on that for its inner pieces.
  EXPECT_EQ(below(install, find_file_nocase(install / "folder", "SUB")), "folder/sub");
  // "sub/inner" does exist, so it is the separator that makes the lookup fail.
  for (const std::string_view name : {"sub/inner", "sub\\inner", "..", ".", "", "a:b"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(find_file_nocase(install / "folder", name).has_value());
  }
  // A folder that is not there lists as empty, so the lookup answers none instead of throwing.
  EXPECT_FALSE(find_file_nocase(install / "missing", "x").has_value());
}

TEST(GameFolders, ModFolderKeepsItsOnDiskSpelling) {
  testkit::InstallTree install;
  install.mod("MyMod");
  install.file("Mods/Other/mod.ff");  // a second spelling of the mods folder is never looked in
  EXPECT_TRUE(mod_exists(install.root(), "mods/mymod"));
  // With no mod the question becomes whether the install root is a folder, which it is.
  EXPECT_TRUE(mod_exists(install.root(), ""));
  EXPECT_FALSE(mod_exists(install.root(), "mods/none"));
  // The path would lead back to an existing mod, but fs_game is refused for its ".." before the
  // disk is consulted.
  EXPECT_FALSE(mod_exists(install.root(), "mods/../mods/MyMod"));
  EXPECT_EQ(mod_relative_dir(install.root(), "mods/MYMOD"), "mods/MyMod");
  EXPECT_EQ(mod_relative_dir(install.root(), ""), "");
  EXPECT_EQ(mod_relative_dir(install.root(), "mods/none"), std::nullopt);
  EXPECT_EQ(below(install, find_mod_fastfile(install.root(), "mods/mymod")), "mods/MyMod/mod.ff");
  // An empty fs_game is turned away before the join, which would otherwise look for mod.ff in the
  // root.
  EXPECT_FALSE(find_mod_fastfile(install.root(), "").has_value());
  EXPECT_FALSE(find_mod_fastfile(install.root(), "mods/My/Mod").has_value());

  testkit::InstallTree upper;
  upper.mod("x");
  // Renaming the parent shows that the "mods" part is also reported as spelled on disk, not as
  // written in fs_game.
  fs::rename(upper / "mods", upper / "Mods");
  EXPECT_EQ(mod_relative_dir(upper.root(), "mods/X"), "Mods/x");
  // A file is not a mod folder.
  upper.file("Mods/plain", "x");
  EXPECT_FALSE(mod_exists(upper.root(), "mods/plain"));
}

TEST(GameFolders, LanguageFromTheFirstLine) {
  struct Case {
    std::optional<std::string_view> file;
    Language language;
  };
  // "\nfrench" gives 0 because its first line is empty and later lines are not consulted. The
  // literal with the bad byte is split in two because a hex escape takes as many hex digits as
  // follow, and the 'e' of "ench" is one.
  const Case cases[] = {
      {"  French \r\nsecond line", 1},
      {"czech", 14},
      {"\t\xC2\xA0GERMAN\xE2\x80\x83\n", 2},  // Unicode blanks are trimmed too
      {"klingon\n", 0},
      {"", 0},
      {"\nfrench", 0},
      {"fr\xFF"
       "ench",
       0},  // not UTF-8
      {std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.value_or("<none>"));
    // A fresh tree per case, so no localization.txt is left over for the case that has none.
    testkit::InstallTree install;
    if (c.file) install.localization(*c.file);
    EXPECT_EQ(read_language(install.root()), c.language);
  }
  testkit::InstallTree install;
  install.localization("russian");
  // The language folder is asked for as "zone/russian", so both pieces have to be matched by
  // listing.
  install.file("Zone/Russian/x.ff");
  EXPECT_EQ(below(install, language_zone_dir(install.root())), "Zone/Russian");
}

TEST(GameFolders, UserMapFolders) {
  testkit::InstallTree install;
  install.usermap("mp_x", {{"a.txt", "a"}});
  install.usermap("ab");
  // This folder exists, yet "MP_UP" finds nothing below: a map name with capitals is refused
  // before the disk is searched.
  install.folder("usermaps/MP_UP");
  struct Case {
    std::string_view map;
    std::string_view folder;
  };
  // "_load" is left empty once its suffix is dropped, and "mp_x/.." fails on characters that map
  // names may not hold.
  const Case cases[] = {
      {"mp_x", "usermaps/mp_x"},
      {"mp_x_load", "usermaps/mp_x"},
      {"ab", "usermaps/ab"},
      {"_load", "-"},
      {"", "-"},
      {"MP_UP", "-"},
      {"mp_x/..", "-"},
      {"mp_none", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.map);
    EXPECT_EQ(below(install, usermap_dir(install.root(), c.map)), c.folder);
  }
  EXPECT_EQ(below(install, find_usermap_archive(install.root(), "mp_x")), "usermaps/mp_x/mp_x.zqd");
  // The folder of "ab" exists but holds no archive, so the miss comes from the second lookup, not
  // from usermap_dir.
  EXPECT_EQ(below(install, find_usermap_archive(install.root(), "ab")), "-");
}

TEST(GameFolders, FastfilesFromModThenZoneThenUserMap) {
  testkit::InstallTree install;
  install.mod("m");
  install.file("mods/m/mp_both.ff");
  install.zone_fastfile("english", "mp_both");
  install.zone_fastfile("english", "Common_MP");
  install.usermap("mp_both");
  install.usermap("mp_own");
  install.file("usermaps/mp_own/mp_own_load.ff");
  // Present on disk so that the "a..b" case below shows the name being refused, not the file
  // missing.
  install.file("zone/english/a..b.ff");
  struct Case {
    std::string_view fs_game, name, found;
  };
  // The first three cases ask for the same name: the mod's copy wins while the mod is usable, and
  // the zone's copy comes before the user map's in the other two.
  const Case cases[] = {
      {"mods/m", "mp_both", "mods/m/mp_both.ff"},
      {"", "mp_both", "zone/english/mp_both.ff"},
      {"mods/../m", "mp_both", "zone/english/mp_both.ff"},  // an unacceptable mod is skipped
      {"mods/none", "common_mp", "zone/english/Common_MP.ff"},
      {"", "mp_own", "usermaps/mp_own/mp_own.ff"},
      {"", "mp_own_load", "usermaps/mp_own/mp_own_load.ff"},
      {"", "missing", "-"},
      {"", "a..b", "-"},
      {"", "../zone/english/mp_both", "-"},
      {"", "english/mp_both", "-"},
      {"", "english\\mp_both", "-"},
      {"", "c:mp_both", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fs_game) + " " + std::string(c.name));
    EXPECT_EQ(below(install, find_fastfile(install.root(), c.fs_game, c.name)), c.found);
    EXPECT_EQ(has_fastfile(install.root(), c.fs_game, c.name), c.found != "-");
  }
}

TEST(GameFolders, MapLists) {
  testkit::InstallTree install;
  install.zone_fastfile("english", "MP_One", "x");
  // Gives the extension capitals too, so both the "mp_" test and the ".ff" test are checked for
  // ignoring case.
  fs::rename(install / "zone/english/MP_One.ff", install / "zone/english/MP_One.FF");
  // Of the names from here on, "mp_one_load" is a load zone, "ui_mp" lacks the prefix and the one
  // with the bad byte is not UTF-8, so none is listed. "mp_" is, as the prefix alone is enough.
  install.zone_fastfile("english", "mp_one_load");
  install.zone_fastfile("english", "ui_mp");
  install.zone_fastfile("english", "mp_");
  install.zone_fastfile("french", "mp_french_only");
  install.file("zone/english/mp_\xFF.ff");
  install.mod("m");
  install.file("mods/m/mp_modmap.ff");
  install.file("mods/m/mp_one.ff");
  install.usermap("mp_user");
  // The load-zone filter applies to fastfiles in the mod and the zone, not to user-map folders, so
  // this name is listed whole.
  install.usermap("mp_user2_load");
  // Left out of the lists because it holds no mp_empty.ff; "mp-dash" has its fastfile but fails on
  // the '-'.
  install.folder("usermaps/mp_empty");
  install.file("usermaps/Mp_Cased/MP_CASED.ff");
  install.file("usermaps/mp-dash/mp-dash.ff");

  EXPECT_EQ(list_usermaps(install.root(), ""), (Names{"mp_cased", "mp_user", "mp_user2_load"}));
  EXPECT_EQ(list_usermaps(install.root(), "mods/m"),
            (Names{"mp_cased", "mp_modmap", "mp_one", "mp_user", "mp_user2_load"}));
  EXPECT_EQ(list_maps(install.root(), ""), (Names{"mp_", "mp_cased", "mp_one", "mp_user", "mp_user2_load"}));
  // "mp_one" comes from both the mod and the zone and appears once.
  EXPECT_EQ(list_maps(install.root(), "mods/m"),
            (Names{"mp_", "mp_cased", "mp_modmap", "mp_one", "mp_user", "mp_user2_load"}));
  install.localization("french");
  // Only the zone part changes with the language: "mp_" and "mp_one" go, while the user maps stay.
  EXPECT_EQ(list_maps(install.root(), ""), (Names{"mp_cased", "mp_french_only", "mp_user", "mp_user2_load"}));

  testkit::InstallTree empty;
  EXPECT_TRUE(list_maps(empty.root(), "mods/none").empty());
}

TEST(GameFolders, ModListWithDescriptions) {
  testkit::InstallTree install;
  install.mod("beta", "Beta mod\r\n");
  install.mod("Alpha");
  // The description starts with a NUL and so counts as empty; the entry falls back to the folder
  // name. The explicit length keeps the bytes after the NUL in the file.
  install.mod("gamma", std::string_view("\0hidden", 7));
  install.mod("long", std::string(100, 'd'));
  install.mod("cut", std::string_view("short\0rest", 10));
  install.mod("broken", "caf\xC3");
  install.mod(".hidden", "x");
  install.file("mods/notafolder.txt", "x");
  install.file("mods/Spaced Name/DESCRIPTION.TXT", "found in any case");

  const auto mods = list_mods(install.root());
  // A plain byte order would put "Spaced Name" directly after "Alpha", since capitals sort before
  // small letters; comparing lower-cased names puts it last.
  const std::vector<ModEntry> expected = {
      {"Alpha", "Alpha"}, {"beta", "Beta mod\r\n"},       {"broken", "caf\xEF\xBF\xBD"},        {"cut", "short"},
      {"gamma", "gamma"}, {"long", std::string(48, 'd')}, {"Spaced Name", "found in any case"},
  };
  EXPECT_EQ(mods, expected);

  // The listing's own order is kept before the sort.
  const std::vector<fs::path> listing = {install / "mods/long", install / "mods/notafolder.txt", install / "mods/Alpha",
                                         install / "mods/.hidden"};
  // "long" stays ahead of "Alpha", and the plain file and the hidden folder yield no entry.
  EXPECT_EQ(mod_info(listing), (std::vector<ModEntry>{{"long", std::string(48, 'd')}, {"Alpha", "Alpha"}}));
  EXPECT_TRUE(mod_info({}).empty());

  testkit::InstallTree none;
  EXPECT_TRUE(list_mods(none.root()).empty());
}

}  // namespace
}  // namespace assets::vfs

/*
 * Writes installs to a temporary tree, opens them and checks which copy of a file a lookup
 * returns, which archives get mounted, and what is reported when something cannot be opened or
 * read. Most tests go through two helpers: open_ok builds the Vfs and read turns a lookup into one
 * comparable text. Precedence is tested by giving the copies of a path different contents that
 * name their source. Later tests change the disk after opening, to exercise the kept folder
 * listings, and the last ones cover sharing between threads and the archive limit.
 */
#include "assets/vfs/search_path.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "logging/capture.h"
#include "testkit/install_tree.h"
#include "testkit/zip_writer.h"

namespace assets::vfs {
namespace {

namespace fs = std::filesystem;
// A language's number is its position in kLanguages, which is also the number that mount_dir gives
// to the matching subfolder.
constexpr Language kEnglish = 0;
constexpr Language kFrench = 1;

// What a lookup gives: the file's contents, "-" when not found, or the error text.
std::string read(const Vfs& vfs, std::string_view path) {
  // Two layers are unwrapped: the outer one fails on a read error, the inner one is empty when no
  // mount has the path. Test files must not contain just "-" or the last two cases look alike.
  const auto bytes = read_file(vfs, path);
  if (!bytes) return "error: " + bytes.error().text();
  if (!*bytes) return "-";
  return std::string((*bytes)->begin(), (*bytes)->end());
}

// A failed open is recorded and replaced by a Vfs without mounts, in which lookups find nothing.
Vfs open_ok(const testkit::InstallTree& install, Language language = kEnglish, std::string_view fs_game = "",
            std::string_view map = "") {
  auto vfs = open(install.root(), language, fs_game, map);
  EXPECT_TRUE(vfs.has_value()) << vfs.error().text();
  return vfs ? std::move(*vfs) : Vfs{};
}

// Opening this as an archive fails, and so does the whole open. A test can therefore plant it
// under a name that must be skipped: if the open succeeds, the file was not touched.
const std::string kNotAnArchive = "this is not a zip file at all, not even close";

TEST(SearchPath, LaterFoldersAndLaterArchivesWin) {
  testkit::InstallTree install;
  // b.txt is missing from zq_01, so the lookup passes the later archive and still meets zq_00
  // before the loose main/b.txt.
  install.archive("main/zq_00.zqd", {{"a.txt", "zq_00"}, {"only00.txt", "zq_00 only"}, {"b.txt", "zq_00"}});
  install.archive("main/zq_01.zqd", {{"a.txt", "zq_01"}});
  install.file("main/a.txt", "main loose");
  install.file("main/b.txt", "main loose");
  install.file("main/loose.txt", "main loose");
  install.archive("main_shared/shared.zqd", {{"shared.txt", "main_shared"}, {"players.txt", "main_shared"}});
  install.file("main_shared/loose.txt", "main_shared loose");
  install.file("players/players.txt", "players");
  install.file("players/loose.txt", "players");
  // The mod gets a.txt and no b.txt, which lets the cases show both that the mod wins and that a
  // lookup falls through it to the usermap.
  install.mod("m");
  install.file("mods/m/a.txt", "mod loose");
  install.usermap("mp_x", {{"b.txt", "usermap archive"}});

  struct Case {
    std::string_view fs_game, map, path, contents;
  };
  // In the case with both a mod and a map, the mod is searched first but lacks b.txt, so the
  // usermap's copy is returned. "mods/M" reaches the folder mods/m despite the different case.
  const Case cases[] = {
      {"", "", "a.txt", "zq_01"},  // the archive sorting later
      {"", "", "only00.txt", "zq_00 only"},
      {"", "", "b.txt", "zq_00"},           // archives hide their folder's loose files
      {"", "", "loose.txt", "main loose"},  // main over main_shared over players
      {"", "", "players.txt", "main_shared"},
      {"mods/m", "", "a.txt", "mod loose"},  // anything in the mod over everything in main
      {"mods/M", "", "a.txt", "mod loose"},
      {"", "mp_x", "b.txt", "usermap archive"},
      {"mods/m", "mp_x", "b.txt", "usermap archive"},
      {"", "", "missing.txt", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {}", c.fs_game, c.map, c.path));
    // Mod and map are fixed when a Vfs is opened, so each case opens a new one.
    const Vfs vfs = open_ok(install, kEnglish, c.fs_game, c.map);
    EXPECT_EQ(read(vfs, c.path), c.contents);
  }
}

TEST(SearchPath, ArchiveSortingComparesUpperCase) {
  testkit::InstallTree install;
  install.archive("main/zq_a.zqd", {{"x.txt", "zq_a"}});
  // '_' is 0x5F, above 'A' to 'Z' but below 'a' to 'z'. A lower-case comparison would put zq__
  // before zq_a and reverse the winner.
  install.archive("main/zq__.zqd", {{"x.txt", "zq__"}, {"y.txt", "zq__"}});
  // Compared as raw bytes, 'Z' would come before 'z' and this archive would be searched after
  // zq_a; upper-cased, the order is ZQ_A, ZQ_B, ZQ__.
  install.archive("main/ZQ_B.ZQD", {{"y.txt", "ZQ_B"}});
  const Vfs vfs = open_ok(install);
  // '_' sorts after the letters once the names are upper-cased, so zq__ comes last and is searched first.
  EXPECT_EQ(read(vfs, "x.txt"), "zq__");
  EXPECT_EQ(read(vfs, "y.txt"), "zq__");
  // Three archives and the loose main folder. The assertion guards the indexing below.
  ASSERT_EQ(vfs.mounts.size(), 4u);
  EXPECT_EQ(vfs.mounts[0].path.filename(), "zq__.zqd");
  EXPECT_EQ(vfs.mounts[1].path.filename(), "ZQ_B.ZQD");
  EXPECT_EQ(vfs.mounts[2].path.filename(), "zq_a.zqd");
  // The loose folder is added before its archives, and finish reverses the list, so it ends up
  // last.
  EXPECT_FALSE(vfs.mounts[3].is_archive());
}

TEST(SearchPath, LocalizedContentOfTheChosenLanguageOnly) {
  testkit::InstallTree install;
  install.archive("main/zq_00.zqd", {{"shared.txt", "ordinary"}});
  // The language is the word between "localized_" and the next '_', here "english"; the rest of
  // the name plays a part only in sorting.
  install.archive("main/localized_english_zq00.zqd", {{"shared.txt", "english"}, {"en.txt", "english archive"}});
  // both.txt exists three times for French. The language subfolders are scanned before main
  // itself, so this archive is added last and, after the reversal, searched first.
  install.archive("main/Localized_French_00.zqd", {{"fr.txt", "french archive"}, {"both.txt", "french archive"}});
  install.archive("main/french/extra.zqd", {{"fr2.txt", "french subfolder archive"}, {"both.txt", "subfolder"}});
  install.file("main/french/fr3.txt", "french loose");
  install.file("main/french/both.txt", "french loose");
  // In a language folder the "localized_" prefix is left out of the sort: zz sorts after m, so it wins.
  install.archive("main/french/m.zqd", {{"order.txt", "m"}});
  // With the prefix kept, 'L' would sort before 'M' and m.zqd would win instead.
  install.archive("main/french/localized_zz.zqd", {{"order.txt", "localized_zz"}});
  install.file("main/english/en2.txt", "english loose");
  // Inside a language folder the folder decides: the "english" in the name is not read, so French
  // finds odd.txt and English does not.
  install.archive("main/french/localized_english_x.zqd", {{"odd.txt", "subfolder language wins"}});
  // The mod folder is mounted after main, and this order holds among localized mounts as well.
  install.file("mods/m/french/fr3.txt", "mod french loose");
  install.file("mods/m/mod.ff");

  struct Case {
    Language language;
    std::string_view fs_game, path, contents;
  };
  const Case cases[] = {
      {kEnglish, "", "en.txt", "english archive"},
      {kEnglish, "", "en2.txt", "english loose"},
      {kEnglish, "", "shared.txt", "ordinary"},  // anything ordinary hides anything localized
      {kEnglish, "", "fr.txt", "-"},
      {kEnglish, "", "fr3.txt", "-"},
      {kFrench, "", "en.txt", "-"},
      {kFrench, "", "fr.txt", "french archive"},
      {kFrench, "", "fr2.txt", "french subfolder archive"},
      {kFrench, "", "fr3.txt", "french loose"},
      {kFrench, "", "odd.txt", "subfolder language wins"},
      {kFrench, "", "both.txt", "french archive"},  // a folder's localized archives before its language folder
      {kFrench, "", "order.txt", "localized_zz"},
      {kFrench, "mods/m", "fr3.txt", "mod french loose"},
      {kEnglish, "", "odd.txt", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {}", c.language, c.fs_game, c.path));
    const Vfs vfs = open_ok(install, c.language, c.fs_game);
    EXPECT_EQ(read(vfs, c.path), c.contents);
  }
}

TEST(SearchPath, WhichArchivesAreMounted) {
  testkit::InstallTree install;
  install.archive("main/zq_00.zqd", {{"a.txt", "zq"}});
  // In main an ordinary archive must start with "zq_", "jvexax_" or "xbase_" to be mounted.
  install.archive("main/jvexax_00.zqd", {{"b.txt", "jvexax"}});
  install.archive("main/xbase_00.zqd", {{"c.txt", "xbase"}});
  // Neither is opened, or the broken bytes would fail the open.
  install.file("main/other.zqd", kNotAnArchive);
  // "klingon" is not a known language, so the archive is skipped with a warning and the open goes
  // on.
  install.file("main/localized_klingon_00.zqd", kNotAnArchive);
  install.file("main/localized_english.zqd", kNotAnArchive);  // its language word is "english.zqd"
  // The prefix fits, but the name does not end in ".zqd".
  install.file("main/zq_notes.txt", kNotAnArchive);
  // The name prefixes are required in main alone, and the extension is compared without case.
  install.archive("main_shared/anything.ZQD", {{"d.txt", "main_shared"}});
  const Vfs vfs = open_ok(install);
  EXPECT_EQ(read(vfs, "a.txt"), "zq");
  EXPECT_EQ(read(vfs, "b.txt"), "jvexax");
  EXPECT_EQ(read(vfs, "c.txt"), "xbase");
  EXPECT_EQ(read(vfs, "d.txt"), "main_shared");
  std::size_t archives = 0;
  for (const auto& mount : vfs.mounts) archives += mount.is_archive();
  // zq_00, jvexax_00, xbase_00 and anything.ZQD; the loose folders are mounts too but are not
  // counted.
  EXPECT_EQ(archives, 4u);
}

TEST(SearchPath, OpenFailures) {
  struct Case {
    const char* what;
    std::function<void(const testkit::InstallTree&)> build;
    std::string_view fs_game;
    IoErrorKind kind;
    std::string message;
  };
  const Case cases[] = {
      {"main without candidates",
       [](const auto& i) {
         // A valid archive with an unaccepted name does not count, so main is treated as having
         // none.
         i.archive("main/other.zqd", {{"a", "a"}});
       },
       "", IoErrorKind::NotFound, "No ZQD files found in /main"},
      {"empty main", [](const auto& i) { i.folder("main"); }, "", IoErrorKind::NotFound, "No ZQD files found in /main"},
      {"invalid fs_game", [](const auto& i) { i.minimal(); }, "mods/../x", IoErrorKind::InvalidInput,
       "invalid fs_game 'mods/../x'"},
      {"missing mod", [](const auto& i) { i.minimal(); }, "mods/none", IoErrorKind::NotFound,
       "fs_game 'mods/none': no such mod folder"},
      {"corrupt archive in main",
       [](const auto& i) {
         // The valid archive lets main pass the check for candidates, so the failure can come only
         // from the broken one.
         i.minimal();
         i.file("main/zq_01.zqd", kNotAnArchive);
       },
       "", IoErrorKind::InvalidData, "zip end-of-central-directory not found"},
      {"corrupt archive in a language folder",
       [](const auto& i) {
         i.minimal();
         // Language folders are scanned whatever language is chosen, so a broken Czech archive
         // stops an English open as well.
         i.file("main/czech/x.zqd", kNotAnArchive);
       },
       "", IoErrorKind::InvalidData, "zip end-of-central-directory not found"},
      {"corrupt archive in the mod",
       [](const auto& i) {
         i.minimal();
         i.mod("m");
         testkit::ZipWriter zip;
         zip.add("a", "a");
         // Replaces the count in the written archive. In the zip format 0xFFFF there marks a zip64
         // archive, which the reader refuses.
         zip.entry_count = 0xFFFF;
         i.archive("mods/m/m.zqd", zip);
       },
       "mods/m", IoErrorKind::InvalidData, "zip64 is not supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::InstallTree install;
    c.build(install);
    const auto vfs = open(install.root(), kEnglish, c.fs_game, "");
    // Must stop the test when the open succeeds, because error() may not be called on a value.
    ASSERT_FALSE(vfs.has_value());
    EXPECT_EQ(vfs.error().kind, c.kind);
    EXPECT_EQ(vfs.error().text(), c.message);
  }
}

TEST(SearchPath, MissingFoldersMountNothing) {
  testkit::InstallTree only_localized;
  // Localized archives count as candidates, so main opens although it has no ordinary archive.
  only_localized.archive("main/localized_french_1.zqd", {{"a.txt", "fr"}});
  EXPECT_EQ(read(open_ok(only_localized, kFrench), "a.txt"), "fr");

  // An absent main is passed over without an error, unlike an existing main without archives,
  // which fails the open.
  testkit::InstallTree empty;
  const Vfs vfs = open_ok(empty, kEnglish, "", "mp_none");
  EXPECT_TRUE(vfs.mounts.empty());
  EXPECT_EQ(read(vfs, "a.txt"), "-");
}

TEST(SearchPath, MapNameMustBeLowerCase) {
  testkit::InstallTree install;
  install.minimal();
  install.file("usermaps/MP_UP/x.txt", "upper");
  install.file("usermaps/mp_low/x.txt", "lower");
  install.file("usermaps/mp_low/sub/y.txt", "deeper");
  // The folder exists in this very spelling, but a name with capitals is refused and open carries
  // on without a map.
  EXPECT_EQ(read(open_ok(install, kEnglish, "", "MP_UP"), "x.txt"), "-");
  // This name is acceptable, but the folder is looked up exactly as spelled, and on disk it is
  // MP_UP.
  EXPECT_EQ(read(open_ok(install, kEnglish, "", "mp_up"), "x.txt"), "-");
  EXPECT_EQ(read(open_ok(install, kEnglish, "", "mp_low"), "x.txt"), "lower");
  // A separator makes the name unacceptable; had it been mounted, y.txt would be found at its
  // root.
  EXPECT_EQ(read(open_ok(install, kEnglish, "", "mp_low/sub"), "y.txt"), "-");
  EXPECT_EQ(read(open_ok(install, kEnglish, "", "mp_low"), "sub/y.txt"), "deeper");
}

TEST(SearchPath, LookupsIgnoreCaseAndRefuseEscapes) {
  testkit::InstallTree install;
  install.archive("main/zq_00.zqd", {{"maps/mp/mp_x.gsc", "archive"}});
  install.file("main/Maps/MP/Mixed.GSC", "mixed");
  // Three spellings of the maps folder now exist. A lookup enters the exact "maps" first and, when
  // the rest of the path is missing there, tries the other spellings.
  install.file("main/maps/lower_only.txt", "lower folder");
  install.file("main/MAPS/upper_only.txt", "upper folder");  // found when the lower-case folder lacks it
  // Lookups are folded to lower case first, so same.txt is the exact match and wins even when the
  // caller asks for SAME.TXT.
  install.file("main/twice/Same.txt", "exact spelling");
  install.file("main/twice/same.txt", "lower-case spelling");
  // The file really exists under main, so its miss comes from the rule against ':' and not from an
  // absent file.
  install.file("main/a:b.txt", "colon");
  install.file("main/folder.txt/inner", "x");
  // Lies one level above the mounted folders, where an accepted ".." would reach it.
  install.file("secret.txt", "outside the search path");
  struct Case {
    std::string_view path, contents;
  };
  const Case cases[] = {
      {"MAPS\\MP\\MP_X.GSC", "archive"},
      {"maps/mp/mixed.gsc", "mixed"},
      {"Maps\\mp\\MIXED.gsc", "mixed"},
      {"maps/lower_only.txt", "lower folder"},
      {"maps/upper_only.txt", "upper folder"},
      {"twice/SAME.TXT", "lower-case spelling"},
      {"maps/mp", "-"},  // folders are not files
      {"folder.txt", "-"},
      {"../secret.txt", "-"},
      {"maps/../../secret.txt", "-"},
      {"..\\secret.txt", "-"},
      {"/secret.txt", "-"},
      {"\\secret.txt", "-"},
      {"c:/secret.txt", "-"},
      {"a:b.txt", "-"},
      {"", "-"},
  };
  // One Vfs serves all the cases, so later lookups run against listings kept by earlier ones.
  const Vfs vfs = open_ok(install);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(read(vfs, c.path), c.contents);
    EXPECT_EQ(locate(vfs, c.path).has_value(), c.contents != "-");
  }
  const auto location = find(vfs, "maps/mp/mixed.gsc");
  ASSERT_TRUE(location.has_value());
  ASSERT_FALSE(location->is_archive());
  // The location holds the spelling on disk, not the folded path that was asked for.
  EXPECT_EQ(std::get<LooseFile>(location->place).path, install / "main/Maps/MP/Mixed.GSC");
  const auto entry = find(vfs, "maps/mp/mp_x.gsc");
  ASSERT_TRUE(entry.has_value());
  ASSERT_TRUE(entry->is_archive());
  EXPECT_EQ(std::get<ZqdEntryRef>(entry->place).entry->name, "maps/mp/mp_x.gsc");
  // main's one archive is searched before its loose folder, and no other folder exists to come
  // ahead of it.
  EXPECT_EQ(entry->mount, 0u);
}

TEST(SearchPath, FilesAddedAfterTheFirstListingAreFoundInLowerCase) {
  testkit::InstallTree install;
  install.minimal();
  install.file("main/Dir/A.txt", "a");
  const Vfs vfs = open_ok(install);
  // Neither "dir" nor "a.txt" exists in lower case, so this lookup lists both main and main/Dir
  // and keeps the listings.
  EXPECT_EQ(read(vfs, "dir/a.txt"), "a");
  install.file("main/Dir/b.txt", "b");
  // main's kept listing still leads to Dir, and b.txt is then found there by its exact name
  // without consulting the old listing of Dir.
  EXPECT_EQ(read(vfs, "dir/b.txt"), "b");
}

TEST(SearchPath, FilesCreatedAfterAMissAreFoundInAnySpelling) {
  testkit::InstallTree install;
  install.minimal();
  install.file("main/Dir/A.txt", "a");
  const Vfs vfs = open_ok(install);
  EXPECT_EQ(read(vfs, "dir/a.txt"), "a");  // lists main/ and main/Dir/
  EXPECT_EQ(read(vfs, "dir/saved.cfg"), "-");
  install.file("main/Dir/Saved.CFG", "saved");
  install.file("main/Downloads/Map.TXT", "downloaded");
  // The kept listing lacks this name. Dir was listed within two seconds of its last change, so the
  // listing is not settled and the folder is read again even if its time did not move.
  EXPECT_EQ(read(vfs, "dir/saved.cfg"), "saved");
  // Here the new name is a folder, so it is main that has to be listed again.
  EXPECT_EQ(read(vfs, "downloads/map.txt"), "downloaded");
  EXPECT_EQ(read(vfs, "dir/a.txt"), "a");
}

TEST(SearchPath, AFolderWhoseTimeHasNotMovedIsNotListedAgain) {
  // A miss in a folder that has not changed since it was listed costs one stat, not a scan.
  testkit::InstallTree install;
  install.minimal();
  install.file("main/Dir/A.txt", "a");
  const fs::path dir = install / "main/Dir";
  // An hour back is far beyond the two-second step, so the listing counts as settled. With a fresh
  // time each miss would list the folder again and the test would prove nothing.
  const auto long_ago = fs::last_write_time(dir) - std::chrono::hours(1);
  fs::last_write_time(dir, long_ago);
  const Vfs vfs = open_ok(install);
  EXPECT_EQ(read(vfs, "dir/a.txt"), "a");
  install.file("main/Dir/Late.TXT", "late");
  fs::last_write_time(dir, long_ago);  // as a file system that does not stamp folders would leave it
  // The file is on disk, but the listing is settled and the time is unchanged, so the folder is
  // not read again.
  EXPECT_EQ(read(vfs, "dir/late.txt"), "-");
  // The times are compared for equality, so one second's difference is enough, even though the new
  // time is still long past.
  fs::last_write_time(dir, long_ago + std::chrono::seconds(1));
  EXPECT_EQ(read(vfs, "dir/late.txt"), "late");
}

TEST(SearchPath, ReadErrorsReachTheCaller) {
  testkit::InstallTree install;
  testkit::ZipWriter zip;
  zip.add("good.txt", "good");
  // The stored data is swapped for bytes that cannot be inflated: the low three bits of 0xFF
  // announce a final block of the reserved type. The archive still opens, and the damage shows
  // when this entry is read.
  zip.add("bad.txt", "bad contents", testkit::ZipMethod::Deflate).data = std::vector<std::uint8_t>(8, 0xFF);
  install.archive("main/zq_00.zqd", zip);
  install.file("main/folder/unreadable.txt", "x");
  const Vfs vfs = open_ok(install);
  EXPECT_EQ(read(vfs, "bad.txt"), "error: corrupt deflate stream");
  // A corrupt entry does not affect its neighbours in the same archive.
  EXPECT_EQ(read(vfs, "good.txt"), "good");

  const auto location = find(vfs, "folder/unreadable.txt");
  ASSERT_TRUE(location.has_value());
  // The location was resolved while the file existed, so the read now fails with NotFound. A new
  // lookup by path would report no file instead of an error.
  fs::remove(install / "main/folder/unreadable.txt");
  const auto gone = read_location(*location);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().kind, IoErrorKind::NotFound);
}

TEST(SearchPath, LocationsSurviveMovingTheVfs) {
  testkit::InstallTree install;
  install.minimal({{"a.txt", "a"}});
  Vfs first = open_ok(install);
  const auto location = find(first, "a.txt");
  ASSERT_TRUE(location.has_value());
  // The location points at an archive owned through a unique_ptr, so the move hands over ownership
  // without moving the archive itself.
  const Vfs moved = std::move(first);
  const auto bytes = read_location(*location);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "a");
  EXPECT_EQ(read(moved, "a.txt"), "a");
}

// Level, message and fields of the captured events of target assets::vfs, one text each.
std::vector<std::string> vfs_events(const std::vector<logging::CapturedEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    // Other targets may log during the same call; dropping them lets the tests compare whole
    // lists.
    if (e.target != "assets::vfs") continue;
    std::string line = fmt::format("{} {}",
                                   e.level == logging::Level::Error  ? "ERROR"
                                   : e.level == logging::Level::Warn ? "WARN"
                                                                     : "other",
                                   e.message);
    for (const auto& [name, value] : e.fields) line += fmt::format(" {}={}", name, value);
    out.push_back(line);
  }
  return out;
}

// The search path logs what it skips, a main without archives, and the archive, entry or file it could not
// open or read (their errors do not name them), each once; the failures are also returned.
TEST(SearchPath, LogsWhatItSkipsAndWhatFails) {
  testkit::InstallTree install;
  install.minimal({{"a.txt", "a"}});
  install.file("main/localized_klingon_00.zqd", kNotAnArchive);
  // Comparing the complete list also shows that the skipped archive is reported once and that
  // nothing else is logged.
  auto [skipped, skip_events] = logging::capture_events([&] { return open(install.root(), kEnglish, "", ""); });
  ASSERT_TRUE(skipped.has_value());
  EXPECT_EQ(vfs_events(skip_events),
            (std::vector<std::string>{"WARN invalid localized zqd name, skipped zqd=localized_klingon_00.zqd"}));

  install.file("main/zq_99.zqd", kNotAnArchive);
  auto [broken, broken_events] = logging::capture_events([&] { return open(install.root(), kEnglish, "", ""); });
  ASSERT_FALSE(broken.has_value());
  // The skipped klingon archive is still there and is logged during the scan, before any archive
  // is opened, so the failure is the last event.
  EXPECT_EQ(vfs_events(broken_events).back(),
            fmt::format("ERROR cannot open zqd zqd={} error=zip end-of-central-directory not found",
                        (install / "main/zq_99.zqd").native()));

  testkit::InstallTree empty_main;
  empty_main.file("main/other.zqd", kNotAnArchive);
  auto [none, none_events] = logging::capture_events([&] { return open(empty_main.root(), kEnglish, "", ""); });
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), (IoError{IoErrorKind::NotFound, "No ZQD files found in /main", 0}));
  EXPECT_EQ(vfs_events(none_events), std::vector<std::string>{"ERROR no zqd files found in main"});

  testkit::InstallTree reads;
  testkit::ZipWriter zip;
  // The capital in Bad.txt shows that the log uses the name stored in the archive, although the
  // lookup below asks for bad.txt.
  zip.add("Bad.txt", "bad contents", testkit::ZipMethod::Deflate).data = std::vector<std::uint8_t>(8, 0xFF);
  reads.archive("main/zq_00.zqd", zip);
  reads.file("main/gone.txt", "x");
  const Vfs vfs = open_ok(reads);
  // Must be resolved before the file is removed, or there would be no location to read.
  const auto gone = find(vfs, "gone.txt");
  ASSERT_TRUE(gone.has_value());
  fs::remove(reads / "main/gone.txt");
  // This callback returns nothing, so the events come back alone. A failed ASSERT leaves just the
  // callback, and the checks after it still run.
  const auto read_events = logging::capture_events([&] {
    const auto bad = read_file(vfs, "bad.txt");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().kind, IoErrorKind::InvalidData);
    EXPECT_EQ(bad.error().text(), "corrupt deflate stream");
    const auto vanished = read_location(*gone);
    ASSERT_FALSE(vanished.has_value());
    EXPECT_EQ(vanished.error().kind, IoErrorKind::NotFound);
  });
  const auto* gone_file = std::get_if<LooseFile>(&gone->place);
  ASSERT_NE(gone_file, nullptr);
  // One event for each failure: read_file passes on the error from read_location without logging
  // it again.
  EXPECT_EQ(vfs_events(read_events),
            (std::vector<std::string>{"WARN cannot read zqd entry file=Bad.txt error=corrupt deflate stream",
                                      fmt::format("WARN cannot read file file={} error={}", gone_file->path.native(),
                                                  IoError::from_errno(ENOENT).text())}));
}

TEST(SearchPath, SharedBetweenThreads) {
  testkit::InstallTree install;
  install.minimal({{"a.txt", "archive"}});
  // The capitals force each lookup of these files through the listings, the part of a const Vfs
  // that threads fill and share under a lock.
  for (int i = 0; i < 20; ++i) install.file(fmt::format("main/Dir{0}/File{0}.TXT", i), std::to_string(i));
  const Vfs vfs = open_ok(install);
  // One string per thread, so the threads write their results without a lock of their own.
  std::vector<std::string> seen(4);
  {
    // The jthreads join when this block ends, before the results are read and while everything
    // they capture by reference is alive.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 20; ++i) seen[t] += read(vfs, fmt::format("dir{0}/file{0}.txt", i)) + read(vfs, "a.txt");
      });
    }
  }
  std::string expected;
  for (int i = 0; i < 20; ++i) expected += std::to_string(i) + "archive";
  for (const auto& s : seen) EXPECT_EQ(s, expected);
}

TEST(SearchPath, AtMostOneThousandTwentyFourArchivesPerFolder) {
  // Every kept archive stays open; this needs more descriptors than some systems allow by default.
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  // 1200 leaves room for the 1024 archives, the one in main and the files the process already has
  // open. The soft limit can be raised no further than the hard one.
  if (limit.rlim_cur < 1200) {
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 1200);
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 1200) GTEST_SKIP() << "too few file descriptors";
  }
  testkit::InstallTree install;
  install.minimal();
  // The empty archive is built once, and the same bytes are written under each of the 1024 names.
  const auto empty = testkit::ZipWriter{}.build();
  // The names run from A0000 to A1023. Folded, their 'a' sorts before the 'b' of the extra
  // archive, so the cut falls on that one.
  for (int i = 0; i < 1024; ++i) empty.write(install / fmt::format("main_shared/A{:04}.zqd", i));
  // Sorting after all the others by lower-cased name, this one is left out and never opened.
  install.file("main_shared/b_last.zqd", kNotAnArchive);
  const Vfs vfs = open_ok(install);
  std::size_t archives = 0;
  for (const auto& mount : vfs.mounts) archives += mount.is_archive();
  // The limit applies to each folder by itself, so main's archive comes on top of the 1024 kept
  // from main_shared.
  EXPECT_EQ(archives, 1024u + 1u);
}

}  // namespace
}  // namespace assets::vfs

/*
 * Runs the profile functions against real folders in temporary directories and checks both what
 * they return and what they leave on disk. Tests that need an install and a config tree build them
 * through one fixture, load a profile with its live stats, and pass these on to create, delete or
 * switch. Where a warning or error is part of the result, the call runs inside a log capture and
 * the text is compared. Stats files are prepared with testkit helpers and read back through the
 * mpdata decoder, so the tests rely on that format too.
 */
#include "client/profile/profile.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <string>

#include "client/profile/mpdata.h"
#include "logging/capture.h"
#include "testkit/mpdata/mpdata.h"
#include "testkit/temp_dir.h"

namespace profile {
namespace {

// Keeps the order of the events and drops other levels, so comparing the result with a one-element
// vector also proves that the message was logged exactly once.
std::vector<std::string> messages(const std::vector<logging::CapturedEvent>& events, logging::Level level) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    if (e.level == level) out.push_back(e.message);
  }
  return out;
}

// An install folder and a config folder, with profile folders made on demand.
struct Folders {
  testkit::TempDir dir;
  // Computing a path creates nothing, so a test can ask whether a folder exists without bringing
  // it into being.
  std::filesystem::path install() const { return dir / "install/players/profiles"; }
  std::filesystem::path config_root() const { return dir / "config"; }
  std::filesystem::path config() const { return dir / "config/players/profiles"; }
  void install_profile(std::string_view name) const { dir.mkdir("install/players/profiles/" + std::string(name)); }
  void config_profile(std::string_view name) const { dir.mkdir("config/players/profiles/" + std::string(name)); }
  // Hands over the two roots, not the profiles folders; players/profiles is looked up below each.
  // No seal access is given, so a sealed stats file would stay unread.
  std::pair<Profile, MpdataStats> load(std::string_view fallback = "default") const {
    return load_for_install(dir / "install", config_root(), fallback);
  }
};

TEST(ProfileNames, SanitizeRule) {
  struct Case { std::string in; std::optional<std::string> out; };
  // Names are cut to 31 bytes. In the case of 30 a's, a space and a slash, the cut drops the 32nd
  // character and leaves a space at the end; the second trim removes it, so 30 a's remain. A byte
  // that is not valid UTF-8 becomes an underscore, while a name of nothing but dots is refused.
  const Case cases[] = {
      {"  Alpha  ", "Alpha"},
      {std::string(40, 'x'), std::string(31, 'x')},
      {"a/b", "a_b"},
      {"my-name.v2_x", "my-name.v2_x"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},            // letters of any script stay
      {"tab\there", "tab_here"},
      {"...", std::nullopt},
      {"   ", std::nullopt},
      {"", std::nullopt},
      {std::string(30, 'a') + " /", std::string(30, 'a')},     // trimmed again after the cut
      {"\xff", "_"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(sanitize_name(c.in), c.out);
  }
}

TEST(ProfileList, OneEntryPerNameSortedAndCapped) {
  Folders f;
  f.config_profile("Bravo");
  f.install_profile("bravo");
  f.install_profile("alpha");
  // A plain file among the profile folders is not a profile and must not be listed.
  f.dir.write("install/players/profiles/notes.txt", "x");
  Profile p;
  // No folder has this name; the active profile is listed all the same.
  p.name = "Charlie";
  p.install_profiles = f.install();
  p.config_profiles = f.config();
  // Bravo and bravo count as one name, and the config folder's spelling is the one shown. Sorting
  // ignores case as well: by plain byte order Bravo would come before alpha.
  EXPECT_EQ(list(p), (std::vector<std::string>{"alpha", "Bravo", "Charlie"}));
  p.ascending = false;
  EXPECT_EQ(list(p), (std::vector<std::string>{"Charlie", "Bravo", "alpha"}));

  // With alpha, Bravo and Charlie this makes 73 names for 64 places. The install's alpha must
  // survive the cut at the front, and a full list makes create refuse even a new, valid name.
  for (int i = 0; i < 70; ++i) f.config_profile(fmt::format("p{:02}", i));
  p.ascending = true;
  const auto many = list(p);
  ASSERT_EQ(many.size(), kMaxProfiles);
  EXPECT_EQ(many.front(), "alpha");
  EXPECT_EQ(create(p, "zulu"), std::unexpected(CreateError::TooMany));
}

TEST(ProfileLoad, PicksTheActiveProfile) {
  {
    SCOPED_TRACE("active.txt with CR LF names a folder of another case");
    Folders f;
    f.install_profile("alpha");
    // Only the first line is the name, without its line ending. The folder's own spelling then
    // replaces the one in the file, so the active name is alpha.
    f.dir.write("config/players/profiles/active.txt", "Alpha\r\nignored");
    auto [p, live] = f.load();
    EXPECT_EQ(p.name, "alpha");
  }
  {
    SCOPED_TRACE("a missing named profile falls back with one warning");
    Folders f;
    f.config_profile("default");
    f.config_profile("other");
    f.dir.write("config/players/profiles/active.txt", "ghost");
    auto [result, events] = logging::capture_events([&] { return f.load(); });
    EXPECT_EQ(result.first.name, "default");
    EXPECT_EQ(messages(events, logging::Level::Warn),
              std::vector<std::string>{"active.txt names a profile that does not exist"});
  }
  {
    SCOPED_TRACE("no folders anywhere");
    Folders f;
    auto [p, live] = f.load();
    // With no profile in either folder the fallback name is taken although no folder bears it, and
    // loading must not create that folder.
    EXPECT_EQ(p.name, "default");
    EXPECT_EQ(live, default_stats());
    EXPECT_FALSE(std::filesystem::exists(f.config() / "default"));
  }
  {
    SCOPED_TRACE("profiles but no active.txt and no default");
    Folders f;
    f.install_profile("alpha");
    auto [p, live] = f.load();
    // Once some profile exists, the fallback has to exist too. Only alpha is there, so no profile
    // becomes active and the live stats are the defaults.
    EXPECT_EQ(p.name, "");
    EXPECT_EQ(live, default_stats());
  }
}

TEST(ProfileCreate, StoresTheCleanNameWithDefaultStats) {
  Folders f;
  f.install_profile("Alpha");
  auto [p, live] = f.load();
  // Alpha lies only in the install, yet it blocks the name in the config folder, in any case.
  EXPECT_EQ(create(p, "ALPHA"), std::unexpected(CreateError::Exists));
  EXPECT_EQ(create(p, "..."), std::unexpected(CreateError::Failed));
  EXPECT_EQ(create(p, " new/one "), "new_one");
  EXPECT_EQ(testkit::read_file(f.config() / "new_one/mpdata"), encode_mpdata(default_stats()));
  EXPECT_EQ(p.name, "");  // creating does not switch

  Profile no_config;
  no_config.install_profiles = f.install();
  // The install folder is known here, but it is never a substitute target for writing.
  auto [result, events] = logging::capture_events([&] { return create(no_config, "x"); });
  EXPECT_EQ(result, std::unexpected(CreateError::Failed));
  EXPECT_EQ(messages(events, logging::Level::Warn), std::vector<std::string>{"no config folder: cannot create the profile"});
}

TEST(ProfileCreate, AFailedCreateLeavesNoFolder) {
  testkit::TempDir dir;
  // A config folder so deep that the profile folder can be made but its stats file's path is too long.
  std::filesystem::path deep = dir.path();
  const std::string name = "newprofile";
  // The target is 4096 - 3 - 10 - 1 = 4082. Adding a separator and the 10-letter name gives 4093,
  // which fits; adding /mpdata gives 4100, which does not.
  const std::size_t target = 4096 - 3 - name.size() - 1;  // the folder path ends 3 bytes short of the limit
  while (deep.string().size() + 201 < target) deep /= std::string(200, 'd');
  // The extra 1 is the separator that the append adds. The loop leaves at most 200 characters to
  // fill, so this last part is still a valid folder name.
  deep /= std::string(target - deep.string().size() - 1, 'e');
  std::filesystem::create_directories(deep);
  Profile p;
  p.config_profiles = deep;
  // These two checks guard the setup: without them the create could fail at the folder itself and
  // the cleanup would go untested.
  ASSERT_LT((deep / name).string().size(), 4096u);
  ASSERT_GE((deep / name / "mpdata").string().size(), 4096u);
  auto [result, events] = logging::capture_events([&] { return create(p, name); });
  EXPECT_EQ(result, std::unexpected(CreateError::Failed));
  ASSERT_EQ(messages(events, logging::Level::Error).size(), 1u);
  EXPECT_TRUE(messages(events, logging::Level::Error)[0].starts_with("cannot create the profile: "));
  // The folder was made before the stats file failed, so create has to remove it again; otherwise
  // an empty profile would show up in the list.
  EXPECT_FALSE(std::filesystem::exists(deep / name));
}

TEST(ProfileDelete, OnlyConfigProfilesAndTheActiveOneIsCleared) {
  Folders f;
  f.install_profile("stock");
  f.config_profile("Alpha");
  f.dir.write("config/players/profiles/active.txt", "alpha");
  auto [p, live] = f.load();
  ASSERT_EQ(p.name, "Alpha");
  // A stock profile can be listed and switched to, but deleting works on the config folder alone.
  EXPECT_FALSE(delete_profile(p, "stock"));
  EXPECT_TRUE(std::filesystem::exists(f.install() / "stock"));
  EXPECT_FALSE(delete_profile(p, "..."));
  EXPECT_TRUE(delete_profile(p, "Alpha"));
  EXPECT_FALSE(std::filesystem::exists(f.config() / "Alpha"));
  // Deleting the active profile leaves none active and drops its saved stats, so nothing of it is
  // left to be taken for the next profile's.
  EXPECT_EQ(p.name, "");
  EXPECT_TRUE(p.saved_stats.empty());
}

TEST(ProfileSwitch, SavesRecordsAndLoads) {
  Folders f;
  f.config_profile("default");
  f.dir.write("install/players/profiles/Alpha/mpdata", testkit::plain_mpdata({{7, 70}}));
  auto [p, live] = f.load();
  ASSERT_EQ(p.name, "default");
  // A change made only in memory: the switch has to write it to the old profile before it loads
  // the new one.
  live[7] = 3;
  const auto next = switch_to(p, live, "ALPHA");
  ASSERT_TRUE(next);
  EXPECT_EQ((*next)[7], 70);
  // The request said ALPHA; the folder's spelling is what becomes active and what active.txt
  // records.
  EXPECT_EQ(p.name, "Alpha");
  EXPECT_EQ(testkit::read_text(f.config() / "active.txt"), "Alpha");
  EXPECT_EQ(decode_mpdata(testkit::read_file(f.config() / "default/mpdata"))[7], 3);

  auto [missing, events] = logging::capture_events([&] { return switch_to(p, *next, "ghost"); });
  EXPECT_FALSE(missing);
  EXPECT_EQ(messages(events, logging::Level::Warn), std::vector<std::string>{"switch to a profile that does not exist"});
  EXPECT_EQ(p.name, "Alpha");
}

TEST(ProfileSwitch, AFailedSaveKeepsTheOldProfile) {
  Folders f;
  f.install_profile("alpha");
  f.install_profile("bravo");
  // This file blocks the folder that alpha's stats would be saved in. Since bravo exists, the
  // switch can fail only at the save.
  f.dir.write("config/players/profiles/alpha", "a file where the profile folder would go");
  f.dir.write("config/players/profiles/active.txt", "alpha");
  auto [p, live] = f.load();
  ASSERT_EQ(p.name, "alpha");
  live[7] = 3;
  auto [next, events] = logging::capture_events([&] { return switch_to(p, live, "bravo"); });
  EXPECT_FALSE(next);
  ASSERT_EQ(messages(events, logging::Level::Error).size(), 1u);
  EXPECT_TRUE(messages(events, logging::Level::Error)[0].starts_with("cannot save the profile: "));
  EXPECT_EQ(p.name, "alpha");
  // The save comes before the record of the new name, so a failed save leaves active.txt as it
  // was.
  EXPECT_EQ(testkit::read_text(f.config() / "active.txt"), "alpha");
}

TEST(ProfileConfig, ReadsTheStockCopyUntilTheConfigFolderHasOne) {
  Folders f;
  f.dir.write("install/players/profiles/Alpha/config_mp.cfg", "bind x y");
  Profile p;
  p.name = "alpha";
  p.install_profiles = f.install();
  p.config_profiles = f.config();
  auto paths = config_paths(p);
  EXPECT_EQ(paths.read, f.install() / "Alpha/config_mp.cfg");
  // The write path always lies in the config folder and uses the active name as it stands, not the
  // install's spelling; the file need not exist yet.
  EXPECT_EQ(paths.write, f.config() / "alpha/config_mp.cfg");
  f.dir.write("config/players/profiles/alpha/config_mp.cfg", "bind x z");
  EXPECT_EQ(config_paths(p).read, f.config() / "alpha/config_mp.cfg");
  EXPECT_EQ(stats_path_text(p), (f.config() / "alpha/mpdata").string());

  // With no active name there is no path at all, even though the config folder is known.
  Profile none;
  none.config_profiles = f.config();
  EXPECT_FALSE(config_paths(none).read);
  EXPECT_FALSE(config_paths(none).write);
  EXPECT_EQ(stats_path_text(none), "");
}

TEST(ProfileHarness, SeedingKeepsTheFirstStatsFile) {
  testkit::TempDir dir;
  ASSERT_TRUE(seed_harness(dir.path()));
  const auto file = dir / "players/profiles/harness/mpdata";
  const auto stats = decode_mpdata(testkit::read_file(file));
  EXPECT_EQ(stats[150], 1);
  EXPECT_EQ(stats[205], 191);  // non-zero defaults stay
  EXPECT_EQ(stats[275], 1);
  EXPECT_EQ(stats[3000], 0xFFFF);
  EXPECT_EQ(stats[3010], 0xFFFF);
  EXPECT_EQ(stats[2301], 1000000);
  EXPECT_EQ(stats[209], 0);

  auto changed = testkit::plain_mpdata({{1, 2}});
  testkit::write_file(file, changed);
  dir.write("players/profiles/active.txt", "other");
  // The second seeding finds a stats file and must leave its bytes alone, yet it still points
  // active.txt back to harness.
  ASSERT_TRUE(seed_harness(dir.path()));
  EXPECT_EQ(testkit::read_file(file), changed);
  EXPECT_EQ(testkit::read_text(dir / "players/profiles/active.txt"), "harness");
}

}  // namespace
}  // namespace profile

/*
 * Saves and loads sun files in temporary folders and checks both the bytes on disk and the dvars
 * afterwards. Most checks load into a second, new state, so a value can only have come from the
 * file. The refusal tests also look at the folder itself, because a refused save must leave
 * nothing behind. The last test adds a synthetic install to show which copy is used.
 */
#include "client/input/sun.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "assets/vfs/search_path.h"
#include "client/input/events.h"
#include "testkit/install_tree.h"
#include "testkit/temp_dir.h"

namespace input {
namespace {

using ::testing::IsEmpty;

// The state keeps only the path, so the caller's TempDir has to stay alive while the state is
// used.
InputState state_in(const testkit::TempDir& dir) {
  InputState state = new_state();
  state.config_dir = dir.path();
  return state;
}

TEST(SunFiles, SaveThenLoadRestoresEverySunDvar) {
  const testkit::TempDir dir;
  InputState state = state_in(dir);
  // Each dvar gets its own number, so two swapped lines would show. Index 1 becomes "3" and the
  // last, index 20, becomes "22", the values the text is checked for below.
  for (std::size_t i = 0; i < kSunDvars.size(); ++i) cvar::set(state.dvars, kSunDvars[i], std::to_string(i + 2), false);
  cvar::set(state.dvars, "r_sunsprite_shader", "sun/custom sprite", false);
  const auto saved = save_sun(state, "dusk");
  ASSERT_TRUE(saved) << saved.error().detail;
  EXPECT_EQ(*saved, dir / "sun/dusk.sun");
  const std::string text = testkit::read_text(dir / "sun/dusk.sun");
  EXPECT_TRUE(text.starts_with("r_sunsprite_shader \"sun/custom sprite\"\nr_sunsprite_size \"3\"\n")) << text;
  EXPECT_TRUE(text.ends_with("r_sun_fx_position \"22\"\n")) << text;

  InputState fresh = state_in(dir);
  const auto loaded = load_sun(fresh, "dusk");
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->complete);
  EXPECT_THAT(loaded->messages, IsEmpty());
  for (const std::string_view name : kSunDvars) {
    SCOPED_TRACE(name);
    EXPECT_EQ(cvar::get(fresh.dvars, name), cvar::get(state.dvars, name));
  }
}

TEST(SunFiles, NamesThatLeaveTheSunFolderAreRefusedBeforeAnyWrite) {
  const testkit::TempDir dir;
  InputState state = state_in(dir);
  // The explicit length of 5 keeps the zero byte and the x. Without it the view would end at
  // "nul", which is an acceptable name.
  const std::string_view names[] = {"../escape", "a..b", "c:x", std::string_view("nul\0x", 5)};
  for (const std::string_view name : names) {
    SCOPED_TRACE(name);
    const auto saved = save_sun(state, name);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, SunErrorKind::RefusedPath);
    EXPECT_EQ(saved.error().detail, (dir / ("sun/" + std::string(name) + ".sun")).string());
    EXPECT_FALSE(load_sun(state, name));
  }
  // Not even an empty sun folder may have been made.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A leading slash or backslash names a file of the sun folder itself, for saving and loading alike.
TEST(SunFiles, ALeadingSlashStaysInsideTheSunFolder) {
  const testkit::TempDir dir;
  InputState state = state_in(dir);
  cvar::set(state.dvars, "r_sunflare_max_alpha", "0.37", false);
  // Both spellings lead to one file, so the second save writes over the first.
  for (const std::string_view name : {"/stagesun", "\\stagesun"}) {
    SCOPED_TRACE(name);
    const auto saved = save_sun(state, name);
    ASSERT_TRUE(saved) << saved.error().detail;
    EXPECT_EQ(*saved, dir / "sun/stagesun.sun");
  }
  // The iterator doesn't descend, so this counts the top level only: one entry, the sun folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "only the sun folder";
  InputState fresh = state_in(dir);
  const auto loaded = load_sun(fresh, "/stagesun");
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->complete);
  EXPECT_EQ(cvar::get(fresh.dvars, "r_sunflare_max_alpha"), "0.37");
}

TEST(SunFiles, SaveNeedsAConfigFolderAndATextBelowTheLimit) {
  InputState state = new_state();
  // The default text is short enough to pass the length check, which comes before the folder
  // check.
  EXPECT_EQ(save_sun(state, "dusk").error().kind, SunErrorKind::NoConfigFolder);
  const testkit::TempDir dir;
  state.config_dir = dir.path();
  // The value alone is 8192 bytes, so the name and quotes around it put the text past the limit.
  cvar::set(state.dvars, "r_sunsprite_shader", std::string(kSunTextLimit, 'x'), false);
  EXPECT_EQ(save_sun(state, "dusk").error().kind, SunErrorKind::TextTooLong);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  // A file where the sun folder should be cannot be written through.
  dir.write("sun", "not a folder");
  // The length check runs before the write, so the long value has to go first or TextTooLong would
  // be the answer again.
  cvar::set(state.dvars, "r_sunsprite_shader", "sun", false);
  EXPECT_EQ(save_sun(state, "dusk").error().kind, SunErrorKind::WriteFailure);
}

TEST(SunFiles, TheConfigFolderWinsOverTheInstall) {
  testkit::InstallTree install;
  install.minimal({{"sun/dusk.sun", "r_sunsprite_size \"40\"\nr_sunflare_shader \"from the install\"\n"},
                   {"sun/noon.sun", "r_sunsprite_size \"50\"\n"}});
  auto search_path = assets::vfs::open_base(install.root(), 0);
  ASSERT_TRUE(search_path) << search_path.error().text();
  const testkit::TempDir dir;
  dir.write("sun/dusk.sun", "r_sunsprite_size \"30\"\nbogus_dvar \"1\"\n");
  InputState state = state_in(dir);
  // The state borrows the search path; the local above owns it and must outlive the loads.
  state.search_path = &*search_path;

  const auto dusk = load_sun(state, "dusk");
  ASSERT_TRUE(dusk);
  EXPECT_EQ(cvar::get(state.dvars, "r_sunsprite_size"), "30");
  // The file sets only one of the 21 required dvars.
  EXPECT_FALSE(dusk->complete);
  EXPECT_THAT(dusk->messages, ::testing::Contains("^3WARNING: unknown dvar 'bogus_dvar' in file 'sun/dusk.sun'"));
  // Unnamed dvars were reset, so nothing of the install's dusk leaked in.
  EXPECT_EQ(cvar::get(state.dvars, "r_sunflare_shader"), cvar::reset_value(state.dvars, "r_sunflare_shader"));

  // There is no noon in the config folder, so this load has to fall through to the install.
  ASSERT_TRUE(load_sun(state, "noon"));
  EXPECT_EQ(cvar::get(state.dvars, "r_sunsprite_size"), "50");
  EXPECT_FALSE(load_sun(state, "midnight"));
}

}  // namespace
}  // namespace input

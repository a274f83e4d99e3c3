/*
 * Checks how display settings, language, profile, error messages and mod choice end up in a
 * `shell::Shell` and in the dvars of an `input::InputState`. The cases start from fresh state,
 * seed the relevant dvars with `input::cvar::set`, make one call and read the dvars back as text
 * through the `dvar` helper. Seeding matters because several of the functions keep a value that is
 * already there, so what was set before the call decides the result.
 */
#include "client/configure/shell_settings/shell_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "client/input/cvar.h"
#include "client/ui/items.h"
#include "client/ui/testing/menus.h"
#include "client/ui/testing/recording_env.h"
#include "testkit/temp_dir.h"

namespace configure {
namespace {

std::string dvar(const input::InputState& input, std::string_view name) {
  return input::cvar::text_or_empty(input.dvars, name);
}

TEST(DisplayDvars, ListsSortedAndDvarsOnlyWhenUnset) {
  shell::Shell shell;
  input::InputState input;
  // 1920x1080 appears twice and out of order, so the expected list shows both sorting and the
  // removal of duplicates. 1280x600 ahead of 1280x720 shows that height decides between equal
  // widths.
  const shell::DisplayMode modes[] = {{1920, 1080}, {1280, 720}, {1920, 1080}, {1280, 600}};
  const std::int32_t rates[] = {144, 60, 144};
  // Two dvars start out empty but fare differently: r_fullscreen keeps its empty text, while
  // r_displayRefresh is filled in with "144 Hz".
  input::cvar::set(input.dvars, "r_fullscreen", "", true);
  input::cvar::set(input.dvars, "r_displayRefresh", "", true);
  apply_display_dvars(shell, input, modes, rates, 800, 600, true);
  EXPECT_EQ(shell.display_modes,
            (std::vector<shell::DisplayMode>{{1280, 600}, {1280, 720}, {1920, 1080}}));
  EXPECT_EQ(shell.refresh_rates, (std::vector<std::int32_t>{60, 144}));
  EXPECT_EQ(dvar(input, "r_fullscreen"), "");  // present, though empty: left alone
  // r_mode was never set, so it takes the 800x600 passed in, although that size is not among the
  // listed modes.
  EXPECT_EQ(dvar(input, "r_mode"), "800x600");
  EXPECT_EQ(dvar(input, "r_displayRefresh"), "144 Hz");

  shell::Shell defaults;
  input::InputState fresh;
  input::cvar::set(fresh.dvars, "r_mode", "1024x768", true);
  // With no modes and no rates the shell falls back to its default list and the refresh dvar to
  // "60 Hz". The r_mode set beforehand wins over the 800x600 argument, and the unset r_fullscreen
  // becomes "0" from the false flag.
  apply_display_dvars(defaults, fresh, {}, {}, 800, 600, false);
  EXPECT_EQ(defaults.display_modes.size(), shell::kDefaultDisplayModes.size());
  EXPECT_EQ(dvar(fresh, "r_fullscreen"), "0");
  EXPECT_EQ(dvar(fresh, "r_mode"), "1024x768");
  EXPECT_EQ(dvar(fresh, "r_displayRefresh"), "60 Hz");
}

TEST(Language, SearchesForwardFromTheChosenLanguage) {
  struct Case { std::string ui; std::string loc; std::string ui_after; std::string changed; };
  const Case cases[] = {
      {"4", "3", "0", "1"},    // 4 .. 14 missing, 0 found; changed compares 4 with 3
      {"3", "3", "3", "0"},
      {"-1", "0", "0", "1"},   // starts at 14, then 0
      {"word", "0", "word", "0"},  // no number counts as 0, which is available: left as it is
      {" 3.7 ", "3", " 3.7 ", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ui);
    shell::Shell shell;
    // Only languages 0 and 3 are available, so a search from 4 has to run to 14 and wrap round to
    // 0 before it finds one.
    shell.languages = {0, 3};
    input::InputState input;
    input::cvar::set(input.dvars, "ui_language", c.ui, false);
    input::cvar::set(input.dvars, "loc_language", c.loc, false);
    verify_language(shell, input);
    EXPECT_EQ(dvar(input, "ui_language"), c.ui_after);
    EXPECT_EQ(dvar(input, "ui_languagechanged"), c.changed);
  }
  shell::Shell fourteen;
  // With 14 available the search from -1 stops there at once, which shows that it begins at 14 and
  // not at 0.
  fourteen.languages = {14, 2};
  input::InputState input;
  input::cvar::set(input.dvars, "ui_language", "-1", false);
  verify_language(fourteen, input);
  EXPECT_EQ(dvar(input, "ui_language"), "14");
}

TEST(ProfileDvars, PublishTheProfileAndItsListing) {
  testkit::TempDir dir;
  dir.mkdir("profiles/alpha");
  dir.mkdir("profiles/bravo");
  shell::Shell shell;
  input::InputState input;
  profile::Profile loaded;
  loaded.name = "alpha";
  // The names in the listing are the subfolders of this folder, so the count of 2 comes from alpha
  // and bravo, not from the loaded profile.
  loaded.config_profiles = dir / "profiles";
  apply_profile(shell, input, loaded, profile::MpdataStats(4000, 7));
  EXPECT_EQ(shell.stats[0], 7);
  EXPECT_EQ(shell.profile.name, "alpha");
  EXPECT_EQ(shell.profile_names, (std::vector<std::string>{"alpha", "bravo"}));
  EXPECT_EQ(dvar(input, "com_playerProfile"), "alpha");
  EXPECT_EQ(dvar(input, "ui_playerProfileSelected"), "alpha");
  EXPECT_EQ(dvar(input, "ui_playerProfileCount"), "2");

  dir.mkdir("profiles/charlie");
  // The call takes no folder, so it has to work from what `apply_profile` left behind; charlie is
  // counted only once it runs.
  refresh_profile_count(shell, input);
  EXPECT_EQ(dvar(input, "ui_playerProfileCount"), "3");
  EXPECT_EQ(shell.profile_names.size(), 3u);
}

TEST(PasswordPopup, OpensThePromptOnlyForAWrongPassword) {
  struct Case { std::string message; bool prompt; };
  // Letter case does not matter and trailing dots are accepted, be it none, one or three. Any
  // other ending, such as "!" or a further letter, makes it an ordinary error message.
  const Case cases[] = {
      {"Invalid password", true}, {"Invalid password...", true}, {"INVALID PASSWORD.", true},
      {"Invalid password!", false}, {"Invalid passwords", false}, {"Server is full.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    shell::Shell shell;
    shell.ui = ui::testing::state_of({{.name = "error_popmenu"}, {.name = "password_popmenu"}});
    // A value other than 0 makes the reset to 0 visible below.
    shell.ui.menu_context = 1;
    input::InputState input;
    input::cvar::set(input.dvars, "password", "secret", false);
    ui::testing::RecordingEnv env;
    show_password_popup(shell, input, env, c.message);
    EXPECT_EQ(dvar(input, "com_errorMessage"), c.message);
    EXPECT_TRUE(input.config_dirty);
    EXPECT_EQ(shell.ui.menu_context, 0);
    // The following lines index the stack, so a wrong size must end the test here. The error menu
    // is opened first and the prompt, when there is one, lies on top of it.
    ASSERT_EQ(shell.ui.open_stack.size(), c.prompt ? 2u : 1u);
    EXPECT_EQ(shell.ui.open_stack[0], ui::find_menu(shell.ui, "error_popmenu"));
    if (c.prompt) {
      EXPECT_EQ(shell.ui.open_stack[1], ui::find_menu(shell.ui, "password_popmenu"));
    }
    // The stored password is dropped only when the player is asked for a new one.
    EXPECT_EQ(dvar(input, "password"), c.prompt ? "" : "secret");
  }
}

TEST(ModChanged, OnlyAValidFolderNameCountsAsAMod) {
  struct Case { std::optional<std::string> fs_game; std::string shell_mod; bool changed; };
  // An unset and an empty fs_game both mean no mod. A name with ".." or ":" counts as none too, so
  // against a shell without a mod nothing has changed, while going from "mods/extra" to no mod is
  // a change.
  const Case cases[] = {
      {std::nullopt, "", false},      {"", "", false},
      {"mods/extra", "", true},       {"mods/extra", "mods/extra", false},
      {"mods/../x", "", false},       {"mods/a:b", "", false},
      {"", "mods/extra", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fs_game.value_or("(none)"));
    shell::Shell shell;
    shell.mod_name = c.shell_mod;
    input::InputState input;
    // Without a value the dvar is not created at all, which keeps the unset row apart from the
    // empty one.
    if (c.fs_game) input::cvar::set(input.dvars, "fs_game", *c.fs_game, false);
    EXPECT_EQ(mod_changed(shell, input), c.changed);
  }
}

}  // namespace
}  // namespace configure

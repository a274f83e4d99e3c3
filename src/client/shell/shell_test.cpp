/*
 * Tests the shell record and the functions that act on it: stat reads, the list of missing images,
 * menus opened and closed by name, the loading screen and the UI reload. The menu tests start from
 * a small hand-built UI state and observe results through the stack of open menus and the sounds a
 * recording environment collects. The reload tests share a fixture that writes a synthetic install
 * to disk, so success and failure are both compared with the same starting shell.
 */
#include "client/shell/shell.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/netplay/images/testing/counting_loader.h"
#include "client/ui/items.h"
#include "client/ui/testing/menus.h"
#include "client/ui/testing/recording_env.h"
#include "client/ui/testing/ui_install.h"
#include "testkit/install/synthetic_install.h"
#include "render/ui2d/ui2d.h"
#include "testkit/ui2d/recording_ui2d.h"

namespace shell {
namespace {

// Only scoreboard has a close script, so a recorded "closed" proves that this menu's script ran.
// The context is set to 1 because a new shell has 0, which would not show whether opening a menu
// passes the shell's own context on.
Shell with_menus() {
  Shell shell;
  shell.ui = ui::testing::state_of({{.name = "main"}, {.name = "scoreboard", .close = "play closed"}});
  shell.menu_context = 1;
  return shell;
}

TEST(ShellRecord, StartsWithTheDefaults) {
  const Shell shell;
  EXPECT_EQ(shell.display_modes.size(), 16u);
  EXPECT_EQ(shell.display_modes.front(), (DisplayMode{640, 480}));
  EXPECT_EQ(shell.display_modes.back(), (DisplayMode{1920, 1200}));
  EXPECT_EQ(shell.refresh_rates, std::vector<std::int32_t>{60});
  EXPECT_EQ(shell.languages, std::vector<std::uint8_t>{0});
  EXPECT_EQ(shell.stats.size(), kStatCount);
  EXPECT_EQ(shell.menu_context, 0);
  EXPECT_FALSE(shell.install_files);
}

TEST(ShellRecord, StatsOutsideTheTableReadZero) {
  Shell shell;
  // The two ends hold different non-zero values, so a read clamped to either end would show up as
  // 7 or 9 instead of 0.
  shell.stats[0] = 7;
  shell.stats[kStatCount - 1] = 9;
  EXPECT_EQ(stat(shell, 0), 7);
  EXPECT_EQ(stat(shell, kStatCount - 1), 9);
  EXPECT_EQ(stat(shell, kStatCount), 0);
  EXPECT_EQ(stat(shell, -1), 0);
  // 2^40 has only zeros in its low 32 bits: an index narrowed to 32 bits would become 0 and return
  // the 7 stored there.
  EXPECT_EQ(stat(shell, std::int64_t{1} << 40), 0);
}

TEST(ShellRecord, MissingImagesJoinTheFailedLoadsAndTheRefusedNames) {
  Shell shell;
  EXPECT_TRUE(missing_images(shell).empty()) << "no 2D layer, no image cache";
  netplay::testing::CountingLoader loader;
  shell.images = std::make_unique<netplay::UiImages>(loader);
  shell.ui2d = std::make_unique<render::ui2d::Ui2d>();
  // The 2D layer lists a name again once its texture cache forgot the images.
  shell.ui2d->missing_images = {"hud_gone", "compass_gone", "hud_gone"};
  const ui::UiAssets store;
  shell.images->ui_image(store, "../../etc/passwd");
  shell.images->ui_image(store, "../../etc/passwd");
  shell.images->ui_image(store, "found_on_disk");
  // Five entries go in, three from the 2D layer and two refused requests, and three come out,
  // sorted and without duplicates. found_on_disk is absent because its name was accepted and
  // reached the loader.
  EXPECT_EQ(missing_images(shell), (std::vector<std::string>{"../../etc/passwd", "compass_gone", "hud_gone"}));
  EXPECT_EQ(loader.files, (std::vector<std::string>{"found_on_disk"})) << "a refused name is never looked for";
}

TEST(ShellMenus, OnlyTheExactScoreboardNameMarksTheOverlay) {
  struct Case {
    std::string_view name;
    std::uint8_t context;
  };
  // All three spellings of scoreboard open the same menu, but only the byte-exact one gets context
  // 3; the others keep the shell's 1.
  const Case cases[] = {{"scoreboard", 3}, {"Scoreboard", 1}, {"SCOREBOARD", 1}, {"main", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shell shell = with_menus();
    ui::testing::RecordingEnv env;
    open_menu(shell, env, c.name);
    EXPECT_EQ(shell.ui.menu_context, c.context);
    // The menu opens whatever the letter case.
    ASSERT_EQ(shell.ui.open_stack.size(), 1u);
    EXPECT_EQ(shell.ui.open_stack[0], ui::find_menu(shell.ui, c.name));
  }
}

TEST(ShellMenus, CloseAndScriptsByNameIgnoreUnknownMenus) {
  Shell shell = with_menus();
  ui::testing::RecordingEnv env;
  open_menu(shell, env, "scoreboard");
  // An unknown name must not fall back to the open menu: that would empty the stack or record a
  // sound.
  close_menu(shell, env, "nosuchmenu");
  run_menu_script(shell, env, "nosuchmenu", "play nothing");
  EXPECT_EQ(shell.ui.open_stack.size(), 1u);
  EXPECT_TRUE(env.sounds.empty());

  // MAIN is not open at this point, yet its script runs. The sounds are compared in order, so the
  // script must finish before the close script plays its own.
  run_menu_script(shell, env, "MAIN", "play clicked");
  close_menu(shell, env, "ScoreBoard");
  EXPECT_TRUE(shell.ui.open_stack.empty());
  EXPECT_EQ(env.sounds, (std::vector<std::string>{"clicked", "closed"}));
}

TEST(ShellLoadingScreen, TheHeadingComesFromTheMapTableIgnoringCase) {
  struct Case {
    std::string_view map;
    std::string_view heading;
  };
  const Case cases[] = {{"MP_Ruins", "Ruins"}, {"mp_lowland", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    Shell shell;
    shell.ui.placement = ui::screen_placement(640, 480);
    testkit::add_test_fonts(shell.ui.assets, 16);
    // Both rows equal MP_Ruins when case is ignored, and neither does byte for byte. Seeing
    // "Ruins" drawn shows that the first matching row wins.
    shell.tables.maps = {{"mp_ruins", "Ruins", "", {}}, {"MP_RUINS", "Second", "", {}}};
    testkit::RecordingUi2d ctx;
    // A heading the caller set is replaced by the table's.
    draw_loading_screen(shell, ctx, {.map_name = std::string(c.map), .heading = "stale"});
    std::vector<std::string> texts;
    for (const auto* text : ctx.texts()) texts.emplace_back(text->text);
    EXPECT_EQ(std::ranges::count(texts, "stale"), 0);
    // Without a heading the count of empty texts must be 0, so a missing heading is not drawn as
    // an empty string.
    EXPECT_EQ(std::ranges::count(texts, std::string(c.heading)), c.heading.empty() ? 0 : 1);
  }
}

// Reloads start from a shell built over the standard install without its mod, holding one stale map row.
class ShellReload : public ::testing::Test {
 protected:
  ShellReload() : install(testkit::standard_install()) {
    // The UI assets have to be added before write, because the reload works from the files under
    // the tree's root.
    ui::testing::add_ui_assets(install);
    install.write(tree);
    shell.install_root = tree.root();
    // The values from here on tell replaced state from kept state: a successful reload drops the
    // old menu, map row and mod list, while languages {0, 3} must survive it.
    shell.ui = ui::testing::state_of({{.name = "old"}});
    shell.tables.maps = {{"mp_old", "Old", "", {}}};
    shell.mods = {{"mods/other", "Other"}};
    shell.menu_context = 1;
    shell.languages = {0, 3};
  }

  testkit::SyntheticInstall install;
  testkit::InstallTree tree;
  Shell shell;
  ui::testing::RecordingEnv env;
};

TEST_F(ShellReload, PutsTheNewUiTablesAndModInPlaceAndOpensMain) {
  ASSERT_TRUE(reload_ui(shell, testkit::kStandardMod, 800, 600, env));
  EXPECT_EQ(shell.mod_name, testkit::kStandardMod);
  ASSERT_TRUE(shell.install_files);
  EXPECT_EQ(shell.install_files->mod_name, testkit::kStandardMod);
  EXPECT_FALSE(ui::find_menu(shell.ui, "old"));
  // find_menu gives an optional index and the open stack holds such indices, so the two compare
  // directly.
  const auto main = ui::find_menu(shell.ui, "main");
  ASSERT_TRUE(main);
  EXPECT_EQ(shell.ui.open_stack, std::vector<std::size_t>{*main});
  EXPECT_EQ(shell.ui.menu_context, 1);
  EXPECT_TRUE(shell.ui.active);
  EXPECT_TRUE(shell.mods.empty());
  EXPECT_EQ(shell.languages, (std::vector<std::uint8_t>{0, 3}));
  // The UI zones' map table offers mp_alpha, whose fastfile the install holds; mp_bravo is a user map.
  std::vector<std::string> names;
  for (const auto& row : shell.tables.maps) names.push_back(row.name);
  EXPECT_EQ(names, (std::vector<std::string>{"mp_alpha", "mp_bravo"}));
}

TEST_F(ShellReload, AFailureLeavesTheOldShellWhole) {
  // The checks below repeat the fields a successful reload changes, so a reload that fails after
  // installing only some of them would be caught.
  const auto result = reload_ui(shell, "mods/absent", 800, 600, env);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("cannot open the install: ")) << result.error();
  EXPECT_TRUE(ui::find_menu(shell.ui, "old"));
  EXPECT_TRUE(shell.ui.open_stack.empty());
  EXPECT_EQ(shell.mod_name, "");
  EXPECT_FALSE(shell.install_files);
  ASSERT_EQ(shell.tables.maps.size(), 1u);
  EXPECT_EQ(shell.tables.maps[0].name, "mp_old");
  EXPECT_EQ(shell.mods, (std::vector<assets::vfs::ModEntry>{{"mods/other", "Other"}}));
  EXPECT_FALSE(env.changed_anything());
}

}  // namespace
}  // namespace shell

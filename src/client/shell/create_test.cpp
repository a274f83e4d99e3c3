#include "client/shell/create.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/input/cvar.h"
#include "client/shell/frame.h"
#include "client/shell/ui_env.h"
#include "client/ui/runtime.h"
#include "client/ui/testing/ui_install.h"
#include "render/ui2d/ui2d.h"
#include "testkit/gpu/gpu.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/install_tree.h"

namespace shell {
namespace {

// The standard install with the UI zone of the menu tests written into a fresh tree.
struct UiInstall {
  UiInstall() {
    testkit::SyntheticInstall install = testkit::standard_install();
    ui::testing::add_ui_assets(install);
    install.write(tree);
  }
  testkit::InstallTree tree;
};

std::vector<std::string> map_names(const Shell& shell) {
  std::vector<std::string> names;
  for (const auto& row : shell.tables.maps) names.push_back(row.name);
  return names;
}

TEST(ShellCreate, BuildsTheUiTablesAndInstallFilesAndRegistersOnlyMissingDvars) {
  UiInstall install;
  input::InputState input;
  input::cvar::set(input.dvars, "ui_netGametype", "7", false);
  auto made = create({.width = 800, .height = 600, .install = {install.tree.root(), std::string(testkit::kStandardMod)}},
                     input);
  ASSERT_TRUE(made) << made.error();
  const Shell& shell = **made;

  EXPECT_EQ(input::cvar::text_or_empty(input.dvars, "ui_netGametype"), "7");
  EXPECT_EQ(input::cvar::text_or_empty(input.dvars, "ui_netGametypeName"), "war");
  EXPECT_EQ(input::cvar::text_or_empty(input.dvars, "cg_scoreboardHeight"), "435");
  EXPECT_EQ(input::cvar::text_or_empty(input.dvars, "ui_mousePitch"), "0");

  EXPECT_TRUE(ui::find_menu(shell.ui, "main"));
  EXPECT_TRUE(shell.ui.open_stack.empty());
  EXPECT_EQ(map_names(shell), (std::vector<std::string>{"mp_alpha", "mp_bravo"}));
  ASSERT_TRUE(shell.install_files);
  EXPECT_EQ(shell.install_files->mod_name, testkit::kStandardMod);
  EXPECT_EQ(shell.mod_name, testkit::kStandardMod);
  EXPECT_EQ(shell.install_root, install.tree.root());
  EXPECT_EQ(shell.languages, std::vector<std::uint8_t>{0});
  EXPECT_EQ(shell.display_modes.size(), kDefaultDisplayModes.size());
  EXPECT_EQ(shell.refresh_rates, std::vector<std::int32_t>{60});
  EXPECT_EQ(shell.stats.size(), kStatCount);
  // The HUD's records come from the defaults, not from the live table.
  EXPECT_EQ(shell.scoreboard_settings.height, 435);
  // The browser lists the server list's rows through the input state's filters.
  EXPECT_NE(shell.browser, nullptr);
  EXPECT_EQ(shell.browser, shell.own_browser.get());
  // Without a GPU context there is no drawing side.
  EXPECT_FALSE(shell.ui2d);
  EXPECT_FALSE(shell.images);
  EXPECT_TRUE(shell.adapter_name.empty());
}

TEST(ShellCreate, AnInstallThatCannotBeOpenedOrLoadedGivesNoShell) {
  UiInstall install;
  struct Case {
    std::filesystem::path root;
    std::string mod;
    std::string_view error_start;
  };
  const Case cases[] = {
      {install.tree.root(), "mods/absent", "cannot open the install: "},
      // An empty folder opens, but holds no UI zones: the zone loader's own error comes back unchanged.
      {install.tree.root() / "absent", "", "Could not find zone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root.string() + " " + c.mod);
    input::InputState input;
    const auto made = create({.install = {c.root, c.mod}}, input);
    ASSERT_FALSE(made);
    EXPECT_TRUE(made.error().starts_with(c.error_start)) << made.error();
    EXPECT_FALSE(input::cvar::get(input.dvars, "ui_netGametypeName"));
  }
}

class ShellOnGpu : public testkit::gpu::GpuTest {};

// A shell made for the real batcher draws its first frame: the main menu open with the cursor over it.
TEST_F(ShellOnGpu, CreatedShellUpdatesAndPaintsAFrame) {
  UiInstall install;
  input::InputState input;
  constexpr std::uint32_t kWidth = 320, kHeight = 240;
  const auto gpu = std::make_shared<const render::gpu::GpuContext>(*context);
  auto made = create({.gpu = gpu, .format = render::gpuapi::TextureFormat::Rgba8Unorm, .width = kWidth,
                      .height = kHeight, .install = {install.tree.root(), ""}},
                     input);
  ASSERT_TRUE(made) << made.error();
  Shell& shell = **made;
  ASSERT_TRUE(shell.ui2d);
  ASSERT_TRUE(shell.images);
  EXPECT_EQ(shell.adapter_name, context->adapter.info().name);

  {
    ShellUiEnv env(shell, input);
    open_menu(shell, env, "main");
  }
  ASSERT_EQ(shell.ui.open_stack.size(), 1u);
  shell.ui.cursor = {160, 120};

  auto texture = context->device.create_texture(
      {.label = "shell frame",
       .size = {kWidth, kHeight, 1},
       .format = render::gpuapi::TextureFormat::Rgba8Unorm,
       .usage = render::gpuapi::TextureUsage::RenderAttachment | render::gpuapi::TextureUsage::CopySrc});
  ASSERT_TRUE(texture);
  const auto view = texture->create_view();
  render::ui2d::begin_frame(*shell.ui2d, kWidth, kHeight);
  render::ui2d::flush(*shell.ui2d, *view, render::gpuapi::Color{0, 0, 0, 1});

  FrameFields frame;
  {
    ShellUiEnv env(shell, input);
    update_frame(shell, frame, env, input);
  }
  paint_frame(shell, frame, input, *view, kWidth, kHeight);
  const testkit::Image image = testkit::gpu::read_image(context->device, *texture);
  ASSERT_EQ(image.rgba.size(), std::size_t{kWidth} * kHeight * 4);
  // The cursor is an image the install lacks: drawn white, 32 virtual units square about the cursor.
  const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (std::size_t{y} * kWidth + x) * 4;
    return std::array<std::uint8_t, 4>{image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
  };
  EXPECT_EQ(pixel(160, 120), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(pixel(2, kHeight - 2), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
  EXPECT_FALSE(frame.debug_overlay);

  // After a lost device the drawing side is made again over the same install.
  ASSERT_TRUE(rebuild_gpu_resources(shell, gpu, render::gpuapi::TextureFormat::Rgba8Unorm));
  EXPECT_TRUE(shell.ui2d);
  EXPECT_TRUE(shell.images);
  EXPECT_EQ(shell.images->size(), 0u);
}

}  // namespace
}  // namespace shell
